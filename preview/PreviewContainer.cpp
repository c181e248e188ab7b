/*
 * Creates a child window inside the host's window and keeps its own child stretched over it.
 * Resizing goes through SetBoundsRect: MoveWindow makes the system send WM_SIZE, and ContainerProc
 * then resizes the child. The window class is registered on first use and shared by the containers
 * through one flag. The two focus methods gather the tab stops afresh on each call.
 */
#include "PreviewContainer.h"

#include <stdexcept>
#include <vector>

#include "PreviewServer.h"

namespace vyro::preview {

namespace {
const wchar_t kClassName[] = L"VyroPreviewContainer";
bool gClassRegistered = false;

LRESULT CALLBACK ContainerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_SIZE) {
    // The frame is the one child and fills the container.
    if (HWND child = GetWindow(hwnd, GW_CHILD))
      MoveWindow(child, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// The flag is set only after success, so a failed registration is tried again by the next
// container.
void EnsureClass() {
  if (gClassRegistered) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ContainerProc;
  wc.hInstance = ModuleInstance();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  if (!RegisterClassExW(&wc)) throw std::runtime_error("Cannot register the preview container");
  gClassRegistered = true;
}

// Tab stops among the descendants, in tab (z) order, depth first.
void CollectTabStops(HWND parent, std::vector<HWND>& out) {
  for (HWND w = GetWindow(parent, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
    LONG style = GetWindowLongW(w, GWL_STYLE);
    // A hidden or disabled window is passed over with its whole subtree, since its children cannot
    // be used either.
    if (!(style & WS_VISIBLE) || (style & WS_DISABLED)) continue;
    if (style & WS_TABSTOP) out.push_back(w);
    CollectTabStops(w, out);
  }
}
}  // namespace

TPreviewContainer::TPreviewContainer(HWND parent, const RECT& bounds) {
  EnsureClass();
  // The design size until the host's rectangle is applied.
  FHandle = CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, L"Preview Container",
                            WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 741, 523, parent,
                            nullptr, ModuleInstance(), nullptr);
  if (!FHandle) throw std::runtime_error("Cannot create the preview container");
  ShowWindow(FHandle, SW_SHOW);
  SetBoundsRect(bounds);
}

TPreviewContainer::~TPreviewContainer() {
  // A parent that is destroyed takes its children with it, so the handle may already be dead here.
  if (FHandle && IsWindow(FHandle)) DestroyWindow(FHandle);
}

void TPreviewContainer::SetParentWindow(HWND parent) {
  if (FHandle && IsWindow(parent)) SetParent(FHandle, parent);
}

void TPreviewContainer::SetBoundsRect(const RECT& r) {
  MoveWindow(FHandle, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

void TPreviewContainer::SetFocusTabFirst() {
  std::vector<HWND> stops;
  CollectTabStops(FHandle, stops);
  if (!stops.empty()) ::SetFocus(stops.front());
}

void TPreviewContainer::SetFocusTabLast() {
  std::vector<HWND> stops;
  CollectTabStops(FHandle, stops);
  if (!stops.empty()) ::SetFocus(stops.back());
}

void TPreviewContainer::UnregisterWindowClass() {
  // Unregistering fails while a window of the class exists; the flag then stays set, matching the
  // class that is still registered.
  if (gClassRegistered && UnregisterClassW(kClassName, ModuleInstance())) gClassRegistered = false;
}

}  // namespace vyro::preview
