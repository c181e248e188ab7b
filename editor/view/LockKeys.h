// The keyboard's Num Lock and Caps Lock states, as the status bar shows them.
#pragma once

#include <functional>
#include <optional>

namespace vyro {

struct TLockKeys {
  bool NumLock = false;
  bool CapsLock = false;
};

// The states now; nullopt where the window system does not tell them (no X11
// display, as in the offscreen tests).
std::optional<TLockKeys> ReadLockKeys();

// Replaces the reader (a test's stand-in for the keyboard); an empty
// function restores the window system's.
void SetLockKeyReader(std::function<std::optional<TLockKeys>()> Reader);

}  // namespace vyro
