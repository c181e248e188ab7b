// The class factory of the preview handler and the registry entries that tie
// it to its file extensions.
#pragma once

#include <windows.h>

#include <unknwn.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "PreviewHandler.h"

namespace vyro::preview {

// Raised when a registry key or value cannot be written.
class ERegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// {8895B1C6-B41F-4C1C-A562-0D564250836F}, the shell extension key of preview handlers.
inline constexpr wchar_t kPreviewHandlerIID[] = L"{8895B1C6-B41F-4C1C-A562-0D564250836F}";
// The preview host's AppIDs: for a 32-bit library on 64-bit Windows, and otherwise.
inline constexpr wchar_t kAppIDWow64[] = L"{534A1E02-D58F-44f0-B58B-36CBED287C7C}";
inline constexpr wchar_t kAppIDNative[] = L"{6d2b5079-2f0b-48dd-ab7f-97cec514d30b}";
inline constexpr wchar_t kPreviewHandlersKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PreviewHandlers";

class TPreviewHandlerRegister : public IClassFactory {
 public:
  TPreviewHandlerRegister(TPreviewHandlerClass APreviewHandlerClass, const CLSID& AClassID,
                          std::wstring AName, std::wstring ADescription,
                          std::vector<std::wstring> Extensions);

  // The library's one factory, made when the library loads.
  static void Install(TPreviewHandlerClass cls, const CLSID& AClassID, const std::wstring& AName,
                      const std::wstring& ADescription,
                      const std::vector<std::wstring>& Extensions);
  static TPreviewHandlerRegister* Instance();
  static void Uninstall();

  const CLSID& ClassID() const { return FClassID; }
  // Writes or removes every registry entry; raises ERegistryError.
  void UpdateRegistry(bool Register);

  // IUnknown: the factory lives as long as the library.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // IClassFactory
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  STDMETHODIMP LockServer(BOOL lock) override;

  // "VYROPreviewHandler.VYRO.PreviewHandler" for VYROPreviewHandler.dll.
  std::wstring ProgID() const;

 private:
  TPreviewHandlerClass FPreviewHandlerClass;
  CLSID FClassID;
  std::wstring FClassName;
  std::wstring FDescription;
  std::vector<std::wstring> FExtensions;
};

}  // namespace vyro::preview
