// Drives VYROPreviewHandler.dll as the shell's preview host does, under Wine
// or Windows: registration with regsvr32 and reg, the factory, every
// interface method, the grid the preview shows, and its error paths. Ends
// with "N passed, N failed"; the exit code is 0 only when nothing failed.
//
//   PreviewHost --dll DLL --work DIR [--testdata DIR] [--expected DIR] [--quick 1]
//   PreviewHost --dll DLL --show FILE [--seconds N]   (a window for a screenshot)
//
// --expected holds NAME.txt per sample file: what `vyro-cli cat --limit 1000`
// printed for it.
#include <windows.h>

#include <commctrl.h>
#include <ocidl.h>
#include <olectl.h>
#include <propsys.h>
#include <shobjidl.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Fixtures.h"

namespace {

// ---------------------------------------------------------------- checks

int gPassed = 0, gFailed = 0;
// Set by Group() and printed in brackets by Check and Skip, so a bare FAIL line still tells which
// group it came from.
std::string gGroup;

// A pass is only counted; a failure is printed and flushed at once, so the line is already out if
// a later call into the DLL brings the process down. It returns void, which lets a test write
// `return Check(false, ...)` to record a failure and leave in one step.
void Check(bool ok, const std::string& what) {
  if (ok) {
    ++gPassed;
  } else {
    ++gFailed;
    std::printf("FAIL [%s] %s\n", gGroup.c_str(), what.c_str());
    std::fflush(stdout);
  }
}

// Taken during static initialization, before wmain runs. Group subtracts it as an unsigned value,
// so the elapsed time stays right even if the tick counter wraps once in between.
DWORD gStart = GetTickCount();

void Group(const char* name) {
  gGroup = name;
  std::printf("-- %s (%lu s)\n", name,
              static_cast<unsigned long>((GetTickCount() - gStart) / 1000));
  std::fflush(stdout);
}

// Touches neither counter: a run in which groups were skipped can still end with exit code 0, and
// only the SKIP lines show that less was tested.
void Skip(const std::string& why) {
  std::printf("SKIP [%s] %s\n", gGroup.c_str(), why.c_str());
  std::fflush(stdout);
}

// HRESULT is signed, so it is cast before printing; E_FAIL comes out as 0x80004005. The longest
// result is 10 characters plus the terminator, which fits the 16-byte buffer.
std::string Hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
  return buf;
}

// Compares the exact code instead of using SUCCEEDED, because S_FALSE also counts as success and
// several tests, such as those of DllCanUnloadNow, depend on telling it from S_OK.
void CheckHr(HRESULT got, HRESULT want, const std::string& what) {
  Check(got == want, what + ": got " + Hex(got) + ", want " + Hex(want));
}

// Both values must deduce the same T, which is why callers write 1UL against a ULONG or cast to
// int. T must also print to a narrow stream, so wide strings are passed through Utf8 first.
template <class T>
void CheckEq(const T& got, const T& want, const std::string& what) {
  std::ostringstream s;
  s << what << ": got '" << got << "', want '" << want << "'";
  Check(got == want, s.str());
}

// ---------------------------------------------------------------- text

std::wstring Wide(const std::string& s) {
  // The API treats a length of 0 as an error, so empty text is answered here.
  if (s.empty()) return {};
  // The first call only measures. Because the length is given explicitly, no terminator is counted
  // and the string ends up exactly as long as the text: the two UTF-8 bytes of an e with an acute
  // accent give n = 1.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  // Measures first and converts second, like Wide. For CP_UTF8 the last two arguments, the default
  // character and its flag, must be null or the call fails.
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

// As vyro-cli cat writes a text, so that each record is one line.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      // The backslash itself has to be doubled, otherwise a text holding a backslash and a 't'
      // would look the same as one holding a tab. Each source character is visited once, so the
      // backslashes added here are not escaped again. Bytes of multi-byte UTF-8 characters are
      // 0x80 or above and fall through to the default.
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// The separator is a raw tab while a tab inside a cell becomes a backslash and a 't', so cell
// borders stay unambiguous: {"a", "b<tab>c"} gives one real tab, after the a. An empty list gives
// an empty line.
std::string Join(const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) line.push_back('\t');
    line += Escape(cells[i]);
  }
  return line;
}

// Unix paths given on the command line reach the files through Wine's Z: drive.
std::wstring WinPath(const std::wstring& p) {
  // Only a leading '/' marks a Unix path; drive paths and relative paths pass through unchanged.
  // "/tmp/a.qvd" becomes "Z:\tmp\a.qvd".
  if (p.empty() || p[0] != L'/') return p;
  std::wstring w = L"Z:" + p;
  for (auto& c : w)
    if (c == L'/') c = L'\\';
  return w;
}

std::wstring Dir(const std::wstring& p, const std::wstring& name) { return p + L"\\" + name; }

// CREATE_ALWAYS empties a file left by an earlier run, so fixtures can be rewritten under the same
// name. The result is true only if the whole string was written; an empty string makes an empty
// file and counts as success.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
  return ok && written == bytes.size();
}

// Sizes the buffer from the file and reads it in one call. If the file cannot be opened, `out`
// keeps its old content.
bool ReadFileBytes(const std::wstring& path, std::string& out) {
  HANDLE h =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  GetFileSizeEx(h, &size);
  out.assign(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  // An empty file needs no read: `got` stays 0, equals the size, and the result is true with an
  // empty string.
  BOOL ok = out.empty() || ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &got, nullptr);
  CloseHandle(h);
  return ok && got == out.size();
}

// Gives bare names without the directory, in the order the file system delivers them. The entries
// "." and ".." are directories and drop out by the attribute test. A missing directory gives an
// empty list, not an error.
std::vector<std::wstring> ListFiles(const std::wstring& dir) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return names;
}

// ---------------------------------------------------------------- the library

const CLSID kClsid = {0xaa8f5ceb, 0x0891, 0x4249, {0x8b, 0xc4, 0x19, 0x72, 0xc2, 0x4d, 0x3a, 0x15}};
// The text form of kClsid. The binary form goes to the factory and CoCreateInstance, this one into
// registry paths, so the two must be changed together.
const wchar_t kClsidText[] = L"{AA8F5CEB-0891-4249-8BC4-1972C24D3A15}";
const wchar_t kProgID[] = L"VYROPreviewHandler.VYRO.PreviewHandler";
// The interface ID of IPreviewHandler. The shell looks for a subkey of this name under an
// extension's shellex key to find its preview handler.
const wchar_t kIID[] = L"{8895B1C6-B41F-4C1C-A562-0D564250836F}";
const wchar_t kDescription[] = L"QVD and QVX PreviewHandler";
const wchar_t kHandlersKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PreviewHandlers";

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using NoArgFn = HRESULT(STDAPICALLTYPE*)();
using InstallFn = HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR);

// The pointers stay null for an export that is not found; wmain tests all five before it runs the
// groups that call through them. The module is not freed, so the pointers remain valid until the
// process ends.
struct Library {
  HMODULE module = nullptr;
  GetClassObjectFn GetClassObject = nullptr;
  NoArgFn CanUnloadNow = nullptr, RegisterServer = nullptr, UnregisterServer = nullptr;
  InstallFn Install = nullptr;
};

// Looks the export up by its plain name, so a 32-bit DLL that exported only a decorated stdcall
// name would give null here. The detour through void* keeps compilers from warning about a cast
// between unrelated function types.
template <class F>
F Proc(HMODULE m, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

// Set from the command line after WinPath. An empty gTestData or gExpected makes TestSamples skip
// itself, and an empty gTestData also leaves out the damaged sample in TestErrors.
std::wstring gDll, gWork, gTestData, gExpected;
// Under a slow emulator: the same groups, with fewer files to read back, and
// the library's entry points called in-process where the shell would start
// regsvr32 or reg (Wine's 32-bit child processes do not start reliably
// under user-mode emulation).
bool gQuick = false;
// The parent window handed to SetWindow. wmain creates it before it loads the DLL and destroys it
// after the last group.
HWND gHost = nullptr;

// ---------------------------------------------------------------- a site

class Site : public IPreviewHandlerFrame {
 public:
  // With offersFrame false the object refuses IPreviewHandlerFrame although it implements it,
  // which gives the tests a site that is no frame from the same class.
  explicit Site(bool offersFrame) : FOffersFrame(offersFrame) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) ||
        (FOffersFrame && IsEqualIID(riid, IID_IPreviewHandlerFrame))) {
      *ppv = static_cast<IPreviewHandlerFrame*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++Refs; }
  // Only counts and does not delete, because the tests keep their sites on the stack. A site must
  // therefore be taken back with SetSite(nullptr) before it goes out of scope.
  STDMETHODIMP_(ULONG) Release() override { return --Refs; }
  STDMETHODIMP GetWindowContext(PREVIEWHANDLERFRAMEINFO*) override { return E_NOTIMPL; }
  // Returning S_OK, where the handler answers S_FALSE without a frame, lets a test see from the
  // result that the call came through here; the counter confirms it.
  STDMETHODIMP TranslateAccelerator(MSG*) override {
    ++Translated;
    return S_OK;
  }
  // Starts at 1 for the test's own reference, so a value of 1 later means the handler has given
  // back all of its references.
  ULONG Refs = 1;
  int Translated = 0;

 private:
  bool FOffersFrame;
};

