/*
 * Keeps the application's current style number and turns it into colours, the Qt palette and a
 * panel style sheet. A number is looked up in one table of looks, which also supplies the list of
 * names, so names and colours share one order. SetAppStyle stores the number, repaints the
 * application and then emits StyleChanged; the colour getters work from the stored number on each
 * call. Creating the module also sets up the icon themes.
 */
#include "DMToolsUn.h"

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QStandardPaths>
#include <QStyleFactory>
#include <iterator>

namespace vyro {

namespace {

// The first module made, not owned here; its destructor clears the pointer.
TdmTools* gInstance = nullptr;

// Window also serves buttons and alternate rows, Base the input areas and tooltips, and Accent the
// selection.
struct TStyleColors {
  QColor Window, Base, Text, Accent;
};

struct TStyleLook {
  const char* Name;
  TStyleColors Colors;
};

// Defined ahead of the table, which copies them while it is being initialized.
const QColor kWhite(255, 255, 255), kBlack(0, 0, 0);

// The styles in the order of the Options dialog's list, each with its own look, so that a
// name can never show another's colours. The families share their looks.
const TStyleLook kStyleLooks[] = {
    {"Office 2003 Blue", {QColor(213, 228, 242), kWhite, kBlack, QColor(43, 87, 154)}},
    {"Office 2003 Silver", {QColor(233, 236, 241), kWhite, kBlack, QColor(102, 116, 140)}},
    {"Office 2003 Olive", {QColor(232, 237, 216), kWhite, kBlack, QColor(118, 137, 72)}},
    {"Office 2003 Classic", {QColor(236, 233, 216), kWhite, kBlack, QColor(10, 36, 106)}},
    {"Office 2007 Luna", {QColor(191, 219, 255), kWhite, kBlack, QColor(21, 66, 139)}},
    {"Office 2007 Obsidian",
     {QColor(60, 60, 60), QColor(45, 45, 45), QColor(240, 240, 240), QColor(120, 160, 220)}},
    {"Windows XP", {QColor(236, 233, 216), kWhite, kBlack, QColor(49, 106, 197)}},
    {"Whidbey", {QColor(240, 240, 234), kWhite, kBlack, QColor(193, 210, 238)}},
    {"Office 2007 Silver", {QColor(233, 236, 241), kWhite, kBlack, QColor(102, 116, 140)}},
    {"Windows Vista", {QColor(230, 240, 250), kWhite, kBlack, QColor(51, 153, 255)}},
    {"Windows7", {QColor(233, 239, 247), kWhite, kBlack, QColor(51, 153, 255)}},
    {"Terminal", {kBlack, kBlack, QColor(0, 255, 0), QColor(0, 160, 0)}},
    {"Office 2010 Blue", {QColor(213, 228, 242), kWhite, kBlack, QColor(43, 87, 154)}},
    {"Office 2010 Silver", {QColor(233, 236, 241), kWhite, kBlack, QColor(102, 116, 140)}},
    {"Office 2010 Black",
     {QColor(83, 83, 83), QColor(64, 64, 64), QColor(235, 235, 235), QColor(255, 192, 0)}},
    {"Windows 8", {QColor(230, 230, 230), kWhite, kBlack, QColor(43, 87, 154)}},
    {"Office 2013 White", {kWhite, kWhite, kBlack, QColor(43, 87, 154)}},
    {"Office 2013 LightGray", {QColor(243, 243, 243), kWhite, kBlack, QColor(43, 87, 154)}},
    {"Office 2013 Gray", {QColor(212, 212, 212), kWhite, kBlack, QColor(43, 87, 154)}},
    {"Windows 10", {QColor(240, 240, 240), kWhite, kBlack, QColor(0, 120, 215)}},
    {"Office 2016 White", {kWhite, kWhite, kBlack, QColor(43, 87, 154)}},
    {"Office 2016 Gray", {QColor(212, 212, 212), kWhite, kBlack, QColor(43, 87, 154)}},
    {"Office 2016 Black",
     {QColor(60, 60, 60), QColor(45, 45, 45), QColor(240, 240, 240), QColor(120, 160, 220)}},
};
// The style number without a table row. Numbers below it equal their row; those above it are one
// higher.
constexpr int kCustomStyle = 8;

// Style numbers skip the custom style, which the list does not offer: a number is not a
// list index from "Office 2007 Silver" on.
TStyleColors ColorsFor(int StyleNumber) {
  const int count = static_cast<int>(std::size(kStyleLooks));
  // Number 7 is row 7 (Whidbey), 9 is row 8 (Office 2007 Silver) and 23 is row 22, the last.
  // Number 8, negative numbers and those from 24 on get the neutral light look below, which also
  // covers the initial -1.
  const int index = StyleNumber < kCustomStyle ? StyleNumber : StyleNumber - 1;
  if (StyleNumber == kCustomStyle || index < 0 || index >= count)
    return {QColor(240, 240, 240), kWhite, kBlack, QColor(0, 120, 215)};
  return kStyleLooks[index].Colors;
}

}  // namespace

// Built from the table on the first call and kept for the life of the process, so the reference
// stays valid.
const QStringList& StyleNames() {
  static const QStringList names = [] {
    QStringList n;
    for (const TStyleLook& look : kStyleLooks) n << QString::fromLatin1(look.Name);
    return n;
  }();
  return names;
}

// The reverse of the step in ColorsFor: index 7 stays 7, 8 becomes 9 and 22 becomes 23. The index
// is not checked against the list's length.
int StyleNumberForIndex(int Index) { return Index < kCustomStyle ? Index : Index + 1; }

TdmTools::TdmTools(QObject* Parent) : QObject(Parent) {
  // A second module does not replace the first as the shared instance.
  if (!gInstance) gInstance = this;
  // The program's icons go by their freedesktop names: the desktop's theme first, Adwaita
  // (installed with the program's dependencies) where the desktop has none.
  // Without a desktop's platform theme Qt looks for themes only in its
  // resources; the system's icon folders are where the themes are.
  QStringList paths = QIcon::themeSearchPaths();
  // Added after the paths Qt already has, so those are searched first, and duplicates are left
  // out.
  for (const QString& dir :
       QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                 QStandardPaths::LocateDirectory))
    if (!paths.contains(dir)) paths << dir;
  if (paths != QIcon::themeSearchPaths()) QIcon::setThemeSearchPaths(paths);
  // The name hicolor is treated like no theme at all, since it is the bare fallback of the icon
  // theme standard.
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == u"hicolor")
    QIcon::setThemeName(QStringLiteral("Adwaita"));
  if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == u"hicolor")
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

