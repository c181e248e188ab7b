// The preview handler in two layers: the COM object the shell's preview host
// talks to (TComPreviewHandler, TComFilePreviewHandler), and the plain layer
// that knows nothing of COM and puts the view into the container
// (TPreviewHandler ... TQPreviewHandler).
#pragma once

#include <windows.h>

#include <ocidl.h>
#include <propsys.h>
#include <shobjidl.h>

#include <memory>
#include <string>
#include <vector>

#include "PreviewContainer.h"
#include "QPFrame.h"

namespace vyro::preview {

// Declared early because the class reference below names both types in its function pointers.
class TPreviewHandler;
class TComPreviewHandler;

// A class reference: the virtual constructor of a plain handler class and the
// COM class that serves it.
struct TPreviewHandlerClassInfo {
  // Returns a new object that the caller owns; the COM object keeps it in a unique_ptr.
  TPreviewHandler* (*Create)(TPreviewContainer* AParent);
  // Returns an object that already holds one reference, which the caller must release.
  TComPreviewHandler* (*CreateComObject)();  // GetComClass
};
using TPreviewHandlerClass = const TPreviewHandlerClassInfo*;

class TPreviewHandler {
 public:
  // The base class does not store the container; a derived class that needs it keeps its own
  // pointer.
  explicit TPreviewHandler(TPreviewContainer* AParent);
  // Virtual because the COM object deletes handlers through a pointer to this base.
  virtual ~TPreviewHandler() = default;
  TPreviewHandler(const TPreviewHandler&) = delete;
  TPreviewHandler& operator=(const TPreviewHandler&) = delete;
  virtual void Unload() {}

  // Creates the one class factory for this handler class.
  static void RegisterExtentions(TPreviewHandlerClass cls, const CLSID& AClassID,
                                 const std::wstring& AName, const std::wstring& ADescription,
                                 const std::vector<std::wstring>& Extensions);
};

// The type that TComFilePreviewHandler looks for at run time before it passes on a path.
class TFilePreviewHandler : public TPreviewHandler {
 public:
  using TPreviewHandler::TPreviewHandler;
  virtual void DoPreview(const std::wstring& FilePath) = 0;
};

class TBasePreviewHandler : public TFilePreviewHandler {
 public:
  using TFilePreviewHandler::TFilePreviewHandler;
  // Null before the first preview and after Unload.
  TQPFrame* Editor() const { return FEditor.get(); }

 protected:
  // Owned here, and replaced for each file shown.
  std::unique_ptr<TQPFrame> FEditor;
};

class TQPreviewHandler : public TBasePreviewHandler {
 public:
  explicit TQPreviewHandler(TPreviewContainer* AParent);
  void DoPreview(const std::wstring& FilePath) override;
  void Unload() override;
  // Passed by address as a TPreviewHandlerClass, so it must outlive the factory and the COM
  // objects that point to it.
  static const TPreviewHandlerClassInfo Class;

 private:
  void CreateEditor(TPreviewContainer* AParent);
  // Not owned: the COM object holds the container and destroys this handler first.
  TPreviewContainer* PP = nullptr;
};

// Each of the four interfaces brings its own IUnknown, but the single set of overrides below
// serves them all with one reference count.
class TComPreviewHandler : public IPreviewHandler,
                           public IPreviewHandlerVisuals,
                           public IObjectWithSite,
                           public IOleWindow {
 public:
  TComPreviewHandler();
  // Virtual because Release deletes derived objects through this class.
  virtual ~TComPreviewHandler();
  TComPreviewHandler(const TComPreviewHandler&) = delete;
  TComPreviewHandler& operator=(const TComPreviewHandler&) = delete;

  // Must be called before DoPreview, which otherwise has no way to create the plain handler; the
  // class factory does so right after creating the object.
  void SetPreviewHandlerClass(TPreviewHandlerClass cls) { FPreviewHandlerClass = cls; }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  // IPreviewHandler
  STDMETHODIMP SetWindow(HWND hwnd, const RECT* prc) override;
  STDMETHODIMP SetRect(const RECT* prc) override;
  STDMETHODIMP DoPreview() override;
  STDMETHODIMP Unload() override;
  STDMETHODIMP SetFocus() override;
  STDMETHODIMP QueryFocus(HWND* phwnd) override;
  STDMETHODIMP TranslateAccelerator(MSG* pmsg) override;
  // IPreviewHandlerVisuals
  STDMETHODIMP SetBackgroundColor(COLORREF color) override;
  STDMETHODIMP SetFont(const LOGFONTW* plf) override;
  STDMETHODIMP SetTextColor(COLORREF color) override;
  // IObjectWithSite
  STDMETHODIMP SetSite(IUnknown* pUnkSite) override;
  STDMETHODIMP GetSite(REFIID riid, void** ppvSite) override;
  // IOleWindow
  STDMETHODIMP GetWindow(HWND* phwnd) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL fEnterMode) override;

 protected:
  // Hooks for the derived class: Unload calls the first after clearing the view, and DoPreview
  // calls the second once the handler exists.
  virtual void InternalUnload() {}
  virtual void InternalDoPreview() {}
  void EnsureContainer();
  void EnsurePreviewHandler();

  // Kept from SetWindow because the container is not created until a preview is asked for.
  HWND FParentWindow = nullptr;
  RECT FBounds{};
  std::unique_ptr<TPreviewContainer> FContainer;
  // Holds a raw pointer to the container, so it must be destroyed before FContainer.
  std::unique_ptr<TPreviewHandler> FPreviewHandler;
  TPreviewHandlerClass FPreviewHandlerClass = nullptr;
  // Both site pointers hold counted references that SetSite replaces and the destructor releases.
  IUnknown* FSite = nullptr;
  IPreviewHandlerFrame* FPreviewHandlerFrame = nullptr;
  COLORREF FBackgroundColor = 0;
  COLORREF FTextColor = 0;
  LOGFONTW FLogFont{};

 private:
  // Starts at 1 for the creator, whose Release balances it without a first AddRef.
  LONG FRefCount = 1;
};

class TComFilePreviewHandler : public TComPreviewHandler, public IInitializeWithFile {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  // IInitializeWithFile brings in one more IUnknown, so both calls are overridden again and
  // forwarded to the one shared count.
  STDMETHODIMP_(ULONG) AddRef() override { return TComPreviewHandler::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return TComPreviewHandler::Release(); }
  // IInitializeWithFile
  STDMETHODIMP Initialize(LPCWSTR pszFilePath, DWORD grfMode) override;

  const std::wstring& FilePath() const { return FFilePath; }

 protected:
  // The path belongs to one preview; the host must call Initialize again before the next.
  void InternalUnload() override { FFilePath.clear(); }
  void InternalDoPreview() override;

 private:
  std::wstring FFilePath;
  DWORD FMode = 0;
};

}  // namespace vyro::preview
