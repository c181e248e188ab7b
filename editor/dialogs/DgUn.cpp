/*
 * A base dialog with an empty client panel above a bar of OK and Cancel buttons, which handles
 * Enter and Esc itself and remembers its position. While it is shown it filters the events of the
 * whole application, from showEvent until hideEvent or destruction. The position is restored on
 * the first show and saved when the dialog finishes, under FPositionKey; with an empty key nothing
 * is read or stored.
 */
#include "DgUn.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "VyroSettings.h"
#include "WindowPlacement.h"

namespace vyro {

TDlgFrm::TDlgFrm(QWidget* Parent) : QDialog(Parent) {
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  FClient = new QWidget(this);
  FClient->setObjectName(QStringLiteral("ClientPanel"));
  // The stretch of 1 gives the client panel all height beyond the fixed button bar.
  outer->addWidget(FClient, 1);

  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("ButtonBar"));
  bar->setFixedHeight(41);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(8, 6, 8, 6);
  barLayout->addStretch(1);
  auto* right = new QWidget(bar);
  right->setFixedWidth(194);
  auto* rightLayout = new QHBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  FOKBtn = new QPushButton(tr("OK"), right);
  FOKBtn->setObjectName(QStringLiteral("OKBtn"));
  FCancelBtn = new QPushButton(tr("Cancel"), right);
  FCancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  // Enter is ours (see eventFilter), not the default button's.
  FOKBtn->setAutoDefault(false);
  FCancelBtn->setAutoDefault(false);
  rightLayout->addWidget(FOKBtn);
  rightLayout->addWidget(FCancelBtn);
  barLayout->addWidget(right);
  outer->addWidget(bar);

  connect(FOKBtn, &QPushButton::clicked, this, [this] {
    if (FOKAction) FOKAction();
    accept();
  });
  connect(FCancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  // A client area 330 high plus the 41 of the bar.
  resize(335, 330 + 41);
}

TDlgFrm::~TDlgFrm() {
  if (FFiltering) qApp->removeEventFilter(this);
  // Covers a dialog destroyed after a show that did not end through done.
  if (!FSavedSinceShow) SavePosition();
}

void TDlgFrm::showEvent(QShowEvent* Event) {
  // Only the first show restores, so a dialog hidden and shown again stays where the user left it.
  if (!FRestored) {
    FRestored = true;
    RestorePosition();
  }
  // Each show makes a new save due.
  FSavedSinceShow = false;
  // Keys reach the focused control first; watching the application lets the
  // dialog see Enter and Esc before any of its controls does.
  if (!FFiltering) {
    qApp->installEventFilter(this);
    FFiltering = true;
  }
  QDialog::showEvent(Event);
}

void TDlgFrm::hideEvent(QHideEvent* Event) {
  if (FFiltering) {
    qApp->removeEventFilter(this);
    FFiltering = false;
  }
  QDialog::hideEvent(Event);
}

bool TDlgFrm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress && Watched->isWidgetType()) {
    auto* w = static_cast<QWidget*>(Watched);
    // isAncestorOf stops at windows, so an open drop-down list keeps its keys.
    if (w == this || isAncestorOf(w)) {
      const int key = static_cast<QKeyEvent*>(Event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (FOKAction)
          FOKAction();
        else
          accept();
        // Returning true stops the key here, so the focused control does not see it.
        return true;
      }
      if (key == Qt::Key_Escape) {
        reject();
        return true;
      }
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

// Both accept and reject end up here, so the position is saved whichever way the dialog is closed,
// while it is still on screen.
void TDlgFrm::done(int Result) {
  SavePosition();
  QDialog::done(Result);
}

void TDlgFrm::RestorePosition() {
  if (FPositionKey.isEmpty()) return;
  const auto store = OpenUserRegistry();
  const TStoredPlacement p = ReadPlacement(*store, FPositionKey);
  // Only the top left corner is used; the size stays as the dialog set it.
  if (p.Valid) move(p.Normal.topLeft());
}

void TDlgFrm::SavePosition() {
  // Set before the key is tested, so the destructor does not try again for a dialog without a key.
  FSavedSinceShow = true;
  if (FPositionKey.isEmpty()) return;
  const auto store = OpenUserRegistry();
  SavePlacement(*store, FPositionKey, *this, TPlacementKeys{false, true, true});
  store->sync();
}

}  // namespace vyro