// ---------------------------------------------------------------- the grid

HWND FindChildOfClass(HWND parent, const wchar_t* cls) {
  // FindWindowExW looks at direct children only, so the loop below goes down into each child in
  // turn. A match at the current level wins over a deeper one.
  HWND w = FindWindowExW(parent, nullptr, cls, nullptr);
  if (w) return w;
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if ((w = FindChildOfClass(c, cls))) return w;
  return nullptr;
}

// Reaches the list view from outside, through the container window that IOleWindow reports. Null
// means there is no container yet or no list view in it. DoPreview builds a new view, so callers
// must ask again after it instead of keeping the old handle.
HWND GridOf(IPreviewHandler* ph) {
  IOleWindow* ow = nullptr;
  HWND container = nullptr;
  if (SUCCEEDED(ph->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&ow)))) {
    ow->GetWindow(&container);
    ow->Release();
  }
  return container ? FindChildOfClass(container, WC_LISTVIEWW) : nullptr;
}

// Includes column 0 with the record numbers: a table of three fields gives 4.
int ColumnCount(HWND grid) { return Header_GetItemCount(ListView_GetHeader(grid)); }

// The buffer is zeroed, so a column that cannot be read gives an empty string. A caption beyond
// 4095 characters would be cut.
std::string HeaderText(HWND grid, int col) {
  wchar_t buf[4096] = {};
  LVCOLUMNW c{};
  c.mask = LVCF_TEXT;
  c.pszText = buf;
  c.cchTextMax = 4096;
  ListView_GetColumn(grid, col, &c);
  return Utf8(buf);
}

// The grid is a virtual list, so asking for a text makes it fetch that text from its owner at this
// moment; the result is what would be painted. The 65536-character buffer lives on the heap, not
// on the stack.
std::string CellText(HWND grid, int item, int col) {
  std::vector<wchar_t> buf(65536);
  ListView_GetItemText(grid, item, col, buf.data(), static_cast<int>(buf.size()));
  return Utf8(buf.data());
}

// Starts at column 1, since column 0 holds the record number, which vyro-cli does not print and
// CompareWithExpected checks separately.
std::vector<std::string> RowTexts(HWND grid, int item, int cols) {
  std::vector<std::string> r;
  for (int c = 1; c < cols; ++c) r.push_back(CellText(grid, item, c));
  return r;
}

// What the grid shows, as vyro-cli cat prints it: names, then the records.
std::vector<std::string> GridLines(HWND grid) {
  std::vector<std::string> lines;
  int cols = ColumnCount(grid);
  std::vector<std::string> names;
  for (int c = 1; c < cols; ++c) names.push_back(HeaderText(grid, c));
  lines.push_back(Join(names));
  int items = ListView_GetItemCount(grid);
  for (int i = 0; i < items; ++i) lines.push_back(Join(RowTexts(grid, i, cols)));
  return lines;
}

// Measures in pixels with the grid's own cell font and adds no padding. The old font goes back
// into the device context before it is released, as GDI requires.
int TextWidth(HWND grid, const std::string& text) {
  HDC dc = GetDC(grid);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(grid, WM_GETFONT, 0, 0)));
  std::wstring w = Wide(text);
  SIZE sz{};
  GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &sz);
  SelectObject(dc, old);
  ReleaseDC(grid, dc);
  return sz.cx;
}

// ---------------------------------------------------------------- one preview

struct Preview {
  // Borrowed: Show stores the pointer without AddRef, so the caller of Show still owns the object
  // and releases it.
  IPreviewHandler* ph = nullptr;
  HWND grid = nullptr;
  // The result of DoPreview alone. The results of the calls before it are not kept; TestInterfaces
  // and TestShell check those.
  HRESULT hr = E_FAIL;
};

// 600 by 400 pixels, set off from the host's corner so that a container placed at 0,0 would be
// noticed. Not const, because ShowForScreenshot replaces it with the whole client area.
RECT kRect{10, 20, 610, 420};

// Initialize, SetSite, SetWindow, SetRect, DoPreview, as the shell does.
Preview Show(IPreviewHandler* ph, const std::wstring& path) {
  Preview p;
  p.ph = ph;
  IInitializeWithFile* init = nullptr;
  if (SUCCEEDED(ph->QueryInterface(IID_IInitializeWithFile, reinterpret_cast<void**>(&init)))) {
    init->Initialize(path.c_str(), STGM_READ);
    init->Release();
  }
  // Show may be called again on the same handler without an Unload in between; TestRecordLimits
  // and TestErrors use one object for a whole series of files that way.
  ph->SetWindow(gHost, &kRect);
  ph->SetRect(&kRect);
  p.hr = ph->DoPreview();
  p.grid = GridOf(ph);
  return p;
}

// Goes through the DLL's exported factory instead of CoCreateInstance, so these tests need no
// registration. The caller gets one reference and must release it, or null if either step failed.
// The object does not depend on the factory reference released here.
IPreviewHandler* CreateDirect(const Library& lib) {
  IClassFactory* f = nullptr;
  IPreviewHandler* ph = nullptr;
  if (SUCCEEDED(lib.GetClassObject(kClsid, IID_IClassFactory, reinterpret_cast<void**>(&f)))) {
    f->CreateInstance(nullptr, IID_IPreviewHandler, reinterpret_cast<void**>(&ph));
    f->Release();
  }
  return ph;
}

// Splits at line feeds and appends to `lines`. A final line feed adds no extra line, but a blank
// line in the middle is kept: "a\n\nb\n" gives "a", "" and "b", as a record of one empty text
// prints as a blank line. False means only that the file could not be read.
bool LoadExpected(const std::wstring& file, std::vector<std::string>& lines) {
  std::string bytes;
  if (!ReadFileBytes(file, bytes)) return false;
  std::string line;
  for (char c : bytes) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return true;
}

// The grid against vyro-cli's lines: names, cells and record numbers.
void CompareWithExpected(HWND grid, const std::vector<std::string>& expected,
                         const std::string& name) {
  if (!grid) {
    Check(false, name + ": no grid");
    return;
  }
  // Both sides are escaped lines with the header first, so index 0 compares the field names and
  // index i compares record i.
  std::vector<std::string> got = GridLines(grid);
  CheckEq(got.size(), expected.size(), name + ": header plus record lines");
  // Compares only the lines both sides have; a difference in length was already reported by the
  // size check above.
  std::size_t n = std::min(got.size(), expected.size());
  int mismatches = 0;
  // Stops after three differing lines, so that a shifted table does not flood the output with a
  // thousand failures.
  for (std::size_t i = 0; i < n && mismatches < 3; ++i)
    if (got[i] != expected[i]) {
      ++mismatches;
      Check(false, name + ": line " + std::to_string(i) + " got '" + got[i] + "' want '" +
                       expected[i] + "'");
    }
  // All matching lines together count as one pass, so the totals do not grow with the number of
  // records.
  if (!mismatches) Check(true, name);
  int items = ListView_GetItemCount(grid);
  bool numbers = true;
  // Items count from 0 and record numbers from 1, so item 0 must show "1". The loop ends at the
  // first wrong number, and a grid without items passes.
  for (int i = 0; i < items && numbers; ++i)
    numbers = CellText(grid, i, 0) == std::to_string(i + 1);
  Check(numbers, name + ": record numbers 1.." + std::to_string(items));
}

// ---------------------------------------------------------------- processes

DWORD Run(const std::wstring& cmd) {
  // The NUL handle has to be inheritable, and CreateProcessW below is called with inheritance on;
  // without both the child could not use it as its standard streams.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE | FILE_SHARE_READ, &sa,
                           OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = nul;
  si.hStdError = nul;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line it is given, so it gets a private copy.
  std::wstring line = cmd;
  // Remains the result if the process cannot be started or runs into the time limit. The 9998
  // below is the exit code given to a killed process and is not read back. Callers test only for
  // 0.
  DWORD code = 9999;
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    // A child that hangs is killed after 120 seconds, so that it cannot stall the whole run.
    if (WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0)
      GetExitCodeProcess(pi.hProcess, &code);
    else
      TerminateProcess(pi.hProcess, 9998);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  return code;
}

