/*
 * Hands out preview objects to COM and writes or deletes the registry entries through which
 * Windows finds them. Install creates the one factory that Instance returns, and CreateInstance
 * uses its class reference to build each COM object. UpdateRegistry derives its key names from the
 * class id, the library's file name and the extensions, so removal finds the same keys as long as
 * these and the per-user choice are unchanged. Failed writes raise an exception, while deletions
 * ignore what they cannot remove.
 */
#include "PreviewHandlerRegister.h"

#include <memory>

#include "PreviewServer.h"

namespace vyro::preview {

namespace {
// Null until Install runs and again after Uninstall.
std::unique_ptr<TPreviewHandlerRegister> gFactory;

const char kRegistryError[] = "Error creating system registry entry";

std::wstring GuidText(const CLSID& id) {
  // The text form of a GUID takes 38 characters and a null, so 64 is ample.
  wchar_t buf[64] = {};
  StringFromGUID2(id, buf, 64);
  return buf;
}

// Owns an open key for the length of one write. If the constructor throws, the destructor does not
// run, so a key that failed to open is not closed.
class RegKey {
 public:
  RegKey(HKEY root, const std::wstring& path, REGSAM access) {
    // Creates the key, with missing parents, or opens the one that exists.
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, access, nullptr, &FKey, nullptr) !=
        ERROR_SUCCESS)
      throw ERegistryError(kRegistryError);
  }
  ~RegKey() { RegCloseKey(FKey); }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  void SetString(const wchar_t* name, const std::wstring& data) {
    // The terminating null counts in the data size.
    DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    if (RegSetValueExW(FKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes) !=
        ERROR_SUCCESS)
      throw ERegistryError(kRegistryError);
  }
  void SetDword(const wchar_t* name, DWORD value) {
    if (RegSetValueExW(FKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof value) != ERROR_SUCCESS)
      throw ERegistryError(kRegistryError);
  }

 private:
  HKEY FKey = nullptr;
};

// A null name writes the key's default value. The temporary RegKey closes the key at the end of
// the statement.
void WriteValue(HKEY root, const std::wstring& path, const wchar_t* name,
                const std::wstring& data) {
  RegKey(root, path, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE).SetString(name, data);
}

void DeleteKey(HKEY root, const std::wstring& path) {
  // Missing keys and keys that still hold subkeys are passed over.
  RegDeleteKeyW(root, path.c_str());
}

// The registering process runs under WOW64; a failing call raises.
bool RunsUnderWow64() {
  using Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto fn =
      kernel
          ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")))
          : nullptr;
  // A system without this function has no WOW64 to run under.
  if (!fn) return false;
  BOOL wow64 = FALSE;
  if (!fn(GetCurrentProcess(), &wow64)) throw std::runtime_error("Invalid handle");
  return wow64 != FALSE;
}

// The library path as InprocServer32 holds it: the short form when it has a blank.
std::wstring ServerPath() {
  std::wstring path = ModuleFileName();
  if (path.empty()) throw ERegistryError(kRegistryError);
  if (path.find(L' ') == std::wstring::npos) return path;
  // With no buffer, the call returns the size needed including the null; the second call returns
  // the length without it. A 20-character short path gives 21, then 20, and so passes the size
  // check below.
  DWORD n = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (n == 0) return path;
  std::wstring shortPath(n, L'\0');
  n = GetShortPathNameW(path.c_str(), shortPath.data(), n);
  // Failure or a result that no longer fits falls back to the long path.
  if (n == 0 || n >= shortPath.size()) return path;
  shortPath.resize(n);
  return shortPath;
}
}  // namespace

TPreviewHandlerRegister::TPreviewHandlerRegister(TPreviewHandlerClass APreviewHandlerClass,
                                                 const CLSID& AClassID, std::wstring AName,
                                                 std::wstring ADescription,
                                                 std::vector<std::wstring> Extensions)
    : FPreviewHandlerClass(APreviewHandlerClass),
      FClassID(AClassID),
      FClassName(std::move(AName)),
      FDescription(std::move(ADescription)),
      FExtensions(std::move(Extensions)) {}

void TPreviewHandlerRegister::Install(TPreviewHandlerClass cls, const CLSID& AClassID,
                                      const std::wstring& AName, const std::wstring& ADescription,
                                      const std::vector<std::wstring>& Extensions) {
  // A second call would replace and destroy the earlier factory.
  gFactory =
      std::make_unique<TPreviewHandlerRegister>(cls, AClassID, AName, ADescription, Extensions);
}

TPreviewHandlerRegister* TPreviewHandlerRegister::Instance() { return gFactory.get(); }
void TPreviewHandlerRegister::Uninstall() { gFactory.reset(); }

