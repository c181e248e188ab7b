// The ribbon strip and the grid's context menu, both made of the view's
// actions (QvActions.h): a button shows its action's caption, hint, icon and
// state, and a menu item its text and keys.
#pragma once

#include <array>

#include "QvActions.h"

class QMenu;
class QToolButton;
class QWidget;

namespace vyro {

// The buttons of the ribbon by command (null for a command not on it).
using TRibbonButtons = std::array<QToolButton*, kCommandCount>;

// The seven groups, wrapping onto a second line in a narrow window.
QWidget* BuildRibbon(QWidget* Parent, const TQvActions& Actions, TRibbonButtons& Buttons);
QMenu* BuildContextMenu(QWidget* Parent, const TQvActions& Actions);

}  // namespace vyro