// Tells the bitness of this program, not of Windows. An in-process DLL must match the program that
// loads it, so the answer holds for the library as well.
bool Is64BitHost() { return sizeof(void*) == 8; }

// In a 64-bit host `ours` selects /reg:64 and its opposite /reg:32; in a 32-bit host it is the
// other way round.
const wchar_t* ViewSwitch(bool ours) {
  // reg.exe takes the view by a switch.
  bool want64 = ours ? Is64BitHost() : !Is64BitHost();
  return want64 ? L" /reg:64" : L" /reg:32";
}

// `reg query` in our own view (ours) or the other one.
bool RegQuery(const std::wstring& key, bool ours, const std::wstring& value = L"") {
  // The key and the value name are quoted because either may contain spaces. reg.exe exits with 0
  // when it finds the entry; every other code counts as not found.
  std::wstring cmd = L"reg.exe query \"" + key + L"\"";
  if (!value.empty()) cmd += L" /v \"" + value + L"\"";
  cmd += ViewSwitch(ours);
  return Run(cmd) == 0;
}

// A null name reads the key's default value. The size passed in is in bytes, and RegGetValueW
// makes sure that a string is terminated, so the buffer can be assigned directly. A value that
// does not fit, or is no REG_SZ, gives false and leaves `out` unchanged.
bool ReadString(HKEY root, const std::wstring& key, const wchar_t* name, std::wstring& out) {
  wchar_t buf[2048];
  DWORD size = sizeof buf;
  DWORD type = 0;
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_ANY, &type, buf, &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return false;
  out = buf;
  return true;
}

// Opens the key in the process's default registry view; KeyInView below is the variant that picks
// the view itself.
bool KeyExists(HKEY root, const std::wstring& key) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

// With type, data and size all null the call only tests for the value and reads nothing.
bool ValueExists(HKEY root, const std::wstring& key, const wchar_t* name) {
  return RegGetValueW(root, key.c_str(), name, RRF_RT_ANY, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS;
}

// Used to compare paths, whose letter case Windows ignores.
std::wstring Lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(towlower(c));
  return s;
}

// ================================================================ groups

void TestExports(Library& lib) {
  Group("exports");
  Check(lib.GetClassObject && lib.CanUnloadNow && lib.RegisterServer && lib.UnregisterServer &&
            lib.Install,
        "the five entry points are exported by name");
}

// The order of the steps matters: DllCanUnloadNow reflects a count for the whole library, so each
// of its checks holds only if the objects and locks of the steps before have been released.
void TestFactory(const Library& lib) {
  Group("factory");
  const CLSID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  // A non-null start value proves something: if the result is null afterwards, the DLL must have
  // written it.
  void* p = reinterpret_cast<void*>(1);
  CheckHr(lib.GetClassObject(other, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE,
          "DllGetClassObject with another CLSID");
  Check(p == nullptr, "another CLSID gives a null result");
  p = reinterpret_cast<void*>(1);
  CheckHr(lib.GetClassObject(kClsid, IID_IPreviewHandler, &p), E_NOINTERFACE,
          "the factory is asked for an interface it lacks");
  Check(p == nullptr, "no interface gives a null result");

  IClassFactory* f = nullptr;
  CheckHr(lib.GetClassObject(kClsid, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK,
          "DllGetClassObject with the CLSID");
  if (!f) return;
  // Pins down that the unload count covers objects and locks but not references to the factory;
  // `f` is still held here.
  CheckHr(lib.CanUnloadNow(), S_OK, "a factory reference alone lets the library unload");
  // Any non-null outer object will do. IID_IUnknown is the one interface COM allows to be asked
  // for when aggregating, so the refusal can only be due to the outer object.
  Site outer(false);
  IUnknown* agg = nullptr;
  CheckHr(f->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&agg)),
          CLASS_E_NOAGGREGATION, "aggregation is refused");

  IPreviewHandler* ph = nullptr;
  CheckHr(f->CreateInstance(nullptr, IID_IPreviewHandler, reinterpret_cast<void**>(&ph)), S_OK,
          "CreateInstance");
  CheckHr(lib.CanUnloadNow(), S_FALSE, "an object alive keeps the library loaded");
  if (ph) {
    // The handler takes its input by file path only, so the stream and item initializers must be
    // refused. IClassFactory belongs to the factory and must not show up on the object.
    struct {
      const IID* iid;
      const char* name;
      HRESULT want;
    } cases[] = {
        {&IID_IUnknown, "IUnknown", S_OK},
        {&IID_IPreviewHandler, "IPreviewHandler", S_OK},
        {&IID_IPreviewHandlerVisuals, "IPreviewHandlerVisuals", S_OK},
        {&IID_IObjectWithSite, "IObjectWithSite", S_OK},
        {&IID_IOleWindow, "IOleWindow", S_OK},
        {&IID_IInitializeWithFile, "IInitializeWithFile", S_OK},
        {&IID_IInitializeWithStream, "IInitializeWithStream", E_NOINTERFACE},
        {&IID_IInitializeWithItem, "IInitializeWithItem", E_NOINTERFACE},
        {&IID_IClassFactory, "IClassFactory", E_NOINTERFACE},
    };
    // COM requires that asking for IUnknown gives the same pointer whichever interface of an
    // object is asked. Each interface in the loop is compared with this one; the reference is held
    // until after the loop.
    IUnknown* identity = nullptr;
    ph->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    for (const auto& c : cases) {
      IUnknown* itf = nullptr;
      HRESULT hr = ph->QueryInterface(*c.iid, reinterpret_cast<void**>(&itf));
      CheckHr(hr, c.want, std::string("QueryInterface ") + c.name);
      if (itf) {
        IUnknown* back = nullptr;
        itf->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back));
        Check(back == identity, std::string("one identity through ") + c.name);
        if (back) back->Release();
        itf->Release();
      } else {
        Check(hr != S_OK, std::string("a null interface only on failure: ") + c.name);
      }
    }
    if (identity) identity->Release();
    ph->Release();
  }
  // Holds only if each reference taken above was given back, since one left over would keep the
  // object alive.
  CheckHr(lib.CanUnloadNow(), S_OK, "the last object released");
  f->LockServer(TRUE);
  CheckHr(lib.CanUnloadNow(), S_FALSE, "a factory lock keeps the library loaded");
  f->LockServer(FALSE);
  CheckHr(lib.CanUnloadNow(), S_OK, "the lock released");
  f->Release();
}

