#include <clocale>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "Command.h"
#include "keltools.h"

namespace vyro::cli {
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}
}  // namespace vyro::cli

namespace {
void PrintUsage(std::ostream& out) {
  out << "usage: vyro-cli COMMAND [ARGS]\n";
  for (const auto& c : vyro::cli::Registry())
    out << "  vyro-cli " << c.name << " " << c.usage << "\n";
  out << "  vyro-cli --help\n"
         "  vyro-cli --version\n";
}
}  // namespace

int main(int argc, char** argv) {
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
    vyro::cli::CommandArgs args(argv + 2, argv + argc);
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
