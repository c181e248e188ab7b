// The library's entry points: the five exports of an in-process COM server.
#include <windows.h>

#include <olectl.h>

#include "PreviewContainer.h"
#include "PreviewHandler.h"
#include "PreviewHandlerRegister.h"
#include "PreviewServer.h"
#include "QPFrame.h"

using namespace vyro::preview;

namespace {
// {AA8F5CEB-0891-4249-8BC4-1972C24D3A15}
const CLSID CLSID_VyroPreviewHandler = {
    0xaa8f5ceb, 0x0891, 0x4249, {0x8b, 0xc4, 0x19, 0x72, 0xc2, 0x4d, 0x3a, 0x15}};

// Compares without regard to ASCII case, and both strings must end together: "USER" matches, while
// "use" and "users" do not. A null argument counts as no match.
bool IsUserArgument(LPCWSTR s) {
  if (!s) return false;
  const wchar_t* want = L"user";
  for (; *s && *want; ++s, ++want) {
    wchar_t c = *s;
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != *want) return false;
  }
  return *s == 0 && *want == 0;
}
}  // namespace

extern "C" {

// The module handle is stored first, so that ModuleInstance is valid for whatever runs later.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    SetModuleInstance(instance);
    DisableThreadLibraryCalls(instance);
    TPreviewHandler::RegisterExtentions(&TQPreviewHandler::Class, CLSID_VyroPreviewHandler,
                                        L"VYRO.PreviewHandler", L"QVD and QVX PreviewHandler",
                                        {L".qvd", L".qvx"});
  } else if (reason == DLL_PROCESS_DETACH) {
    TPreviewHandlerRegister::Uninstall();
    // A later load registers them again with its own window procedures.
    TQPFrame::UnregisterWindowClass();
    TPreviewContainer::UnregisterWindowClass();
  }
  return TRUE;
}

// The library offers one class. The output is nulled before any check that can fail, and on
// success QueryInterface hands the caller its own reference to the factory.
STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  TPreviewHandlerRegister* factory = TPreviewHandlerRegister::Instance();
  if (!factory || !IsEqualCLSID(rclsid, factory->ClassID())) return CLASS_E_CLASSNOTAVAILABLE;
  return factory->QueryInterface(riid, ppv);
}

STDAPI DllCanUnloadNow() { return CanUnload() ? S_OK : S_FALSE; }

// No C++ exception may cross the COM boundary, so each one becomes E_FAIL.
STDAPI DllRegisterServer() {
  try {
    TPreviewHandlerRegister::Instance()->UpdateRegistry(true);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

STDAPI DllUnregisterServer() {
  try {
    TPreviewHandlerRegister::Instance()->UpdateRegistry(false);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

// The argument "user" selects per-user registration, and anything else, null included, the
// machine-wide one. The mode is process-wide, so the earlier value is put back for later calls.
STDAPI DllInstall(BOOL bInstall, LPCWSTR pszCmdLine) {
  const bool saved = PerUserRegistration();
  SetPerUserRegistration(IsUserArgument(pszCmdLine));
  HRESULT hr;
  if (bInstall) {
    hr = DllRegisterServer();
    // A failed registration may have written part of its entries, so they are removed again. The
    // caller still gets the first error, whatever the removal returns.
    if (hr == E_FAIL) DllUnregisterServer();
  } else {
    hr = DllUnregisterServer();
  }
  SetPerUserRegistration(saved);
  return hr;
}

}  // extern "C"
