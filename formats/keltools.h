// Support routines shared by every layer.
#pragma once

#include <string>

namespace vyro {

// Appended to the application title.
std::string PlatformSuffix();

}  // namespace vyro
