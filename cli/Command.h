// vyro-cli subcommands register themselves here, one file per command, so
// that adding a command never touches the dispatcher.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "CsvInput.h"
#include "FileSys.h"
#include "keltools.h"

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

// An input must be a file: a missing name, a folder, a FIFO, a socket or a
// device is refused with what it is, before anything opens it (a FIFO
// without a writer would hold the command forever); a file that is no table
// of ours is refused too.
inline vyro::TTableFileKind RequireInputFile(const std::string& path) {
  const std::string kind = vyro::fs::NotAFileKind(path);
  if (!kind.empty()) throw std::runtime_error(path + " is " + kind + ", not a file");
  if (!vyro::fs::Exists(path)) throw std::runtime_error("File not found: " + path);
  // A file of neither kind is named as such, not as a damaged QVD.
  return vyro::InputFileKindOf(path);
}

// The commands that read a file's own structure (its header, its stored
// bytes) have nothing to read in delimited text.
inline void RequireTableFile(const std::string& path, const char* command) {
  if (RequireInputFile(path) == vyro::TTableFileKind::Csv)
    throw std::runtime_error(path + " is delimited text, not a QVD or QVX file; vyro-cli " +
                             command + " reads the table files themselves");
}

// Takes --delimiter C, --header, --no-header and --encoding E out of args:
// how a delimited text input is read where the guess should not decide.
vyro::TCsvOptions TakeCsvOptions(CommandArgs& args);
inline constexpr const char* kCsvOptionsUsage =
    "[--delimiter ,|;|tab|pipe] [--header|--no-header] [--encoding utf-8|utf-16le|utf-16be|"
    "windows-1252]";

// A save renames its new file over the target: what is there must be a file
// someone may write, or nothing, never a FIFO or device that would turn into
// a file. Checked before the input is read, so nothing is done in vain.
inline void RequireTargetFile(const std::string& path) {
  const std::string kind = vyro::fs::NotAFileKind(path);
  if (!kind.empty()) throw std::runtime_error(path + " is " + kind + ", not a file");
  vyro::RefuseUnwritableTarget(path);
}

}  // namespace vyro::cli