void TestInterfaces(const Library& lib) {
  Group("interfaces");
  IPreviewHandler* ph = CreateDirect(lib);
  if (!ph) return Check(false, "object created");
  IOleWindow* ow = nullptr;
  IObjectWithSite* ows = nullptr;
  IPreviewHandlerVisuals* vis = nullptr;
  IInitializeWithFile* init = nullptr;
  // Each of these takes a reference of its own. They are released at the end, before the final
  // ph->Release, whose result is checked to be 0.
  ph->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&ow));
  ph->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&ows));
  ph->QueryInterface(IID_IPreviewHandlerVisuals, reinterpret_cast<void**>(&vis));
  ph->QueryInterface(IID_IInitializeWithFile, reinterpret_cast<void**>(&init));
  if (!ow || !ows || !vis || !init) return Check(false, "interfaces present");

  HWND wnd = reinterpret_cast<HWND>(1);
  CheckHr(ow->GetWindow(&wnd), E_FAIL, "GetWindow before the first DoPreview");
  CheckHr(ow->ContextSensitiveHelp(TRUE), E_NOTIMPL, "ContextSensitiveHelp");
  // Non-null on purpose, so that the check after GetSite shows the handler really cleared it.
  void* site = reinterpret_cast<void*>(1);
  CheckHr(ows->GetSite(IID_IUnknown, &site), E_FAIL, "GetSite without a site");
  Check(site == nullptr, "GetSite clears its result");
  MSG msg{};
  CheckHr(ph->TranslateAccelerator(&msg), S_FALSE, "TranslateAccelerator without a site");

  // Pointers the host should never pass null are refused, not followed.
  CheckHr(ph->SetRect(nullptr), E_INVALIDARG, "SetRect(null)");
  CheckHr(ph->SetWindow(gHost, nullptr), E_INVALIDARG, "SetWindow(hwnd, null)");
  CheckHr(ph->QueryFocus(nullptr), E_INVALIDARG, "QueryFocus(null)");
  CheckHr(ow->GetWindow(nullptr), E_INVALIDARG, "GetWindow(null)");
  CheckHr(vis->SetFont(nullptr), E_INVALIDARG, "SetFont(null)");
  CheckHr(init->Initialize(nullptr, STGM_READ), E_INVALIDARG, "Initialize(null)");

  // One site without and one with a frame, to see both answers of TranslateAccelerator. Both are
  // on the stack, so SetSite(nullptr) further down has to come before this function returns.
  Site plain(false), framed(true);
  CheckHr(ows->SetSite(&plain), S_OK, "SetSite with a site that is no frame");
  CheckHr(ph->TranslateAccelerator(&msg), S_FALSE, "TranslateAccelerator, site without frame");
  IUnknown* got = nullptr;
  CheckHr(ows->GetSite(IID_IUnknown, reinterpret_cast<void**>(&got)), S_OK, "GetSite(IUnknown)");
  if (got) got->Release();
  CheckHr(ows->GetSite(IID_IPreviewHandlerFrame, reinterpret_cast<void**>(&got)), E_NOINTERFACE,
          "GetSite(IPreviewHandlerFrame) of a plain site");
  CheckHr(ows->SetSite(&framed), S_OK, "SetSite with a frame");
  // Back to the test's own reference: the handler has let go of the old site while taking the new
  // one.
  Check(plain.Refs == 1, "the previous site is released");
  CheckHr(ph->TranslateAccelerator(&msg), S_OK, "TranslateAccelerator passes to the frame");
  CheckEq(framed.Translated, 1, "the frame saw the message");
  CheckHr(ows->GetSite(IID_IPreviewHandlerFrame, reinterpret_cast<void**>(&got)), S_OK,
          "GetSite(IPreviewHandlerFrame)");
  if (got) got->Release();
  CheckHr(ows->SetSite(nullptr), S_OK, "SetSite(null)");
  // The handler may hold the site and its frame interface as two references on the same object; a
  // count of 1 shows that both are gone.
  CheckEq(framed.Refs, 1UL, "a null site releases site and frame");
  CheckHr(ows->GetSite(IID_IUnknown, &site), E_FAIL, "GetSite after a null site");
  CheckHr(ph->TranslateAccelerator(&msg), S_FALSE, "TranslateAccelerator after a null site");

  // Before SetWindow nothing can be shown, and nothing fails.
  std::wstring qvx = Dir(gWork, L"fixture-3.qvx");
  WriteFileBytes(qvx, fixtures::MakeQvx(3));
  CheckHr(init->Initialize(qvx.c_str(), STGM_READ), S_OK, "Initialize");
  CheckHr(ph->DoPreview(), S_OK, "DoPreview before SetWindow");
  CheckHr(ow->GetWindow(&wnd), E_FAIL, "no container without a window");

  CheckHr(ph->SetWindow(gHost, &kRect), S_OK, "SetWindow");
  CheckHr(ph->DoPreview(), S_OK, "DoPreview");
  HWND container = nullptr;
  CheckHr(ow->GetWindow(&container), S_OK, "GetWindow after DoPreview");
  Check(container && GetParent(container) == gHost, "the container is a child of the host window");
  RECT rc{};
  // GetWindowRect answers in screen coordinates, while SetWindow took them relative to the host's
  // client area. MapWindowPoints converts the RECT as its two corner points.
  GetWindowRect(container, &rc);
  MapWindowPoints(nullptr, gHost, reinterpret_cast<POINT*>(&rc), 2);
  Check(EqualRect(&rc, &kRect), "the container takes the host's rectangle");
  Check(!(GetWindowLongW(container, GWL_STYLE) & (WS_BORDER | WS_CAPTION)), "borderless container");
  HWND grid = GridOf(ph);
  Check(grid != nullptr, "a list view inside the container");
  if (!grid) return;
  CheckEq(ListView_GetItemCount(grid), 3, "rows of the fixture");

  // Differs from kRect in both position and size, so a container that only moved or only grew
  // would fail.
  RECT bigger{0, 0, 800, 500};
  CheckHr(ph->SetRect(&bigger), S_OK, "SetRect");
  GetWindowRect(container, &rc);
  MapWindowPoints(nullptr, gHost, reinterpret_cast<POINT*>(&rc), 2);
  Check(EqualRect(&rc, &bigger), "the container follows SetRect at once");
  RECT grc{};
  // The grid's parent is the frame between it and the container. Container, frame and grid are
  // checked in turn, which shows at which level a resize got stuck.
  GetClientRect(GetParent(grid), &grc);
  Check(grc.right == 800 && grc.bottom == 500, "the frame fills the container");
  GetWindowRect(grid, &rc);
  Check(rc.right - rc.left == 800 && rc.bottom - rc.top == 500, "the grid fills the frame");

  // The host's colours and font leave the grid as it was.
  HFONT fontBefore = reinterpret_cast<HFONT>(SendMessageW(grid, WM_GETFONT, 0, 0));
  COLORREF bkBefore = ListView_GetBkColor(grid), textBefore = ListView_GetTextColor(grid);
  LOGFONTW lf{};
  lf.lfHeight = -30;
  lstrcpyW(lf.lfFaceName, L"Arial");
  CheckHr(vis->SetBackgroundColor(RGB(255, 0, 0)), S_OK, "SetBackgroundColor");
  CheckHr(vis->SetTextColor(RGB(0, 255, 0)), S_OK, "SetTextColor");
  CheckHr(vis->SetFont(&lf), S_OK, "SetFont");
  Check(reinterpret_cast<HFONT>(SendMessageW(grid, WM_GETFONT, 0, 0)) == fontBefore &&
            ListView_GetBkColor(grid) == bkBefore && ListView_GetTextColor(grid) == textBefore,
        "the grid keeps its own font and colours");

  // Tab and Shift+Tab into the pane both land on the grid, the only control.
  BYTE keys[256];
  // SetKeyboardState changes the key table of the calling thread only. It works here because the
  // handler runs on this same thread. Bit 0x80 marks a key as held down.
  GetKeyboardState(keys);
  // Each round first gives the focus back to the host, so the second one cannot pass on the focus
  // left by the first.
  for (bool shift : {false, true}) {
    ::SetFocus(gHost);
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(keys);
    CheckHr(ph->SetFocus(), S_OK, "SetFocus");
    Check(GetFocus() == grid,
          shift ? "Shift+Tab focuses the last control" : "Tab focuses the first control");
    HWND focus = nullptr;
    CheckHr(ph->QueryFocus(&focus), S_OK, "QueryFocus");
    Check(focus == grid, "QueryFocus gives the focused window");
  }
  // Shift is let go again, or later keys would still be taken as shifted.
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);

  // The grid moves between cells: the list view's focused item is the
  // current cell's row, its selected column the current cell's column.
  const auto current = [grid] {
    return std::to_string(ListView_GetNextItem(grid, -1, LVNI_FOCUSED)) + "," +
           std::to_string(SendMessageW(grid, LVM_GETSELECTEDCOLUMN, 0, 0));
  };
  // Sends the messages straight to the grid, past the message queue. No TranslateMessage is
  // involved, so a key press makes no WM_CHAR; the typing test below sends one itself. The Shift
  // state must be set before the key arrives.
  const auto key = [&](WPARAM vk, bool withShift) {
    keys[VK_SHIFT] = withShift ? 0x80 : 0;
    SetKeyboardState(keys);
    SendMessageW(grid, WM_KEYDOWN, vk, 1);
    SendMessageW(grid, WM_KEYUP, vk, 1);
  };
  const int fields = ColumnCount(grid) - 1;
  CheckEq(current(), std::string("0,1"), "the current cell starts at the first field's first row");
  key(VK_TAB, false);
  CheckEq(current(), std::string("0,2"), "Tab goes to the next field");
  // Continues from field 2. With three fields the loop sends two Tabs: from "0,2" to "0,3", then
  // over the end of the row to "1,1".
  for (int i = 2; i <= fields; ++i) key(VK_TAB, false);
  CheckEq(current(), std::string("1,1"), "Tab after the last field goes to the next row");
  key(VK_TAB, true);
  CheckEq(current(), "0," + std::to_string(fields), "Shift+Tab goes back over the row's start");
  // From the last field of row 0, Down gives the same field in row 1, and Home then goes to field
  // 1, so the expected cell proves both keys.
  key(VK_DOWN, false);
  key(VK_HOME, false);
  CheckEq(current(), std::string("1,1"), "Down and Home");
  SendMessageW(grid, WM_CHAR, 'x', 1);
  Check(!ListView_GetEditControl(grid), "typing opens no editor");
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);

  CheckHr(ph->Unload(), S_OK, "Unload");
  // Unload drops the view and the path but keeps the container. The DoPreview that follows without
  // Initialize therefore succeeds and shows no rows.
  Check(!IsWindow(grid), "Unload frees the view");
  CheckHr(ow->GetWindow(&wnd), S_OK, "the container stays after Unload");
  CheckHr(ph->DoPreview(), S_OK, "DoPreview after Unload without Initialize");
  grid = GridOf(ph);
  Check(grid && ListView_GetItemCount(grid) == 0, "an empty path shows no rows");
  init->Initialize(qvx.c_str(), STGM_READ);
  CheckHr(ph->DoPreview(), S_OK, "a new preview after Unload");
  grid = GridOf(ph);
  Check(grid && ListView_GetItemCount(grid) == 3, "the new preview shows the rows");
  // Unlike Unload, DoPreview keeps the path: a second call shows the same three rows again, in a
  // new grid, and the old window must be gone.
  CheckHr(ph->DoPreview(), S_OK, "a second DoPreview");
  HWND again = GridOf(ph);
  Check(again && !IsWindow(grid) && ListView_GetItemCount(again) == 3,
        "each DoPreview builds a fresh view of the same file");

  init->Release();
  vis->Release();
  ows->Release();
  ow->Release();
  // A result of 0 shows that neither the test nor the handler itself still holds a reference, and
  // only then can the destructor remove the windows.
  CheckEq(ph->Release(), 0UL, "the host's release is the last");
  Check(!IsWindow(container), "releasing the object destroys its windows");
  CheckHr(lib.CanUnloadNow(), S_OK, "DllCanUnloadNow after release");
}

