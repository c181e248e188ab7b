#include "keltools.h"

namespace vyro {

std::string PlatformSuffix() { return sizeof(void*) == 8 ? " (64bit)" : ""; }

}  // namespace vyro
