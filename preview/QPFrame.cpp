#include "QPFrame.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>

#include "PreviewServer.h"

namespace vyro::preview {

namespace {
const wchar_t kClassName[] = L"VyroPreviewFrame";
bool gClassRegistered = false;

HFONT MakeFont(const wchar_t* face, int points, int weight, DWORD pitch) {
  HDC dc = GetDC(nullptr);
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
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc)) throw std::runtime_error("Cannot register the preview frame");
    gClassRegistered = true;
  }
  FCellFont = MakeFont(L"Courier New", 8, FW_NORMAL, FIXED_PITCH | FF_MODERN);
  FHeaderFont = MakeFont(L"Tahoma", 8, FW_BOLD, DEFAULT_PITCH | FF_SWISS);

  RECT rc{};
  GetClientRect(AParentWnd, &rc);
  FHandle =
      CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                      0, 0, rc.right, rc.bottom, AParentWnd, nullptr, ModuleInstance(), this);
  if (!FHandle) throw std::runtime_error("Cannot create the preview frame");
  // Owner-drawn rows: the list view then asks the frame for the row height,
  // and column 0 can be centred (a list view keeps its first column left).
  // No LVS_EDITLABELS: the grid is never editable.
  FGrid = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA |
                              LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS,
                          0, 0, rc.right, rc.bottom, FHandle, nullptr, ModuleInstance(), nullptr);
  if (!FGrid) {
    DestroyWindow(FHandle);
    throw std::runtime_error("Cannot create the preview grid");
  }
  ListView_SetExtendedListViewStyle(FGrid, LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
  SendMessageW(FGrid, WM_SETFONT, reinterpret_cast<WPARAM>(FCellFont), TRUE);
  // After the list view's own font, which it would pass on to the header.
  if (HWND header = ListView_GetHeader(FGrid))
    SendMessageW(header, WM_SETFONT, reinterpret_cast<WPARAM>(FHeaderFont), TRUE);
  SyncGrid();
}

TQPFrame::~TQPFrame() {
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
  HWND header = ListView_GetHeader(FGrid);
  for (int c = 0; c < cols; ++c) {
    std::wstring text = Utf8ToWide(FTable.Cell(c, 0));
    HDITEMW item{};
    item.mask = HDI_TEXT | HDI_FORMAT;
    item.pszText = text.data();
    item.fmt = HDF_STRING | (c == 0 ? HDF_CENTER : HDF_LEFT);
    Header_SetItem(header, c, &item);
  }
  ListView_SetItemCountEx(FGrid, std::max(FTable.RowCount() - 1, 0), 0);
  InvalidateRect(FGrid, nullptr, TRUE);
}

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

void TQPFrame::DrawRow(const DRAWITEMSTRUCT& dis) {
  HDC dc = dis.hDC;
  const int row = static_cast<int>(dis.itemID) + 1;
  const bool selected = (dis.itemState & ODS_SELECTED) != 0;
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
    int bg = c == 0 ? COLOR_BTNFACE : (selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    int fg = c == 0 ? COLOR_BTNTEXT : (selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    FillRect(dc, &cell, GetSysColorBrush(bg));
    SetTextColor(dc, GetSysColor(fg));
    std::wstring text = Utf8ToWide(FTable.Cell(c, row));
    RECT textRect{cell.left + 2, cell.top, cell.right - 2, cell.bottom};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (c == 0 ? DT_CENTER : DT_LEFT));
    MoveToEx(dc, cell.right - 1, cell.top, nullptr);
    LineTo(dc, cell.right - 1, cell.bottom - 1);
    LineTo(dc, cell.left - 1, cell.bottom - 1);
  }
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
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace vyro::preview
