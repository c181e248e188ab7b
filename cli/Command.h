// vyro-cli subcommands register themselves here, one file per command, so
// that adding a command never touches the dispatcher.
#pragma once

#include <string>
#include <vector>

namespace vyro::cli {

using CommandArgs = std::vector<std::string>;
// Returns the process exit code; may throw std::exception, whose what() is
// printed by the dispatcher with a non-zero exit code.
using CommandFn = int (*)(const CommandArgs& args);

struct Command {
  const char* name;
  const char* usage;  // one line: arguments after the command name
  CommandFn run;
};

std::vector<Command>& Registry();

struct Registrar {
  Registrar(const char* name, const char* usage, CommandFn run) {
    Registry().push_back({name, usage, run});
  }
};

}  // namespace vyro::cli
