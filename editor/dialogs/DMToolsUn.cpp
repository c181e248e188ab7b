#include "DMToolsUn.h"

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QStandardPaths>
#include <QStyleFactory>

namespace vyro {

namespace {

TdmTools* gInstance = nullptr;

struct TStyleColors {
  QColor Window, Base, Text, Accent;
};

// One palette per style number; the families share their looks.
TStyleColors ColorsFor(int n) {
  const QColor white(255, 255, 255), black(0, 0, 0);
  switch (n) {
    case 0:
    case 12:
      return {QColor(213, 228, 242), white, black, QColor(43, 87, 154)};  // blue
    case 1:
    case 13:
      return {QColor(233, 236, 241), white, black, QColor(102, 116, 140)};  // silver
    case 2:
      return {QColor(232, 237, 216), white, black, QColor(118, 137, 72)};  // olive
    case 3:
      return {QColor(236, 233, 216), white, black, QColor(10, 36, 106)};  // classic
    case 4:
      return {QColor(191, 219, 255), white, black, QColor(21, 66, 139)};  // luna
    case 5:
    case 15:
    case 23:
      return {QColor(60, 60, 60), QColor(45, 45, 45), QColor(240, 240, 240), QColor(120, 160, 220)};
    case 6:
      return {QColor(236, 233, 216), white, black, QColor(49, 106, 197)};  // XP
    case 7:
      return {QColor(240, 240, 234), white, black, QColor(193, 210, 238)};  // Whidbey
    case 8:
      return {QColor(240, 240, 240), white, black, QColor(0, 120, 215)};  // custom
    case 9:
      return {QColor(230, 240, 250), white, black, QColor(51, 153, 255)};  // Vista
    case 10:
      return {QColor(233, 239, 247), white, black, QColor(51, 153, 255)};  // Windows7
    case 11:
      return {QColor(0, 0, 0), QColor(0, 0, 0), QColor(0, 255, 0), QColor(0, 160, 0)};  // Terminal
    case 14:
      return {QColor(83, 83, 83), QColor(64, 64, 64), QColor(235, 235, 235), QColor(255, 192, 0)};
    case 16:
    case 21:
      return {white, white, black, QColor(43, 87, 154)};  // 2013/2016 white
    case 17:
      return {QColor(243, 243, 243), white, black, QColor(43, 87, 154)};
    case 18:
    case 22:
      return {QColor(212, 212, 212), white, black, QColor(43, 87, 154)};
    case 19:
      return {QColor(240, 240, 240), white, black, QColor(0, 120, 215)};  // Windows 10
    case 20:
      return {QColor(230, 230, 230), white, black, QColor(43, 87, 154)};  // Windows 8
    default:
      return {QColor(240, 240, 240), white, black, QColor(43, 87, 154)};
  }
}

}  // namespace

const QStringList& StyleNames() {
  static const QStringList names = {
      "Office 2003 Blue",   "Office 2003 Silver",    "Office 2003 Olive", "Office 2003 Classic",
      "Office 2007 Luna",   "Office 2007 Obsidian",  "Windows XP",        "Whidbey",
      "Office 2007 Silver", "Windows Vista",         "Windows7",          "Terminal",
      "Office 2010 Blue",   "Office 2010 Silver",    "Office 2010 Black", "Windows 8",
      "Office 2013 White",  "Office 2013 LightGray", "Office 2013 Gray",  "Windows 10",
      "Office 2016 White",  "Office 2016 Gray",      "Office 2016 Black"};
  return names;
}

int StyleNumberForIndex(int Index) { return Index <= 7 ? Index : Index + 1; }

TdmTools::TdmTools(QObject* Parent) : QObject(Parent) {
  if (!gInstance) gInstance = this;
  // The program's icons go by their freedesktop names: the desktop's theme first, Adwaita
  // (installed with the program's dependencies) where the desktop has none.
  // Without a desktop's platform theme Qt looks for themes only in its
  // resources; the system's icon folders are where the themes are.
  QStringList paths = QIcon::themeSearchPaths();
  for (const QString& dir :
       QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                 QStandardPaths::LocateDirectory))
    if (!paths.contains(dir)) paths << dir;
  if (paths != QIcon::themeSearchPaths()) QIcon::setThemeSearchPaths(paths);
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == u"hicolor")
    QIcon::setThemeName(QStringLiteral("Adwaita"));
  if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == u"hicolor")
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

TdmTools::~TdmTools() {
  if (gInstance == this) gInstance = nullptr;
}

TdmTools* TdmTools::Instance() { return gInstance; }

void TdmTools::SetAppStyle(int StyleNumber) {
  FAppStyle = StyleNumber;
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app->setStyle(fusion);
    const TStyleColors c = ColorsFor(StyleNumber);
    QPalette p;
    p.setColor(QPalette::Window, c.Window);
    p.setColor(QPalette::Button, c.Window);
    p.setColor(QPalette::Base, c.Base);
    p.setColor(QPalette::AlternateBase, c.Window);
    p.setColor(QPalette::WindowText, c.Text);
    p.setColor(QPalette::Text, c.Text);
    p.setColor(QPalette::ButtonText, c.Text);
    p.setColor(QPalette::ToolTipBase, c.Base);
    p.setColor(QPalette::ToolTipText, c.Text);
    p.setColor(QPalette::Highlight, c.Accent);
    p.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    // A disabled button's caption reads as disabled: halfway to the window.
    const QColor greyed((c.Text.red() + c.Window.red()) / 2,
                        (c.Text.green() + c.Window.green()) / 2,
                        (c.Text.blue() + c.Window.blue()) / 2);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      p.setColor(QPalette::Disabled, role, greyed);
    app->setPalette(p);
  }
  emit StyleChanged(StyleNumber);
}

QColor TdmTools::PanelColor() const { return ColorsFor(FAppStyle).Window.darker(105); }

QColor TdmTools::AccentColor() const { return ColorsFor(FAppStyle).Accent; }

QString TdmTools::PanelStyle() const {
  const TStyleColors c = ColorsFor(FAppStyle);
  return QStringLiteral("background-color: %1; color: %2;")
      .arg(c.Window.darker(108).name(), c.Text.name());
}

}  // namespace vyro
