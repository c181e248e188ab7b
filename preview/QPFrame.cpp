/*
 * Shows a TPreviewTable in an owner-drawn virtual list view inside a child window. LoadData fills
 * the table, and SyncGrid then matches columns, captions and item count to it and resets the
 * cursor. GridProc intercepts the list view's keys and mouse and passes them to FCursor, after
 * which CursorMoved brings the list view in line and repaints. FrameProc receives what the list
 * view asks of its parent: row height, drawing and cell texts. Table row 0 is the header, so list
 * item i is table row i + 1 throughout.
 */
#include "QPFrame.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>

#include "PreviewServer.h"

namespace vyro::preview {

namespace {
const wchar_t kClassName[] = L"VyroPreviewFrame";
// The frame behind a subclassed list view.
const wchar_t kFrameProp[] = L"VyroPreviewFrame";
// One registration serves all frames. The flag is cleared only when Windows really removes the
// class, which it refuses while a window of that class exists.
bool gClassRegistered = false;

HFONT MakeFont(const wchar_t* face, int points, int weight, DWORD pitch) {
  HDC dc = GetDC(nullptr);
  // A negative height asks for the character height without internal leading. At 96 dpi, 8 points
  // give -11 (10.67 rounded).
  int height = -MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72);
  ReleaseDC(nullptr, dc);
  return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, pitch, face);
}
}  // namespace

TQPFrame::TQPFrame(HWND AParentWnd) {
  if (!IsWindow(AParentWnd)) throw std::runtime_error("The preview frame needs a parent window");
  if (!gClassRegistered) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FrameProc;
    wc.hInstance = ModuleInstance();
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // A window class takes a system colour as its index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc)) throw std::runtime_error("Cannot register the preview frame");
    gClassRegistered = true;
  }
  FCellFont = MakeFont(L"Courier New", 8, FW_NORMAL, FIXED_PITCH | FF_MODERN);
  FHeaderFont = MakeFont(L"Tahoma", 8, FW_BOLD, DEFAULT_PITCH | FF_SWISS);

  RECT rc{};
  GetClientRect(AParentWnd, &rc);
  // Passing this lets FrameProc store the frame during WM_NCCREATE. Messages arrive before this
  // call returns, so FrameProc has to cope with FGrid still being null.
  FHandle =
      CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                      0, 0, rc.right, rc.bottom, AParentWnd, nullptr, ModuleInstance(), this);
  if (!FHandle) throw std::runtime_error("Cannot create the preview frame");
  // Owner-drawn rows: the list view then asks the frame for the row height,
  // column 0 can be centred (a list view keeps its first column left) and
  // cells are painted selected one by one (a list view selects whole rows).
  // No LVS_EDITLABELS: the grid is never editable.
  FGrid = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA |
                              LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS | LVS_SINGLESEL,
                          0, 0, rc.right, rc.bottom, FHandle, nullptr, ModuleInstance(), nullptr);
  if (!FGrid) {
    DestroyWindow(FHandle);
    throw std::runtime_error("Cannot create the preview grid");
  }
  ListView_SetExtendedListViewStyle(FGrid, LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
  // Keys and clicks move the frame's cursor, not the list view's row selection.
  SetPropW(FGrid, kFrameProp, this);
  // GridProc finds the frame through the property, so that is set before the procedure is swapped.
  // The previous procedure is kept, because GridProc forwards to it.
  FListProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(FGrid, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GridProc)));
  SendMessageW(FGrid, WM_SETFONT, reinterpret_cast<WPARAM>(FCellFont), TRUE);
  // After the list view's own font, which it would pass on to the header.
  if (HWND header = ListView_GetHeader(FGrid))
    SendMessageW(header, WM_SETFONT, reinterpret_cast<WPARAM>(FHeaderFont), TRUE);
  SyncGrid();
}

TQPFrame::~TQPFrame() {
  // The window may already be gone, since destroying a parent destroys its children. Destroying it
  // here takes the grid along, and the fonts are deleted only after the controls that use them.
  if (FHandle && IsWindow(FHandle)) DestroyWindow(FHandle);
  if (FCellFont) DeleteObject(FCellFont);
  if (FHeaderFont) DeleteObject(FHeaderFont);
}