std::wstring TPreviewHandlerRegister::ProgID() const {
  std::wstring path = ModuleFileName();
  std::size_t slash = path.find_last_of(L"\\/");
  // The directory is cut off first, so that a dot in a folder name is not taken for the start of
  // the file extension.
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos) name.resize(dot);
  return name + L"." + FClassName;
}

STDMETHODIMP TPreviewHandlerRegister::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP TPreviewHandlerRegister::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // The object cannot become part of another one, so an outer object is refused.
  if (outer) return CLASS_E_NOAGGREGATION;
  TComPreviewHandler* obj = nullptr;
  // Exceptions must not cross into COM, so a failed creation becomes an error code.
  try {
    obj = FPreviewHandlerClass->CreateComObject();
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  obj->SetPreviewHandlerClass(FPreviewHandlerClass);
  HRESULT hr = obj->QueryInterface(riid, ppv);
  // The object starts with one reference. A successful query makes it 2 and this brings it back to
  // 1; after a failed query it falls to 0 and the object deletes itself.
  obj->Release();  // the caller's reference, if any, keeps it
  return hr;
}

STDMETHODIMP TPreviewHandlerRegister::LockServer(BOOL lock) {
  // Qualified because the method's own name would otherwise hide the free function.
  preview::LockServer(lock != FALSE);
  return S_OK;
}

void TPreviewHandlerRegister::UpdateRegistry(bool Register) {
  const bool perUser = PerUserRegistration();
  // HKEY_CLASSES_ROOT already points at the classes, while under HKEY_CURRENT_USER the prefix P
  // has to lead there.
  const HKEY root = perUser ? HKEY_CURRENT_USER : HKEY_CLASSES_ROOT;
  const HKEY listRoot = perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  const std::wstring P = perUser ? L"Software\\Classes\\" : L"";
  const std::wstring C = GuidText(FClassID);
  const std::wstring N = ProgID();
  const std::wstring I = kPreviewHandlerIID;
  const std::wstring D = FDescription;
  const std::wstring clsidKey = P + L"CLSID\\" + C;
  const std::wstring inproc = clsidKey + L"\\InprocServer32";

  if (Register) {
    WriteValue(root, clsidKey, nullptr, D);
    WriteValue(root, inproc, nullptr, ServerPath());
    WriteValue(root, inproc, L"ThreadingModel", L"Apartment");
    WriteValue(root, P + N, nullptr, D);
    WriteValue(root, P + N + L"\\Clsid", nullptr, C);
    WriteValue(root, clsidKey + L"\\ProgID", nullptr, N);
    // The AppID names the host process that loads the library, and its choice depends on whether
    // this process is 32-bit on 64-bit Windows.
    WriteValue(root, clsidKey, L"AppID", RunsUnderWow64() ? kAppIDWow64 : kAppIDNative);
    RegKey(root, clsidKey, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE)
        .SetDword(L"DisableLowILProcessIsolation", 1);
    if (!N.empty()) {
      WriteValue(root, inproc, L"ProgID", N);
      // Each extension points to the class id under the preview handler's shell key; for ".qvd"
      // that is ".qvd\shellex\" followed by I.
      for (const auto& E : FExtensions) WriteValue(root, P + E + L"\\shellex\\" + I, nullptr, C);
      WriteValue(root, inproc, L"VersionIndependentProgID", N);
      WriteValue(root, P + N + L"\\shellex\\" + I, nullptr, C);
    }
    // In this list the class id is the value's name and the description its data.
    WriteValue(listRoot, kPreviewHandlersKey, C.c_str(), D);
    return;
  }

  HKEY list = nullptr;
  if (RegOpenKeyExW(listRoot, kPreviewHandlersKey, 0, KEY_ALL_ACCESS, &list) == ERROR_SUCCESS) {
    // Only this handler's value goes; the list is shared with other preview handlers.
    RegDeleteValueW(list, C.c_str());
    RegCloseKey(list);
  }
  // Subkeys are deleted before their parents, because RegDeleteKeyW refuses a key that still has
  // subkeys.
  DeleteKey(root, P + N + L"\\shellex\\" + I);
  DeleteKey(root, P + N + L"\\shellex");
  // The extension's own key stays, as other programs may use it.
  for (const auto& E : FExtensions) DeleteKey(root, P + E + L"\\shellex\\" + I);
  DeleteKey(root, clsidKey + L"\\ProgID");
  DeleteKey(root, P + N + L"\\Clsid");
  DeleteKey(root, P + N);
  DeleteKey(root, inproc);
  // Comes last, once ProgID and InprocServer32 below it are gone; the AppID and isolation values
  // vanish with the key.
  DeleteKey(root, clsidKey);
}

}  // namespace vyro::preview
