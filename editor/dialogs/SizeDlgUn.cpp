/*
 * Builds a small form with two whole-number boxes that start at 1 and puts the focus on the first
 * one whenever the dialog is shown. There is no accessor for the answer: it is read from the
 * public spin boxes.
 */
#include "SizeDlgUn.h"

#include <QFormLayout>
#include <QSpinBox>

#include <limits>

namespace vyro {

TSizeDlgFrm::TSizeDlgFrm(QWidget* Parent) : TDlgFrm(Parent) {
  setWindowTitle(tr("Change Size"));
  auto* form = new QFormLayout(ClientPanel());
  form->setContentsMargins(16, 16, 16, 8);
  auto makeSpin = [&](const char* name) {
    auto* spin = new QSpinBox(ClientPanel());
    spin->setObjectName(QString::fromLatin1(name));
    spin->setAlignment(Qt::AlignRight);
    spin->setGroupSeparatorShown(true);
    // Starting at 1 keeps a size of zero or less from being entered.
    spin->setRange(1, std::numeric_limits<int>::max());
    spin->setValue(1);
    return spin;
  };
  seRows = makeSpin("seRows");
  seColumns = makeSpin("seColumns");
  form->addRow(tr("Rows"), seRows);
  form->addRow(tr("Columns:"), seColumns);
  resize(260, 140);
}

void TSizeDlgFrm::showEvent(QShowEvent* Event) {
  TDlgFrm::showEvent(Event);
  seRows->setFocus(Qt::OtherFocusReason);
  seRows->selectAll();
}

}  // namespace vyro
