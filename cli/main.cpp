#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Command.h"
#include "keltools.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace vyro::cli {
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

vyro::TCsvOptions TakeCsvOptions(CommandArgs& args) {
  vyro::TCsvOptions o;
  CommandArgs rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--header" || a == "--no-header") {
      o.Header = a == "--header";
    } else if (a == "--delimiter" || a == "--encoding") {
      if (i + 1 >= args.size()) throw std::runtime_error(a + " needs a value");
      const std::string& v = args[++i];
      if (a == "--encoding") {
        const auto e = vyro::CsvEncodingFromName(v);
        if (!e)
          throw std::runtime_error("--encoding " + v +
                                   ": not one of utf-8, utf-16le, utf-16be, windows-1252");
        o.Encoding = *e;
      } else if (v == "," || v == ";" || v == "|" || v == "\t") {
        o.Delimiter = v[0];
      } else if (v == "tab" || v == "\\t") {
        o.Delimiter = '\t';
      } else if (v == "pipe") {
        o.Delimiter = '|';
      } else if (v == "comma") {
        o.Delimiter = ',';
      } else if (v == "semicolon") {
        o.Delimiter = ';';
      } else {
        throw std::runtime_error("--delimiter " + v + ": not one of , ; | tab");
      }
    } else {
      rest.push_back(a);
    }
  }
  args = std::move(rest);
  return o;
}
}  // namespace vyro::cli

namespace {
void PrintUsage(std::ostream& out) {
  out << "usage: vyro-cli COMMAND [ARGS]\n";
  for (const auto& c : vyro::cli::Registry())
    out << "  vyro-cli " << c.name << " " << c.usage << "\n";
  out << "  CSV options: " << vyro::cli::kCsvOptionsUsage << "\n";
  out << "  vyro-cli --help\n"
         "  vyro-cli --version\n";
}
}  // namespace

namespace {
int Main(const std::vector<std::string>& argv) {
  const std::size_t argc = argv.size();
  // Number and date texts follow the user's locale through the settings
  // value; the C library keeps "." so nothing else formats by accident.
  std::setlocale(LC_ALL, "");
  vyro::SetFormatSettings(vyro::FormatSettingsFromPosixLocale());
  std::setlocale(LC_NUMERIC, "C");
  if (argc < 2) {
    PrintUsage(std::cerr);
    return 2;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h") {
    PrintUsage(std::cout);
    return 0;
  }
  if (name == "--version") {
    std::cout << "vyro-cli " << VYRO_VERSION << "\n";
    return 0;
  }
  for (const auto& c : vyro::cli::Registry()) {
    if (name != c.name) continue;
    vyro::cli::CommandArgs args(argv.begin() + 2, argv.end());
    // An empty argument is most often a script's unset variable: taken for
    // no file at all, "convert \"\" OUT" would write a blank table over OUT.
    for (std::size_t i = 0; i < args.size(); ++i)
      if (args[i].empty()) {
        std::cerr << "vyro-cli " << name << ": argument " << i + 1
                  << " is empty; a file name or value is needed\n";
        return 2;
      }
    try {
      return c.run(args);
    } catch (const std::exception& e) {
      std::cout.flush();
      std::cerr << "vyro-cli " << name << ": " << e.what() << "\n";
      return 1;
    }
  }
  std::cerr << "vyro-cli: unknown command '" << name << "'\n";
  PrintUsage(std::cerr);
  return 2;
}
}  // namespace

#ifdef _WIN32
namespace {
UINT consoleCodePage = 0;
void RestoreConsoleCodePage() { SetConsoleOutputCP(consoleCodePage); }
}  // namespace

// The command line comes as UTF-16, so that any file name reaches us whole
// (the narrow one is in the ANSI code page, which cannot hold every name);
// everything inside works in UTF-8, as on Linux.
int wmain(int argc, wchar_t** wargv) {
  std::vector<std::string> argv;
  for (int i = 0; i < argc; ++i) {
    const int len = static_cast<int>(wcslen(wargv[i]));
    std::string s;
    if (len > 0) {
      const int n = WideCharToMultiByte(CP_UTF8, 0, wargv[i], len, nullptr, 0, nullptr, nullptr);
      s.resize(static_cast<std::size_t>(n));
      WideCharToMultiByte(CP_UTF8, 0, wargv[i], len, s.data(), n, nullptr, nullptr);
    }
    argv.push_back(std::move(s));
  }
  // Output is UTF-8 bytes as written: a redirected file gets exactly what
  // the Linux build writes (no CR before LF), and a console shows UTF-8.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  consoleCodePage = GetConsoleOutputCP();
  if (consoleCodePage != 0 && consoleCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
    std::atexit(RestoreConsoleCodePage);
  return Main(argv);
}
#else
int main(int argc, char** argv) { return Main(std::vector<std::string>(argv, argv + argc)); }
#endif