void TQPFrame::UnregisterWindowClass() {
  if (gClassRegistered && UnregisterClassW(kClassName, ModuleInstance())) gClassRegistered = false;
}

void TQPFrame::LoadData(const std::string& FName) {
  try {
    LoadPreviewTable(FTable, FName);
  } catch (...) {
    SyncGrid();
    throw;
  }
  SyncGrid();
  FitColumns();
}

// FGridColumns counts the columns that exist in the list view, so only the difference is added or
// removed, at the right end. Columns that remain keep their current width.
void TQPFrame::SyncGrid() {
  const int cols = FTable.ColCount();
  while (FGridColumns > cols) ListView_DeleteColumn(FGrid, --FGridColumns);
  while (FGridColumns < cols) {
    LVCOLUMNW col{};
    col.mask = LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    col.fmt = LVCFMT_LEFT;
    col.cx = FGridColumns < 5 ? InitialColWidths[FGridColumns] : DefaultColWidth;
    col.iSubItem = FGridColumns;
    ListView_InsertColumn(FGrid, FGridColumns, &col);
    ++FGridColumns;
  }
  // Captions are set on the header's own items instead of the list view's columns, so that the
  // caption of column 0 can be centred.
  HWND header = ListView_GetHeader(FGrid);
  for (int c = 0; c < cols; ++c) {
    std::wstring text = Utf8ToWide(FTable.Cell(c, 0));
    HDITEMW item{};
    item.mask = HDI_TEXT | HDI_FORMAT;
    item.pszText = text.data();
    item.fmt = HDF_STRING | (c == 0 ? HDF_CENTER : HDF_LEFT);
    Header_SetItem(header, c, &item);
  }
  // The header row is no item: a table of 1 row gives 0 items, and the lower limit keeps a table
  // of 0 rows from giving -1.
  ListView_SetItemCountEx(FGrid, std::max(FTable.RowCount() - 1, 0), 0);
  // The cursor gets the new table size before CursorMoved asks it for a cell.
  FCursor.Reset(cols, FTable.RowCount());
  CursorMoved();
  InvalidateRect(FGrid, nullptr, TRUE);
}

