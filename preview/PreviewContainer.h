// The borderless window the COM object places inside the host's window; the
// preview frame fills it.
#pragma once

#include <windows.h>

namespace vyro::preview {

class TPreviewContainer {
 public:
  // A child of `parent` (which must be a valid window), shown, at `bounds`.
  TPreviewContainer(HWND parent, const RECT& bounds);
  ~TPreviewContainer();
  TPreviewContainer(const TPreviewContainer&) = delete;
  TPreviewContainer& operator=(const TPreviewContainer&) = delete;

  HWND Handle() const { return FHandle; }
  void SetParentWindow(HWND parent);
  // (left, top), width right - left, height bottom - top.
  void SetBoundsRect(const RECT& r);
  void SetFocusTabFirst();
  void SetFocusTabLast();
  // The preview keeps its own look: these leave the window unchanged.
  void SetBackgroundColor(COLORREF) {}
  void SetTextColor(COLORREF) {}
  void SetTextFont(const LOGFONTW&) {}

  static void UnregisterWindowClass();

 private:
  HWND FHandle = nullptr;
};

}  // namespace vyro::preview