void TestGrid(const Library& lib) {
  Group("grid");
  IPreviewHandler* ph = CreateDirect(lib);
  if (!ph) return Check(false, "object created");
  std::wstring qvd = Dir(gWork, L"fixture-12.qvd");
  // Twelve records are far below the row limit, so the column widths can be recomputed from every
  // cell.
  WriteFileBytes(qvd, fixtures::MakeQvd(12));
  Preview p = Show(ph, qvd);
  HWND grid = p.grid;
  if (!grid) {
    ph->Release();
    return Check(false, "grid shown");
  }
  LONG style = GetWindowLongW(grid, GWL_STYLE);
  // The view kind is a number within the style bits, not a flag, so it has to be masked out and
  // compared.
  Check((style & LVS_TYPEMASK) == LVS_REPORT, "report view");
  Check(style & LVS_OWNERDATA, "virtual list (LVS_OWNERDATA)");
  Check(!(style & LVS_EDITLABELS), "no label editing");
  Check(ListView_EditLabel(grid, 0) == nullptr, "an editor never opens");
  Check(ListView_GetExtendedListViewStyle(grid) & LVS_EX_HEADERDRAGDROP, "columns can be moved");
  Check(!(GetWindowLongW(ListView_GetHeader(grid), GWL_STYLE) & HDS_NOSIZING),
        "columns can be resized");

  RECT item{};
  ListView_GetItemRect(grid, 0, &item, LVIR_BOUNDS);
  CheckEq(static_cast<int>(item.bottom - item.top), 15, "row height");

  HDC dc = GetDC(nullptr);
  // Converts 8 points to pixels at the screen's resolution: at 96 dpi 8 * 96 / 72 is 10.67,
  // rounded to 11. The minus sign is GDI's way of giving the height of the characters instead of
  // the whole line.
  const int points8 = -MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72);
  ReleaseDC(nullptr, dc);
  LOGFONTW lf{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(grid, WM_GETFONT, 0, 0)), sizeof lf, &lf);
  CheckEq(Utf8(lf.lfFaceName), std::string("Courier New"), "cell font");
  CheckEq(static_cast<int>(lf.lfHeight), points8, "cell font height (8 pt)");
  HWND header = ListView_GetHeader(grid);
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(header, WM_GETFONT, 0, 0)), sizeof lf, &lf);
  CheckEq(Utf8(lf.lfFaceName), std::string("Tahoma"), "header font");
  Check(lf.lfWeight >= FW_BOLD && lf.lfHeight == points8, "header font bold, 8 pt");

  CheckEq(ColumnCount(grid), 4, "record-number column plus three fields");
  CheckEq(HeaderText(grid, 0), std::string(""), "no caption over the record numbers");
  CheckEq(ListView_GetColumnWidth(grid, 0), 40, "column 0 keeps its width");
  HDITEMW hi{};
  hi.mask = HDI_FORMAT;
  Header_GetItem(header, 0, &hi);
  Check((hi.fmt & HDF_JUSTIFYMASK) == HDF_CENTER, "column 0 centred");
  // The widest text of a column, caption included, is measured in the cell font, although the
  // caption is drawn in the header font. To this come 20 pixels and 1 more: a widest text of 100
  // pixels must give a column of 121.
  for (int c = 1; c < 4; ++c) {
    int widest = TextWidth(grid, HeaderText(grid, c));
    for (int i = 0; i < ListView_GetItemCount(grid); ++i)
      widest = std::max(widest, TextWidth(grid, CellText(grid, i, c)));
    CheckEq(ListView_GetColumnWidth(grid, c), widest + 20 + 1,
            "column " + std::to_string(c) + " fitted to its widest text");
  }
  ph->Unload();
  ph->Release();
}

void TestRecordLimits(const Library& lib) {
  Group("limits");
  IPreviewHandler* ph = CreateDirect(lib);
  if (!ph) return Check(false, "object created");
  // The mixed-case extensions check that the handler ignores letter case when it chooses the
  // reader.
  struct Case {
    const wchar_t* ext;
    bool qvd;
  } kinds[] = {{L".qvd", true}, {L".Qvd", true}, {L".qvx", false}, {L".QvX", false}};
  for (const auto& k : kinds) {
    // The second character is a small 'q' only in the lower-case extensions, so a quick run keeps
    // ".Qvd" and ".QvX".
    if (gQuick && k.ext[1] == L'q') continue;
    // No rows, one row, and the values around the limit of 1000, where the grid must go from
    // showing all records to cutting them off.
    for (int n : {0, 1, 999, 1000, 1001}) {
      if (n == 0 && !k.qvd) continue;
      // Of the sizes, a quick run keeps only the one that goes over the limit.
      if (gQuick && n != 1001) continue;
      std::wstring file = Dir(gWork, L"records-" + std::to_wstring(n) + k.ext);
      WriteFileBytes(file, k.qvd ? fixtures::MakeQvd(n) : fixtures::MakeQvx(n));
      std::string name = Utf8(file.substr(file.rfind(L'\\') + 1));
      Preview p = Show(ph, file);
      if (!p.grid) {
        Check(false, name + ": grid");
        continue;
      }
      std::vector<std::string> want{
          Join(k.qvd ? fixtures::QvdFieldNames() : fixtures::QvxFieldNames())};
      // For 1001 records only the first 1000 are expected; with the header that makes 1001 lines.
      for (int r = 1; r <= std::min(n, 1000); ++r)
        want.push_back(Join(k.qvd ? fixtures::QvdRecord(r) : fixtures::QvxRecord(r)));
      CompareWithExpected(p.grid, want, name);
    }
  }
  ph->Unload();
  ph->Release();
}

