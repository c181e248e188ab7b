/*
 * Takes the host's calls through COM and turns them into a frame that shows one file. The host's
 * window, rectangle and file path are only stored at first; DoPreview then builds the container,
 * the plain handler and the frame, in that order, because each needs the one before. Unload drops
 * the frame and the path but keeps the container and handler for the next preview. Errors inside
 * DoPreview are thrown as exceptions and stop there, so none crosses the COM boundary.
 */
#include "PreviewHandler.h"

#include <stdexcept>

#include "PreviewHandlerRegister.h"
#include "PreviewServer.h"

namespace vyro::preview {

// ---------------------------------------------------------------- plain layer

TPreviewHandler::TPreviewHandler(TPreviewContainer*) {}

void TPreviewHandler::RegisterExtentions(TPreviewHandlerClass cls, const CLSID& AClassID,
                                         const std::wstring& AName,
                                         const std::wstring& ADescription,
                                         const std::vector<std::wstring>& Extensions) {
  TPreviewHandlerRegister::Install(cls, AClassID, AName, ADescription, Extensions);
}

TQPreviewHandler::TQPreviewHandler(TPreviewContainer* AParent) : TBasePreviewHandler(AParent) {
  // Without a live window PP stays null, and CreateEditor later throws instead of building a
  // frame.
  if (AParent && IsWindow(AParent->Handle())) PP = AParent;
}

void TQPreviewHandler::CreateEditor(TPreviewContainer* AParent) {
  // The old frame goes before the new one is built, because the container resizes just one child.
  FEditor.reset();
  if (!AParent) throw std::runtime_error("No window to show the preview in");
  FEditor = std::make_unique<TQPFrame>(AParent->Handle());
}

void TQPreviewHandler::DoPreview(const std::wstring& FilePath) {
  CreateEditor(PP);
  FEditor->LoadData(WideToUtf8(FilePath));
}

void TQPreviewHandler::Unload() { FEditor.reset(); }

// The two lambdas capture nothing and so convert to the plain function pointers of the class
// reference.
const TPreviewHandlerClassInfo TQPreviewHandler::Class = {
    [](TPreviewContainer* AParent) -> TPreviewHandler* { return new TQPreviewHandler(AParent); },
    []() -> TComPreviewHandler* { return new TComFilePreviewHandler(); },
};

// ---------------------------------------------------------------- COM layer

TComPreviewHandler::TComPreviewHandler() { ObjectCreated(); }

TComPreviewHandler::~TComPreviewHandler() {
  // The handler (and with it the view) goes before the container that holds it.
  FPreviewHandler.reset();
  FContainer.reset();
  // SetSite took a reference on both of these, so each is released once here.
  if (FPreviewHandlerFrame) FPreviewHandlerFrame->Release();
  if (FSite) FSite->Release();
  ObjectDestroyed();
}

STDMETHODIMP TComPreviewHandler::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Each cast selects the part of the object that holds that interface's method table. IUnknown is
  // answered with the IPreviewHandler part each time, since COM compares IUnknown pointers to tell
  // whether two interfaces belong to one object.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPreviewHandler))
    *ppv = static_cast<IPreviewHandler*>(this);
  else if (IsEqualIID(riid, IID_IPreviewHandlerVisuals))
    *ppv = static_cast<IPreviewHandlerVisuals*>(this);
  else if (IsEqualIID(riid, IID_IObjectWithSite))
    *ppv = static_cast<IObjectWithSite*>(this);
  else if (IsEqualIID(riid, IID_IOleWindow))
    *ppv = static_cast<IOleWindow*>(this);
  else
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) TComPreviewHandler::AddRef() { return InterlockedIncrement(&FRefCount); }

