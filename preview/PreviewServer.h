// Process-wide state of the preview library's COM server: the module handle,
// the counts that decide DllCanUnloadNow, and the registration mode.
#pragma once

#include <windows.h>

#include <string>

namespace vyro::preview {

HINSTANCE ModuleInstance();
void SetModuleInstance(HINSTANCE h);

// Objects alive and IClassFactory::LockServer locks held.
void ObjectCreated();
void ObjectDestroyed();
void LockServer(bool lock);
bool CanUnload();

// Per-user registration (HKCU\Software\Classes) instead of machine-wide.
bool PerUserRegistration();
void SetPerUserRegistration(bool perUser);

// Full path of this library file.
std::wstring ModuleFileName();

std::wstring Utf8ToWide(const std::string& s);
std::string WideToUtf8(const std::wstring& s);

}  // namespace vyro::preview
