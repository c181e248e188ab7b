/*
 * Reads the Num Lock and Caps Lock indicators from the X server, unless a replacement reader is
 * set: then that function answers and X11 is not asked.
 */
#include "LockKeys.h"

#include <QGuiApplication>

#include <utility>

// Last: Xlib's macros (None, Bool, KeyPress, ...) would break Qt's headers.
#include <X11/XKBlib.h>

namespace vyro {

namespace {

std::function<std::optional<TLockKeys>()>& Reader() {
  static std::function<std::optional<TLockKeys>()> reader;
  return reader;
}

std::optional<TLockKeys> ReadFromX11() {
  auto* app = qGuiApp;
  if (!app) return std::nullopt;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  Display* display = x11 ? x11->display() : nullptr;
  if (!display) return std::nullopt;
  // The indicators by name: their numbers differ between keyboard maps.
  static Display* atomsOf = nullptr;
  static Atom numAtom = 0, capsAtom = 0;
  // Atom numbers come from the X server, so they are looked up again when the display pointer
  // changes; later reads on the same display skip that round trip.
  if (atomsOf != display) {
    numAtom = XInternAtom(display, "Num Lock", False);
    capsAtom = XInternAtom(display, "Caps Lock", False);
    atomsOf = display;
  }
  // A keyboard map without the named indicator makes the call return False, which reads as off.
  const auto indicator = [display](Atom Name) {
    int on = 0;
    return XkbGetNamedIndicator(display, Name, nullptr, &on, nullptr, nullptr) && on;
  };
  return TLockKeys{indicator(numAtom), indicator(capsAtom)};
}

}  // namespace

std::optional<TLockKeys> ReadLockKeys() { return Reader() ? Reader()() : ReadFromX11(); }

void SetLockKeyReader(std::function<std::optional<TLockKeys>()> R) { Reader() = std::move(R); }

}  // namespace vyro
