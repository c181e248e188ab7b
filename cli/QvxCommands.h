// The QVX side of the vyro-cli commands that take either file format; the
// shared command files hand a file that TableFileKindOf calls QVX to these.
#pragma once

#include "Command.h"

namespace vyro::cli {

// header [--xml] FILE.qvx
int QvxHeaderCommand(const CommandArgs& args);
// cat FILE.qvx [--from N] [--limit N]
int QvxCatCommand(const CommandArgs& args);
// copy IN.qvx OUT.qvx
int QvxCopyCommand(const CommandArgs& args);

// True when the first file named in `args` (after options and their
// values) is a QVX file by TableFileKindOf, the rule the document follows.
bool NamesQvxFile(const CommandArgs& args);

}  // namespace vyro::cli