void TestErrors(const Library& lib) {
  Group("errors");
  IPreviewHandler* ph = CreateDirect(lib);
  if (!ph) return Check(false, "object created");
  // Looks at every caption but only at each 97th row: 0, 97 and so on up to 970, or 11 of 1000
  // rows. Each cell costs a message to the grid.
  auto blank = [](HWND grid) {
    int items = ListView_GetItemCount(grid), cols = ColumnCount(grid);
    for (int i = 0; i < items; i += 97)
      for (int c = 0; c < cols; ++c)
        if (!CellText(grid, i, c).empty()) return false;
    for (int c = 0; c < cols; ++c)
      if (!HeaderText(grid, c).empty()) return false;
    return true;
  };

  // A file that cannot be opened: 1000 blank rows under a blank header.
  Preview p = Show(ph, Dir(gWork, L"no such file.qvd"));
  CheckHr(p.hr, S_OK, "DoPreview of a missing file");
  Check(p.grid && ListView_GetItemCount(p.grid) == 1000 && blank(p.grid),
        "a missing file shows 1000 blank rows");

  // A foreign extension reads nothing: the header row only.
  std::wstring foreign = Dir(gWork, L"table.txt");
  WriteFileBytes(foreign, fixtures::MakeQvd(5));
  p = Show(ph, foreign);
  CheckHr(p.hr, S_OK, "DoPreview of a foreign extension");
  Check(p.grid && ListView_GetItemCount(p.grid) == 0 && ColumnCount(p.grid) == 5 && blank(p.grid),
        "a foreign extension shows only an empty header row");
  p = Show(ph, Dir(gWork, L"noextension"));
  Check(p.grid && ListView_GetItemCount(p.grid) == 0, "no extension shows no rows");

  // A read error part way: the rows read before it stay, the row count stays
  // at 1000 and the widths are not fitted.
  struct Broken {
    const wchar_t* name;
    std::string bytes;
    bool qvd;
    int complete;
  } broken[] = {
      {L"cut-index.qvd",
       fixtures::MakeQvd(50).substr(0, fixtures::QvdRecordsStart(50) + 5 * 20 + 2), true, 20},
      {L"cut-record.qvx", fixtures::MakeBrokenQvx(20), false, 20},
  };
  for (const auto& b : broken) {
    std::wstring file = Dir(gWork, b.name);
    WriteFileBytes(file, b.bytes);
    p = Show(ph, file);
    std::string name = Utf8(b.name);
    CheckHr(p.hr, S_OK, name + ": DoPreview swallows the read error");
    if (!p.grid) {
      Check(false, name + ": grid");
      continue;
    }
    // The count is that of the blank grid for 1000 rows. It is corrected and the columns are
    // fitted only when reading succeeds, so an error leaves the count at 1000 and the width at 64.
    CheckEq(ListView_GetItemCount(p.grid), 1000, name + ": row count stays");
    CheckEq(ListView_GetColumnWidth(p.grid, 1), 64, name + ": widths not fitted");
    // The QVD reader may refuse the cut table before the first record; what
    // is shown must be a prefix of the records, followed by blank rows.
    int cols = ColumnCount(p.grid);
    // Counts the rows that match, up to the first one without a record number. A row that has a
    // number but the wrong texts clears `prefix` and ends the loop.
    int shown = 0;
    bool prefix = true;
    for (int i = 0; i < 1000 && prefix; ++i) {
      std::vector<std::string> row = RowTexts(p.grid, i, cols);
      bool empty = CellText(p.grid, i, 0).empty();
      if (empty) break;
      std::vector<std::string> want =
          b.qvd ? fixtures::QvdRecord(i + 1) : fixtures::QvxRecord(i + 1);
      prefix = row == want && CellText(p.grid, i, 0) == std::to_string(i + 1);
      if (prefix) ++shown;
    }
    Check(prefix, name + ": the rows shown are the file's first records");
    // Begins with the row right after the last matching one, then takes each 37th: for 20 rows
    // shown, rows 20, 57, 94 and so on.
    for (int i = shown; i < 1000; i += 37) {
      if (!CellText(p.grid, i, 0).empty() || !CellText(p.grid, i, 1).empty()) {
        Check(false, name + ": rows after the error are blank");
        break;
      }
    }
    // The exact count is required only of the QVX; for the QVD any prefix is accepted, down to no
    // rows at all.
    if (!b.qvd) CheckEq(shown, b.complete, name + ": records before the damaged one");
  }

  // Damaged genuine file: whatever the reader makes of it, the host survives.
  if (!gTestData.empty()) {
    // If the sample is not in the test data, this part is passed over without a message.
    std::wstring damaged = Dir(Dir(gTestData, L"qvd"), L"qvd4js_damaged.qvd");
    if (GetFileAttributesW(damaged.c_str()) != INVALID_FILE_ATTRIBUTES) {
      p = Show(ph, damaged);
      CheckHr(p.hr, S_OK, "DoPreview of the damaged sample");
      Check(p.grid && ListView_GetItemCount(p.grid) <= 1000,
            "the damaged sample shows at most 1000 rows");
    }
  }
  ph->Unload();
  ph->Release();
}

// Copies a sample under a name that needs the wide-character file calls.
std::wstring CopyToUnicodePath(const std::wstring& src, const std::wstring& ext) {
  // Mixes Latin, Japanese, Greek and Cyrillic letters. The usual ANSI code pages lack some of
  // them, so a path sent through a narrow-character call would no longer lead to the file.
  std::wstring dir = Dir(gWork, L"\u00DCnic\u00F6de \u65E5\u672C \u03A9");
  // Fails when the directory is already there, which does no harm; the copy below likewise
  // overwrites the one from an earlier run.
  CreateDirectoryW(dir.c_str(), nullptr);
  std::wstring dst = Dir(dir, L"Vorschau \u00E9t\u00E9 \u0416" + ext);
  CopyFileW(src.c_str(), dst.c_str(), FALSE);
  return dst;
}

void TestSamples(const Library& lib) {
  Group("samples");
  if (gTestData.empty() || gExpected.empty()) return Skip("no --testdata/--expected given");
  IPreviewHandler* ph = CreateDirect(lib);
  if (!ph) return Check(false, "object created");
  // Index 0 stands for QVD and 1 for QVX, chosen by the last letter of `kind`. Set once a sample
  // of that kind has been shown from the non-ASCII path.
  bool unicodeDone[2] = {false, false};
  for (const wchar_t* kind : {L"qvd", L"qvx"}) {
    std::wstring dir = Dir(gTestData, kind);
    std::vector<std::wstring> files = ListFiles(dir);
    if (files.empty()) Skip("no sample files in " + Utf8(dir));
    for (const auto& f : files) {
      // A quick run leaves the directory as soon as one file of the kind has gone through both
      // paths.
      if (gQuick && unicodeDone[kind[2] == L'd' ? 0 : 1]) break;
      std::vector<std::string> expected;
      // The listing's name keeps the sample's extension: "a.qvd" belongs to "a.qvd.txt".
      if (!LoadExpected(Dir(gExpected, f + L".txt"), expected)) {
        Skip(Utf8(f) + ": vyro-cli gave no listing");
        continue;
      }
      Preview p = Show(ph, Dir(dir, f));
      CheckHr(p.hr, S_OK, Utf8(f) + ": DoPreview");
      CompareWithExpected(p.grid, expected, Utf8(f));
      int k = kind[2] == L'd' ? 0 : 1;
      // More than one line means at least one record after the header. A sample without records
      // would prove little about reading from the copied path.
      if (!unicodeDone[k] && expected.size() > 1) {
        unicodeDone[k] = true;
        std::wstring copy = CopyToUnicodePath(Dir(dir, f), L"." + std::wstring(kind));
        p = Show(ph, copy);
        CompareWithExpected(p.grid, expected, Utf8(f) + " under a non-ASCII path");
      }
    }
  }
  // Fails if either kind had no sample with a listing and at least one record, so missing test
  // data cannot pass for success once both directories were given.
  Check(unicodeDone[0] && unicodeDone[1], "a QVD and a QVX were read under a non-ASCII path");
  ph->Unload();
  ph->Release();
}

// ---------------------------------------------------------------- registration