// Only the registered module clears the pointer; destroying a later one leaves the first in place.
TdmTools::~TdmTools() {
  if (gInstance == this) gInstance = nullptr;
}

TdmTools* TdmTools::Instance() { return gInstance; }

void TdmTools::SetAppStyle(int StyleNumber) {
  // Stored before the signal goes out, so a slot that asks for PanelColor or PanelStyle gets the
  // new colours.
  FAppStyle = StyleNumber;
  // Without a QApplication there is nothing to paint, but the number is still kept and announced.
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    // The application takes ownership of the style object, so it is not deleted here.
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
    // This must follow the plain setColor calls, which set a role for all colour groups and would
    // overwrite the grey. Black text on a 240 grey window gives 120.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      p.setColor(QPalette::Disabled, role, greyed);
    app->setPalette(p);
  }
  // Sent on every call, even when the number has not changed.
  emit StyleChanged(StyleNumber);
}

QColor TdmTools::PanelColor() const { return ColorsFor(FAppStyle).Window.darker(105); }

QColor TdmTools::AccentColor() const { return ColorsFor(FAppStyle).Accent; }

// The panel is a little darker than PanelColor, 108 against 105, and carries the style's text
// colour so that dark styles stay readable.
QString TdmTools::PanelStyle() const {
  const TStyleColors c = ColorsFor(FAppStyle);
  return QStringLiteral("background-color: %1; color: %2;")
      .arg(c.Window.darker(108).name(), c.Text.name());
}

}  // namespace vyro
