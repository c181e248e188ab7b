// Stores and restores a window's placement under the keys a Windows
// placement record gives ("ShowCmd", "Flags", "PixelsPerInch", "MinMaxPos",
// "NormPos", the last two also with the desktop size appended). Other window
// systems have no minimised/maximised positions, so "MinMaxPos" holds -1s and
// "Flags" 0.
#pragma once

#include <QRect>
#include <QSettings>
#include <QString>
#include <QWidget>

namespace vyro {

struct TPlacementKeys {
  bool ShowCmd = true;       // the main window's show state
  bool FormVersion = false;  // the dialogs' stores write "FormVersion" 0
  // Restored by moving the window: the frame's rectangle rather than the
  // client area, so that a window comes back exactly where it was.
  bool PositionOnly = false;
};

// "(1920x1080)": the desktop size suffix of the placement keys.
QString DesktopSizeSuffix();

void SavePlacement(QSettings& S, const QString& Group, const QWidget& W, TPlacementKeys Keys);

struct TStoredPlacement {
  bool Valid = false;  // the stored rectangle may be applied
  int ShowCmd = 1;
  QRect Normal;
};
// Reads the stored placement; Valid only when the stored "PixelsPerInch" is
// the current one, left < right, and both the top-left corner and the point
// one pixel inside the bottom-right corner lie on a screen.
TStoredPlacement ReadPlacement(const QSettings& S, const QString& Group);

}  // namespace vyro