// Our own registry view (KEY_WOW64_64KEY in a 64-bit host) or the other one.
REGSAM View(bool ours) {
  // Names a view in either case instead of relying on the process's default, so both can be
  // examined from one program.
  bool want64 = ours ? Is64BitHost() : !Is64BitHost();
  return want64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

bool KeyInView(HKEY root, const std::wstring& key, bool ours) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | View(ours), &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

// Serves both directions: with `present` true each entry must exist, with false each must be gone.
void CheckMachineRegistration(bool present, const std::string& when) {
  const std::wstring clsidKey = std::wstring(L"CLSID\\") + kClsidText;
  // What the shell reads, through reg.exe as an administrator would look...
  if (!gQuick)
    Check(RegQuery(L"HKCR\\" + clsidKey + L"\\InprocServer32", true) == present,
          when + ": reg query of the class" + (present ? " finds it" : " finds nothing"));
  if (!gQuick)
    Check(RegQuery(std::wstring(L"HKLM\\") + kHandlersKey, true, kClsidText) == present,
          when + ": reg query: PreviewHandlers lists the class" + (present ? "" : " no more"));
  // ...and every key in both registry views: the class lives in this
  // architecture's view only. (A process costs seconds under emulation.)
  const std::wstring keys[] = {
      clsidKey,
      clsidKey + L"\\InprocServer32",
      clsidKey + L"\\ProgID",
      kProgID,
      std::wstring(kProgID) + L"\\Clsid",
      std::wstring(kProgID) + L"\\shellex\\" + kIID,
      std::wstring(L".qvd\\shellex\\") + kIID,
      std::wstring(L".qvx\\shellex\\") + kIID,
  };
  // HKEY_CLASSES_ROOT shows machine-wide and per-user classes merged, so "absent" here means
  // absent from both.
  for (const auto& k : keys)
    Check(KeyInView(HKEY_CLASSES_ROOT, k, true) == present,
          when + ": HKCR\\" + Utf8(k) + (present ? " present" : " absent"));
  // Checked whatever `present` says. Windows keeps the CLSID branch once per view, and the library
  // must write only the one that matches its own architecture.
  Check(!KeyInView(HKEY_CLASSES_ROOT, clsidKey, false),
        when + ": no class in the other registry view");
  Check(ValueExists(HKEY_LOCAL_MACHINE, kHandlersKey, kClsidText) == present,
        when + ": PreviewHandlers lists the class" + (present ? "" : " no more"));
}

// `prefix` leads from `root` to the classes: empty below HKEY_CLASSES_ROOT, "Software\Classes\"
// below HKEY_CURRENT_USER. The PreviewHandlers list lies outside the classes, so it needs its own
// root.
void CheckRegistrationValues(HKEY root, const std::wstring& prefix, HKEY listRoot,
                             const std::string& when) {
  const std::wstring C = kClsidText, N = kProgID, I = kIID, D = kDescription;
  const std::wstring clsidKey = prefix + L"CLSID\\" + C;
  std::wstring v;
  struct Expect {
    std::wstring key;
    const wchar_t* name;
    std::wstring value;
  } values[] = {
      {clsidKey, nullptr, D},
      {clsidKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
      {prefix + N, nullptr, D},
      {prefix + N + L"\\Clsid", nullptr, C},
      {clsidKey + L"\\ProgID", nullptr, N},
      {clsidKey + L"\\InprocServer32", L"ProgID", N},
      {clsidKey + L"\\InprocServer32", L"VersionIndependentProgID", N},
      {prefix + L".qvd\\shellex\\" + I, nullptr, C},
      {prefix + L".qvx\\shellex\\" + I, nullptr, C},
      {prefix + N + L"\\shellex\\" + I, nullptr, C},
  };
  // A null name in the table stands for the key's default value.
  for (const auto& e : values) {
    bool ok = ReadString(root, e.key, e.name, v) && v == e.value;
    Check(ok, when + ": " + Utf8(e.key) + " " + (e.name ? Utf8(e.name) : "(default)") + " = " +
                  Utf8(e.value) + ", got " + Utf8(v));
  }
  // True for a 32-bit process on 64-bit Windows. The AppID names the surrogate process that hosts
  // the handler, and 32-bit handlers there use a different one from native handlers.
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  const wchar_t* appId =
      wow64 ? L"{534A1E02-D58F-44f0-B58B-36CBED287C7C}" : L"{6d2b5079-2f0b-48dd-ab7f-97cec514d30b}";
  Check(ReadString(root, clsidKey, L"AppID", v) && v == appId,
        when + ": AppID " + Utf8(appId) + ", got " + Utf8(v));
  DWORD dw = 0, size = sizeof dw, type = 0;
  Check(RegGetValueW(root, clsidKey.c_str(), L"DisableLowILProcessIsolation", RRF_RT_ANY, &type,
                     &dw, &size) == ERROR_SUCCESS &&
            type == REG_DWORD && dw == 1,
        when + ": DisableLowILProcessIsolation = 1 (REG_DWORD)");
  // InprocServer32 names this very file.
  std::wstring path;
  // The --dll argument may be relative while the registry must hold a full path, so it is
  // completed first; the comparison then ignores letter case.
  wchar_t full[MAX_PATH * 2];
  GetFullPathNameW(gDll.c_str(), MAX_PATH * 2, full, nullptr);
  Check(
      ReadString(root, clsidKey + L"\\InprocServer32", nullptr, path) && Lower(path) == Lower(full),
      when + ": InprocServer32 = " + Utf8(full) + ", got " + Utf8(path));
  Check(ReadString(listRoot, kHandlersKey, C.c_str(), v) && v == D,
        when + ": PreviewHandlers value");
}

// regsvr32 [/u] [/n /i:user] DLL, or the call it makes.
HRESULT Regsvr32(const Library& lib, bool install, bool user) {
  // In a quick run the exports are called directly, and their own result codes come back
  // unchanged.
  if (gQuick) {
    if (user) return lib.Install(install, L"user");
    return install ? lib.RegisterServer() : lib.UnregisterServer();
  }
  // /s suppresses the message boxes, which would wait for a click. With /n regsvr32 leaves out
  // DllRegisterServer, and /i:user makes it call DllInstall with "user". Any exit code but 0
  // becomes E_FAIL.
  std::wstring cmd = L"regsvr32.exe /s ";
  if (!install) cmd += L"/u ";
  if (user) cmd += L"/n /i:user ";
  return Run(cmd + L"\"" + gDll + L"\"") == 0 ? S_OK : E_FAIL;
}

// Registers machine-wide, uses the handler as COM finds it through the registry, and then removes
// it all. The write to HKEY_LOCAL_MACHINE needs administrator rights.
void TestShell(const Library& lib) {
  Group("shell");
  CheckHr(Regsvr32(lib, true, false), S_OK, "regsvr32 registers the library");
  CheckMachineRegistration(true, "registered");
  CheckRegistrationValues(HKEY_CLASSES_ROOT, L"", HKEY_LOCAL_MACHINE, "registered");

  IPreviewHandler* ph = nullptr;
  CheckHr(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPreviewHandler,
                           reinterpret_cast<void**>(&ph)),
          S_OK, "CoCreateInstance by the registered CLSID");
  if (ph) {
    Site site(true);
    IObjectWithSite* ows = nullptr;
    ph->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&ows));
    std::wstring qvd = Dir(gWork, L"shell-7.qvd"), qvx = Dir(gWork, L"shell-7.qvx");
    WriteFileBytes(qvd, fixtures::MakeQvd(7));
    WriteFileBytes(qvx, fixtures::MakeQvx(7));
    // One object shows both files in turn, with an Unload between them, so the second round also
    // checks that nothing of the first is left.
    for (const auto& file : {qvd, qvx}) {
      bool isQvd = file.back() == L'd';
      IInitializeWithFile* init = nullptr;
      ph->QueryInterface(IID_IInitializeWithFile, reinterpret_cast<void**>(&init));
      // Without the interface E_FAIL stands in for the result, so the check fails instead of
      // calling through a null pointer.
      CheckHr(init ? init->Initialize(file.c_str(), STGM_READ) : E_FAIL, S_OK, "Initialize");
      if (init) init->Release();
      if (ows) CheckHr(ows->SetSite(&site), S_OK, "SetSite");
      CheckHr(ph->SetWindow(gHost, &kRect), S_OK, "SetWindow");
      CheckHr(ph->SetRect(&kRect), S_OK, "SetRect");
      CheckHr(ph->DoPreview(), S_OK, "DoPreview");
      std::vector<std::string> want{
          Join(isQvd ? fixtures::QvdFieldNames() : fixtures::QvxFieldNames())};
      for (int r = 1; r <= 7; ++r)
        want.push_back(Join(isQvd ? fixtures::QvdRecord(r) : fixtures::QvxRecord(r)));
      CompareWithExpected(GridOf(ph), want,
                          Utf8(file.substr(file.rfind(L'\\') + 1)) + " through the registry");
      RECT resized{0, 0, 300, 200};
      CheckHr(ph->SetRect(&resized), S_OK, "resize");
      HWND grid = GridOf(ph);
      // Stays zero when there is no grid, which makes the size check below fail as it should.
      RECT rc{};
      if (grid) GetWindowRect(grid, &rc);
      Check(rc.right - rc.left == 300 && rc.bottom - rc.top == 200, "the grid follows the resize");
      CheckHr(ph->Unload(), S_OK, "Unload");
    }
    // The handler must give up the site before `site` goes out of scope.
    if (ows) {
      ows->SetSite(nullptr);
      ows->Release();
    }
    CheckEq(ph->Release(), 0UL, "Release");
  }
  // Asks the module already loaded under this name, so the DLL file must carry it.
  HMODULE loaded = GetModuleHandleW(L"VYROPreviewHandler.dll");
  auto canUnload = loaded ? Proc<NoArgFn>(loaded, "DllCanUnloadNow") : nullptr;
  Check(canUnload && canUnload() == S_OK, "DllCanUnloadNow after the shell's release");
  // A delay of 0 lets COM drop its hold on the DLL at once. The reference from wmain's
  // LoadLibraryW keeps the module in memory, so the pointers in `lib` can still be called below.
  CoFreeUnusedLibrariesEx(0, 0);

  CheckHr(Regsvr32(lib, false, false), S_OK, "regsvr32 /u unregisters the library");
  CheckMachineRegistration(false, "unregistered");
  // Looks for the parent keys themselves: unregistration must not leave empty ones behind.
  Check(!KeyExists(HKEY_CLASSES_ROOT, kProgID) &&
            !KeyExists(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kClsidText),
        "neither the ProgID nor the CLSID key stays");
}