void TQPFrame::CursorMoved() {
  if (!FCursor.Valid()) return;
  const int item = FCursor.Row() - 1;
  ListView_SetItemState(FGrid, item, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
  SendMessageW(FGrid, LVM_SETSELECTEDCOLUMN, static_cast<WPARAM>(FCursor.Col()), 0);
  ListView_EnsureVisible(FGrid, item, FALSE);
  // A list view scrolls whole rows into sight, never columns.
  RECT cell{}, client{};
  if (ListView_GetSubItemRect(FGrid, item, FCursor.Col(), LVIR_BOUNDS, &cell) &&
      GetClientRect(FGrid, &client)) {
    // With a client area from 0 to 300, a cell from 280 to 400 scrolls by 100. One from 250 to 700
    // scrolls by 250, not 400, so that a cell wider than the view still shows its left edge.
    int dx = 0;
    if (cell.left < client.left)
      dx = cell.left - client.left;
    else if (cell.right > client.right)
      dx = std::min(cell.right - client.right, cell.left - client.left);
    if (dx != 0) ListView_Scroll(FGrid, dx, 0);
  }
  InvalidateRect(FGrid, nullptr, FALSE);
}

// Col and Row are written only on success. Points beside or below the items give false.
bool TQPFrame::CellAt(POINT P, int& Col, int& Row) const {
  LVHITTESTINFO hit{};
  hit.pt = P;
  if (ListView_SubItemHitTest(FGrid, &hit) < 0 || hit.iItem < 0 || hit.iSubItem < 0) return false;
  Col = hit.iSubItem;
  Row = hit.iItem + 1;
  return true;
}

void TQPFrame::GridMouse(LPARAM Where, bool Extend) {
  // The casts keep the sign. During a drag the pointer may be left of or above the grid, and -5
  // would otherwise read as 65531.
  const POINT p{static_cast<short>(LOWORD(Where)), static_cast<short>(HIWORD(Where))};
  int col = 0, row = 0;
  if (!CellAt(p, col, row)) return;
  FCursor.Click(col, row, Extend);
  CursorMoved();
}

// Returns true for every key listed here even when the cursor stays put, so the list view does not
// apply its own movement. The exception is a Tab that moves nothing, which returns false and goes
// on to the list view's procedure.
bool TQPFrame::GridKey(WPARAM Key) {
  using M = TGridCursor::TMove;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  M how;
  switch (Key) {
    case VK_LEFT:
      how = M::Left;
      break;
    case VK_RIGHT:
      how = M::Right;
      break;
    case VK_UP:
      how = M::Up;
      break;
    case VK_DOWN:
      how = M::Down;
      break;
    case VK_TAB:
      how = shift ? M::BackTab : M::Tab;
      break;
    case VK_HOME:
      how = ctrl ? M::First : M::Home;
      break;
    case VK_END:
      how = ctrl ? M::Last : M::End;
      break;
    case VK_PRIOR:
      how = M::PageUp;
      break;
    case VK_NEXT:
      how = M::PageDown;
      break;
    default:
      return false;
  }
  const bool moved = FCursor.Move(how, shift, ListView_GetCountPerPage(FGrid));
  if (moved) CursorMoved();
  // Tab at the last cell is left to whoever holds the grid.
  return moved || Key != VK_TAB;
}

LRESULT CALLBACK TQPFrame::GridProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = static_cast<TQPFrame*>(GetPropW(hwnd, kFrameProp));
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  const WNDPROC list = self->FListProc;
  switch (msg) {
    case WM_GETDLGCODE:
      // Without these flags a dialog would use the arrows and Tab to move between controls, and
      // GridKey would not see them.
      return CallWindowProcW(list, hwnd, msg, wp, lp) | DLGC_WANTARROWS | DLGC_WANTTAB;
    case WM_KEYDOWN:
      if (self->GridKey(wp)) return 0;
      break;
    case WM_CHAR:
      // Typing neither edits nor jumps to a row starting with the letter.
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      ::SetFocus(hwnd);
      self->GridMouse(lp, (wp & MK_SHIFT) != 0);
      // Capture keeps the moves and the button release coming while the pointer is outside the
      // grid.
      SetCapture(hwnd);
      self->FDragging = true;
      return 0;
    case WM_MOUSEMOVE:
      // A drag always extends the range, whether or not Shift is held. The button state is tested
      // too, so that a move without the button does not extend it.
      if (self->FDragging && (wp & MK_LBUTTON)) self->GridMouse(lp, true);
      break;
    case WM_LBUTTONUP:
      if (self->FDragging) ReleaseCapture();
      self->FDragging = false;
      return 0;
    // Capture can pass to another window, and the button release may then never arrive here, so
    // the drag ends now.
    case WM_CAPTURECHANGED:
      self->FDragging = false;
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(hwnd, nullptr, FALSE);  // the current cell's focus frame
      break;
    case WM_NCDESTROY:
      // This is the last message the window gets. The saved procedure is in a local variable, so
      // the call below still reaches the list view after the property is removed.
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(list));
      RemovePropW(hwnd, kFrameProp);
      break;
    default:
      break;
  }
  return CallWindowProcW(list, hwnd, msg, wp, lp);
}

// Measures the caption and every record with the cell font. Column 0 is left out and keeps its
// width. A widest text of 100 pixels gives a column of 121, and a column without texts gets 21.
void TQPFrame::FitColumns() {
  HDC dc = GetDC(FGrid);
  HGDIOBJ old = SelectObject(dc, FCellFont);
  for (int c = 1; c < FTable.ColCount(); ++c) {
    int widest = 0;
    for (int r = 0; r < FTable.RowCount(); ++r) {
      const std::string& cell = FTable.Cell(c, r);
      if (cell.empty()) continue;
      std::wstring text = Utf8ToWide(cell);
      SIZE sz{};
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &sz);
      widest = std::max<int>(widest, sz.cx);
    }
    ListView_SetColumnWidth(FGrid, c, widest + 20 + GridLineWidth);
  }
  SelectObject(dc, old);
  ReleaseDC(FGrid, dc);
}

