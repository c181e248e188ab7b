#include "QvRibbon.h"

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace vyro {

namespace {

// Lays the ribbon's groups out left to right and starts a new line where
// the next group would pass the right edge.
class TRibbonLayout : public QLayout {
 public:
  explicit TRibbonLayout(QWidget* Parent) : QLayout(Parent) {}
  ~TRibbonLayout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }
  void addItem(QLayoutItem* Item) override { FItems.push_back(Item); }
  int count() const override { return static_cast<int>(FItems.size()); }
  QLayoutItem* itemAt(int Index) const override {
    return Index >= 0 && Index < count() ? FItems[static_cast<std::size_t>(Index)] : nullptr;
  }
  QLayoutItem* takeAt(int Index) override {
    if (Index < 0 || Index >= count()) return nullptr;
    QLayoutItem* item = FItems[static_cast<std::size_t>(Index)];
    FItems.erase(FItems.begin() + Index);
    return item;
  }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int Width) const override { return Arrange(QRect(0, 0, Width, 0), false); }
  void setGeometry(const QRect& Rect) override {
    QLayout::setGeometry(Rect);
    Arrange(Rect, true);
  }
  QSize sizeHint() const override {
    // One line wide: the width at which nothing wraps.
    int w = 0, h = 0;
    for (QLayoutItem* item : FItems) {
      const QSize s = item->sizeHint();
      w += s.width() + (w > 0 ? kGap : 0);
      h = std::max(h, s.height());
    }
    const QMargins m = contentsMargins();
    return {w + m.left() + m.right(), h + m.top() + m.bottom()};
  }
  QSize minimumSize() const override {
    int w = 0;
    for (QLayoutItem* item : FItems) w = std::max(w, item->sizeHint().width());
    const QMargins m = contentsMargins();
    return {w + m.left() + m.right(), heightForWidth(w + m.left() + m.right())};
  }

 private:
  static constexpr int kGap = 6;
  int Arrange(const QRect& Rect, bool Place) const {
    const QRect area = Rect.marginsRemoved(contentsMargins());
    int x = area.x(), y = area.y(), lineHeight = 0;
    for (QLayoutItem* item : FItems) {
      const QSize s = item->sizeHint();
      if (x > area.x() && x + s.width() > area.right() + 1) {
        x = area.x();
        y += lineHeight + kGap / 2;
        lineHeight = 0;
      }
      if (Place) item->setGeometry(QRect(QPoint(x, y), s));
      x += s.width() + kGap;
      lineHeight = std::max(lineHeight, s.height());
    }
    return y + lineHeight - Rect.y() + contentsMargins().bottom();
  }
  std::vector<QLayoutItem*> FItems;
};

}  // namespace

QWidget* BuildRibbon(QWidget* Parent, const TQvActions& Actions, TRibbonButtons& Buttons) {
  Buttons.fill(nullptr);
  auto* strip = new QWidget(Parent);
  strip->setObjectName(QStringLiteral("Ribbon"));
  // A window narrower than the seven groups wraps the last ones onto a
  // second line, so that every command stays in sight.
  auto* stripLayout = new TRibbonLayout(strip);
  strip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  stripLayout->setContentsMargins(2, 2, 2, 0);
  // Ribbon captions a little smaller than the grid's text, as office
  // programs draw them.
  QFont small = strip->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  strip->setFont(small);
  for (const TRibbonGroup& g : RibbonGroups()) {
    auto* box = new QWidget(strip);
    box->setObjectName(QString::fromLatin1(g.Name));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* bar = new QToolBar(box);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(22, 22));
    // Buttons side by side without the toolbar's own gaps, so that all seven
    // groups fit a window 1280 pixels wide.
    bar->layout()->setSpacing(0);
    bar->layout()->setContentsMargins(0, 0, 0, 0);
    v->addWidget(bar);
    auto* label = new QLabel(QString::fromLatin1(g.Caption), box);
    label->setObjectName(QString::fromLatin1(g.Name) + QStringLiteral("Caption"));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: palette(mid);"));
    v->addWidget(label);
    for (TCmd id : g.Commands) {
      auto* b = new QToolButton(bar);
      b->setObjectName(QString::fromLatin1(CommandInfo(id).Button));
      b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
      b->setAutoRaise(true);
      b->setDefaultAction(Actions.Action(id));
      bar->addWidget(b);
      Buttons[static_cast<std::size_t>(id)] = b;
    }
    // A toolbar squeezed by the layout would hide buttons behind its
    // extension arrow; each keeps the room its buttons need.
    bar->setMinimumWidth(bar->sizeHint().width());
    stripLayout->addWidget(box);
  }
  return strip;
}

QMenu* BuildContextMenu(QWidget* Parent, const TQvActions& Actions) {
  auto* menu = new QMenu(Parent);
  menu->setObjectName(QStringLiteral("GridMenu"));
  for (const TMenuEntry& e : ContextMenuEntries()) {
    if (e.Separator)
      menu->addSeparator()->setVisible(!e.HiddenSeparator);
    else
      menu->addAction(Actions.Action(e.Id));
  }
  return menu;
}

}  // namespace vyro