void TestPerUser(const Library& lib) {
  Group("per-user");
  const std::wstring prefix = L"Software\\Classes\\";
  const std::wstring userClsid = prefix + L"CLSID\\" + kClsidText;
  // Looked up below HKEY_LOCAL_MACHINE, not HKEY_CLASSES_ROOT, because the merged view would also
  // find the per-user keys and could not tell the two registrations apart.
  const std::wstring machineClsid = std::wstring(L"Software\\Classes\\CLSID\\") + kClsidText;

  CheckHr(Regsvr32(lib, true, true), S_OK, "regsvr32 /n /i:user");
  CheckRegistrationValues(HKEY_CURRENT_USER, prefix, HKEY_CURRENT_USER, "per user");
  Check(!KeyExists(HKEY_LOCAL_MACHINE, machineClsid), "per user writes nothing machine-wide");
  CheckHr(Regsvr32(lib, false, true), S_OK, "regsvr32 /u /n /i:user");
  Check(!KeyExists(HKEY_CURRENT_USER, userClsid) &&
            !KeyExists(HKEY_CURRENT_USER, prefix + kProgID) &&
            !ValueExists(HKEY_CURRENT_USER, kHandlersKey, kClsidText),
        "per-user unregistration removes the class, ProgID and handler entry");

  // DllInstall sets the mode for its own call only; the argument ignores case.
  CheckHr(lib.Install(TRUE, L"USER"), S_OK, "DllInstall(true, \"USER\")");
  Check(KeyExists(HKEY_CURRENT_USER, userClsid + L"\\InprocServer32"),
        "DllInstall \"USER\" registers per user");
  // Comes right after a per-user DllInstall on purpose: had the library kept that mode, this call
  // would write to HKEY_CURRENT_USER again.
  CheckHr(lib.RegisterServer(), S_OK, "DllRegisterServer after it");
  Check(KeyExists(HKEY_LOCAL_MACHINE, machineClsid + L"\\InprocServer32"),
        "a later DllRegisterServer registers machine-wide again");
  CheckHr(lib.UnregisterServer(), S_OK, "DllUnregisterServer");
  Check(!KeyExists(HKEY_LOCAL_MACHINE, machineClsid), "machine-wide keys removed");
  // The two registrations are independent, so removing the machine-wide one must leave the user's
  // in place. It is removed next, so that the following step starts clean.
  Check(KeyExists(HKEY_CURRENT_USER, userClsid), "the per-user keys are another registration");
  CheckHr(lib.Install(FALSE, L"user"), S_OK, "DllInstall(false, \"user\")");
  Check(!KeyExists(HKEY_CURRENT_USER, userClsid), "DllInstall(false, \"user\") removes them");
  CheckHr(lib.Install(TRUE, L"other"), S_OK, "DllInstall(true, \"other\") registers machine-wide");
  Check(KeyExists(HKEY_LOCAL_MACHINE, machineClsid) && !KeyExists(HKEY_CURRENT_USER, userClsid),
        "any other argument means machine-wide");
  // A null argument is treated like any other text that is not "user": machine-wide.
  CheckHr(lib.Install(FALSE, nullptr), S_OK, "DllInstall(false, null)");
  Check(!KeyExists(HKEY_LOCAL_MACHINE, machineClsid), "and removes it again");
}

// ---------------------------------------------------------------- host window

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// The tests use a hidden window, since handles, sizes and focus can be checked without showing it.
// WS_CLIPCHILDREN keeps the host from painting over the preview's container.
HWND MakeHostWindow(bool visible) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = HostProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = L"VyroPreviewHostWindow";
  RegisterClassExW(&wc);
  return CreateWindowExW(0, wc.lpszClassName, L"Vyro preview host",
                         WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | (visible ? WS_VISIBLE : 0), 0, 0,
                         1000, 700, nullptr, nullptr, wc.hInstance, nullptr);
}

void Pump(DWORD ms) {
  DWORD end = GetTickCount() + ms;
  // The signed difference stays right when the tick counter wraps: with end = 5 and a current
  // value of 0xFFFFFFF0 it is 21, so the loop goes on.
  while (static_cast<LONG>(end - GetTickCount()) > 0) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    // Gives up the processor between rounds; a message waits at most about 20 ms longer for it.
    Sleep(20);
  }
}

int ShowForScreenshot(const Library& lib, const std::wstring& file, int seconds) {
  IPreviewHandler* ph = CreateDirect(lib);
  if (!ph) return 2;
  RECT rc{};
  GetClientRect(gHost, &rc);
  // Show reads kRect, so it has to be replaced before the call for the preview to fill the window.
  kRect = rc;
  Preview p = Show(ph, file);
  // -1 means that no grid was found, which sets it apart from a table without rows.
  std::printf("showing %d rows\n", p.grid ? ListView_GetItemCount(p.grid) : -1);
  std::fflush(stdout);
  // Without message handling the window would not paint, so the waiting time is spent in Pump.
  Pump(static_cast<DWORD>(seconds) * 1000);
  ph->Unload();
  ph->Release();
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring show;
  int seconds = 10;
  // Options come in pairs, which is why --quick needs a value. A last option without one is
  // ignored, and an unknown option is passed over together with its value.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::wstring k = argv[i], v = argv[i + 1];
    if (k == L"--dll")
      gDll = WinPath(v);
    else if (k == L"--work")
      gWork = WinPath(v);
    else if (k == L"--testdata")
      gTestData = WinPath(v);
    else if (k == L"--expected")
      gExpected = WinPath(v);
    else if (k == L"--show")
      show = WinPath(v);
    else if (k == L"--seconds")
      seconds = _wtoi(v.c_str());
    else if (k == L"--quick")
      gQuick = v == L"1";
  }
  // The DLL is needed in both modes; a work directory is needed only for the tests.
  if (gDll.empty() || (gWork.empty() && show.empty())) {
    std::fprintf(stderr,
                 "usage: PreviewHost --dll DLL --work DIR [--testdata DIR] [--expected DIR]\n"
                 "       PreviewHost --dll DLL --show FILE [--seconds N]\n");
    return 2;
  }
  // The shell's preview host is single-threaded apartment; so are we.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // An existing directory makes the call fail, which is fine. Only the last level is created, so
  // its parent must exist.
  if (!gWork.empty()) CreateDirectoryW(gWork.c_str(), nullptr);
  gHost = MakeHostWindow(!show.empty());

  Library lib;
  lib.module = LoadLibraryW(gDll.c_str());
  if (!lib.module) {
    // Ends with the usual totals line, so a script that reads the last line sees a failure here
    // too.
    std::printf("cannot load %s (error %lu)\n0 passed, 1 failed\n", Utf8(gDll).c_str(),
                GetLastError());
    return 1;
  }
  lib.GetClassObject = Proc<GetClassObjectFn>(lib.module, "DllGetClassObject");
  lib.CanUnloadNow = Proc<NoArgFn>(lib.module, "DllCanUnloadNow");
  lib.RegisterServer = Proc<NoArgFn>(lib.module, "DllRegisterServer");
  lib.UnregisterServer = Proc<NoArgFn>(lib.module, "DllUnregisterServer");
  lib.Install = Proc<InstallFn>(lib.module, "DllInstall");

  // Leaves before any test runs; nothing is registered in this mode.
  if (!show.empty()) return ShowForScreenshot(lib, show, seconds);

  TestExports(lib);
  // TestExports has already reported a missing export as a failure; the other groups would call
  // through the null pointer. The two groups that change the registry run last, and the ones
  // before them need no registration.
  if (lib.GetClassObject && lib.CanUnloadNow && lib.RegisterServer && lib.UnregisterServer &&
      lib.Install) {
    TestFactory(lib);
    TestInterfaces(lib);
    TestGrid(lib);
    TestRecordLimits(lib);
    TestErrors(lib);
    TestSamples(lib);
    TestShell(lib);
    TestPerUser(lib);
  }
  DestroyWindow(gHost);
  CoUninitialize();
  std::printf("%d passed, %d failed\n", gPassed, gFailed);
  return gFailed ? 1 : 0;
}