// Paints a whole item, one table row. Positions come from the header's item rectangles, which
// follow columns the user has dragged to another place, while rcItem.left adds the horizontal
// scroll offset.
void TQPFrame::DrawRow(const DRAWITEMSTRUCT& dis) {
  HDC dc = dis.hDC;
  const int row = static_cast<int>(dis.itemID) + 1;
  const bool focused = GetFocus() == FGrid;
  HWND header = ListView_GetHeader(FGrid);
  HGDIOBJ oldFont = SelectObject(dc, FCellFont);
  HPEN pen = CreatePen(PS_SOLID, GridLineWidth, GetSysColor(COLOR_BTNSHADOW));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  SetBkMode(dc, TRANSPARENT);
  const int cols = Header_GetItemCount(header);
  for (int c = 0; c < cols; ++c) {
    RECT hr{};
    if (!Header_GetItemRect(header, c, &hr)) continue;
    RECT cell{dis.rcItem.left + hr.left, dis.rcItem.top, dis.rcItem.left + hr.right,
              dis.rcItem.bottom};
    const bool selected = FCursor.Selected(c, row);
    // Column 0 keeps the button colours even when the cursor reports its cell as selected.
    int bg = c == 0 ? COLOR_BTNFACE : (selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    int fg = c == 0 ? COLOR_BTNTEXT : (selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    FillRect(dc, &cell, GetSysColorBrush(bg));
    SetTextColor(dc, GetSysColor(fg));
    std::wstring text = Utf8ToWide(FTable.Cell(c, row));
    RECT textRect{cell.left + 2, cell.top, cell.right - 2, cell.bottom};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (c == 0 ? DT_CENTER : DT_LEFT));
    // Each cell draws just its right and bottom edges, as its neighbours supply the others. LineTo
    // leaves out the end pixel, so the line runs to left - 1 to cover the leftmost pixel.
    MoveToEx(dc, cell.right - 1, cell.top, nullptr);
    LineTo(dc, cell.right - 1, cell.bottom - 1);
    LineTo(dc, cell.left - 1, cell.bottom - 1);
    if (focused && c == FCursor.Col() && row == FCursor.Row()) {
      RECT inner{cell.left, cell.top, cell.right - 1, cell.bottom - 1};
      DrawFocusRect(dc, &inner);
    }
  }
  // A pen must not be deleted while it is selected into a device context, so the old one goes back
  // first.
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  SelectObject(dc, oldFont);
}

LRESULT TQPFrame::HandleNotify(NMHDR* hdr) {
  if (hdr->hwndFrom != FGrid) return 0;
  switch (hdr->code) {
    case LVN_GETDISPINFOW: {
      auto* info = reinterpret_cast<NMLVDISPINFOW*>(hdr);
      if ((info->item.mask & LVIF_TEXT) && info->item.pszText && info->item.cchTextMax > 0) {
        // DrawRow does not use this path. It answers those who ask the list view for a text, since
        // a virtual list view stores none. lstrcpynW cuts the text to the caller's buffer,
        // terminator included.
        std::wstring text = Utf8ToWide(FTable.Cell(info->item.iSubItem, info->item.iItem + 1));
        lstrcpynW(info->item.pszText, text.c_str(), info->item.cchTextMax);
      }
      return 0;
    }
    case LVN_BEGINLABELEDITW:
      return TRUE;  // never editable
    default:
      return 0;
  }
}

LRESULT CALLBACK TQPFrame::FrameProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<TQPFrame*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_MEASUREITEM: {
      auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
      // The list view asks for the row height while it is being created, when FGrid is not yet
      // assigned, so only the control type is tested here. WM_DRAWITEM can compare the window as
      // well.
      if (mis->CtlType == ODT_LISTVIEW) {
        mis->itemHeight = RowHeight;
        return TRUE;
      }
      break;
    }
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      if (self && dis->CtlType == ODT_LISTVIEW && dis->hwndItem == self->FGrid) {
        self->DrawRow(*dis);
        return TRUE;
      }
      break;
    }
    case WM_NOTIFY:
      if (self) return self->HandleNotify(reinterpret_cast<NMHDR*>(lp));
      break;
    case WM_SIZE:
      if (self && self->FGrid) MoveWindow(self->FGrid, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
      return 0;
    case WM_SETFOCUS:
      if (self && self->FGrid) ::SetFocus(self->FGrid);
      return 0;
    case WM_NCDESTROY:
      // From here on self is null, so a late message falls through to the default handling.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace vyro::preview
