/*
 * Writes a window's state and rectangle into a settings group and reads them back as a placement
 * the caller may apply. Both directions use the same edge rule, where the stored right and bottom
 * lie one past the last pixel, and the same desktop size suffix. The pixels per inch are stored
 * too, so that a rectangle measured at another scale is refused.
 */
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

#include "VyroSettings.h"

namespace vyro {

namespace {

int CurrentPixelsPerInch() {
  const QScreen* s = QGuiApplication::primaryScreen();
  return s ? qRound(s->logicalDotsPerInchY()) : 96;
}

QRect ParseRect(const QString& text, bool& ok) {
  const QStringList parts = text.split(u',');
  ok = parts.size() == 4;
  int v[4] = {0, 0, 0, 0};
  for (int i = 0; ok && i < 4; ++i) v[i] = parts[i].trimmed().toInt(&ok);
  if (!ok) return {};
  // QRect's corners are inclusive, hence the -1: "10,20,110,70" becomes (10,20) to (109,69), which
  // is 100 wide and 50 high.
  return QRect(QPoint(v[0], v[1]), QPoint(v[2] - 1, v[3] - 1));
}

}  // namespace

QString DesktopSizeSuffix() {
  const QScreen* s = QGuiApplication::primaryScreen();
  // The virtual geometry spans all screens of the desktop: two of 1920x1080 side by side give
  // "(3840x1080)". Without a screen the suffix is "(0x0)".
  const QSize size = s ? s->virtualGeometry().size() : QSize(0, 0);
  return QStringLiteral("(%1x%2)").arg(size.width()).arg(size.height());
}

void SavePlacement(QSettings& S, const QString& Group, const QWidget& W, TPlacementKeys Keys) {
  const QString g = Group + u'/';
  if (Keys.FormVersion) S.setValue(g + QStringLiteral("FormVersion"), 0);
  if (Keys.ShowCmd) {
    // 1 is normal, 2 minimised and 3 maximised; a hidden application counts as minimised.
    int cmd = 1;
    if (W.isMinimized() || QGuiApplication::applicationState() == Qt::ApplicationHidden)
      cmd = 2;
    else if (W.isMaximized())
      cmd = 3;
    S.setValue(g + QStringLiteral("ShowCmd"), cmd);
  }
  S.setValue(g + QStringLiteral("Flags"), 0);
  S.setValue(g + QStringLiteral("PixelsPerInch"), CurrentPixelsPerInch());
  // The restored rectangle, whatever the window's state is now.
  // The restored rectangle whatever the window's state is now, as restoring
  // takes it: the client area.
  QRect r = W.isMaximized() || W.isMinimized() ? W.normalGeometry() : W.geometry();
  if (Keys.PositionOnly) r = W.frameGeometry();
  const QString minMax = QStringLiteral("-1,-1,-1,-1");
  const QString norm = QStringLiteral("%1,%2,%3,%4")
                           .arg(r.left())
                           .arg(r.top())
                           .arg(r.left() + r.width())
                           .arg(r.top() + r.height());
  const QString suffix = DesktopSizeSuffix();
  // Each position is written twice: the suffixed key remembers it for this desktop size, the plain
  // one holds the latest for any size and is ReadPlacement's fallback.
  for (const QString& key : {QStringLiteral("MinMaxPos"), QStringLiteral("MinMaxPos") + suffix})
    S.setValue(g + key, minMax);
  for (const QString& key : {QStringLiteral("NormPos"), QStringLiteral("NormPos") + suffix})
    S.setValue(g + key, norm);
}

TStoredPlacement ReadPlacement(const QSettings& S, const QString& Group) {
  TStoredPlacement p;
  const QString g = Group + u'/';
  p.ShowCmd = ReadInt(S, g + QStringLiteral("ShowCmd"), 1);
  // A missing value reads as -1 and never matches. ShowCmd is already filled in, so the early
  // returns still deliver it with Valid false.
  if (ReadInt(S, g + QStringLiteral("PixelsPerInch"), -1) != CurrentPixelsPerInch()) return p;
  QString key = g + QStringLiteral("NormPos") + DesktopSizeSuffix();
  if (!S.contains(key)) key = g + QStringLiteral("NormPos");
  bool ok = false;
  const QRect r = ParseRect(S.value(key).toString(), ok);
  // An empty width fails here as well: a stored left and right of 10 give an inclusive right of 9.
  if (!ok || r.left() > r.right()) return p;
  if (!QGuiApplication::screenAt(r.topLeft()) || !QGuiApplication::screenAt(r.bottomRight()))
    return p;
  p.Normal = r;
  p.Valid = true;
  return p;
}

}  // namespace vyro