STDMETHODIMP_(ULONG) TComPreviewHandler::Release() {
  // The count is kept in a local because the member is gone once the object deletes itself.
  LONG n = InterlockedDecrement(&FRefCount);
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

STDMETHODIMP TComPreviewHandler::SetWindow(HWND hwnd, const RECT* prc) {
  if (!prc) return E_INVALIDARG;
  FParentWindow = hwnd;
  FBounds = *prc;
  if (FContainer) {
    // The parent changes first, since a child's position is measured in its parent's client area.
    FContainer->SetParentWindow(FParentWindow);
    FContainer->SetBoundsRect(FBounds);
  }
  return S_OK;
}

STDMETHODIMP TComPreviewHandler::SetRect(const RECT* prc) {
  if (!prc) return E_INVALIDARG;
  FBounds = *prc;
  if (FContainer) FContainer->SetBoundsRect(FBounds);
  return S_OK;
}

// Does nothing if the parent window is not valid yet; the caller has to check FContainer
// afterwards.
void TComPreviewHandler::EnsureContainer() {
  if (!FContainer && IsWindow(FParentWindow))
    FContainer = std::make_unique<TPreviewContainer>(FParentWindow, FBounds);
}

void TComPreviewHandler::EnsurePreviewHandler() {
  // A handler made for an earlier preview is used again, along with its container.
  if (FPreviewHandler) return;
  EnsureContainer();
  if (!FContainer) throw std::runtime_error("No window to show the preview in");
  if (!FPreviewHandlerClass) throw std::runtime_error("No preview handler class");
  FPreviewHandler.reset(FPreviewHandlerClass->Create(FContainer.get()));
}

STDMETHODIMP TComPreviewHandler::DoPreview() {
  // The host is never told of a failure to read a file: the pane shows what
  // the view holds.
  try {
    EnsurePreviewHandler();
    InternalDoPreview();
  } catch (...) {
  }
  return S_OK;
}

STDMETHODIMP TComPreviewHandler::Unload() {
  // The frame is dropped before InternalUnload lets the file variant clear its path.
  if (FPreviewHandler) FPreviewHandler->Unload();
  InternalUnload();
  return S_OK;
}

STDMETHODIMP TComPreviewHandler::SetFocus() {
  if (FContainer) {
    // A negative result means Shift is down: the user is tabbing backwards and should enter at the
    // last stop.
    if (GetKeyState(VK_SHIFT) < 0)
      FContainer->SetFocusTabLast();
    else
      FContainer->SetFocusTabFirst();
  }
  return S_OK;
}

STDMETHODIMP TComPreviewHandler::QueryFocus(HWND* phwnd) {
  if (!phwnd) return E_INVALIDARG;
  *phwnd = GetFocus();
  return S_OK;
}

STDMETHODIMP TComPreviewHandler::TranslateAccelerator(MSG* pmsg) {
  if (FPreviewHandlerFrame) return FPreviewHandlerFrame->TranslateAccelerator(pmsg);
  // S_FALSE tells the host that the key was not handled.
  return S_FALSE;
}

STDMETHODIMP TComPreviewHandler::SetBackgroundColor(COLORREF color) {
  FBackgroundColor = color;
  if (FContainer) FContainer->SetBackgroundColor(color);
  return S_OK;
}

STDMETHODIMP TComPreviewHandler::SetFont(const LOGFONTW* plf) {
  if (!plf) return E_INVALIDARG;
  FLogFont = *plf;
  if (FContainer) FContainer->SetTextFont(FLogFont);
  return S_OK;
}

STDMETHODIMP TComPreviewHandler::SetTextColor(COLORREF color) {
  FTextColor = color;
  if (FContainer) FContainer->SetTextColor(color);
  return S_OK;
}

STDMETHODIMP TComPreviewHandler::SetSite(IUnknown* pUnkSite) {
  // The new site gains its reference before the old one loses its own. If the host passes the same
  // site again, the count cannot drop to zero in between.
  if (pUnkSite) pUnkSite->AddRef();
  if (FPreviewHandlerFrame) FPreviewHandlerFrame->Release();
  FPreviewHandlerFrame = nullptr;
  if (FSite) FSite->Release();
  FSite = pUnkSite;
  if (FSite) {
    void* frame = nullptr;
    // QueryInterface already added a reference to the frame, so no AddRef follows.
    if (SUCCEEDED(FSite->QueryInterface(IID_IPreviewHandlerFrame, &frame)) && frame)
      FPreviewHandlerFrame = static_cast<IPreviewHandlerFrame*>(frame);
  }
  return S_OK;
}

STDMETHODIMP TComPreviewHandler::GetSite(REFIID riid, void** ppvSite) {
  if (!ppvSite) return E_POINTER;
  *ppvSite = nullptr;
  if (!FSite) return E_FAIL;
  // A success code that comes with a null pointer is treated as a missing interface.
  if (SUCCEEDED(FSite->QueryInterface(riid, ppvSite)) && *ppvSite) return S_OK;
  *ppvSite = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP TComPreviewHandler::GetWindow(HWND* phwnd) {
  if (!phwnd) return E_INVALIDARG;
  // There is no window to report until the first DoPreview has made the container.
  if (!FContainer) return E_FAIL;
  *phwnd = FContainer->Handle();
  return S_OK;
}

STDMETHODIMP TComPreviewHandler::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// ---------------------------------------------------------------- file variant

STDMETHODIMP TComFilePreviewHandler::QueryInterface(REFIID riid, void** ppv) {
  // Only the added interface is handled here. IUnknown and a null ppv go to the base class, which
  // keeps the object's identity the same.
  if (ppv && IsEqualIID(riid, IID_IInitializeWithFile)) {
    *ppv = static_cast<IInitializeWithFile*>(this);
    AddRef();
    return S_OK;
  }
  return TComPreviewHandler::QueryInterface(riid, ppv);
}

STDMETHODIMP TComFilePreviewHandler::Initialize(LPCWSTR pszFilePath, DWORD grfMode) {
  if (!pszFilePath) return E_INVALIDARG;
  // The path is copied, since the host's string need not outlive the call; no file is opened until
  // DoPreview.
  FFilePath = pszFilePath;
  FMode = grfMode;
  return S_OK;
}

void TComFilePreviewHandler::InternalDoPreview() {
  // DoPreview has filled FPreviewHandler by now. A handler of another kind ends in an exception,
  // which DoPreview swallows.
  auto* handler = dynamic_cast<TFilePreviewHandler*>(FPreviewHandler.get());
  if (!handler) throw std::runtime_error("Not a file preview handler");
  handler->DoPreview(FFilePath);
}

}  // namespace vyro::preview
