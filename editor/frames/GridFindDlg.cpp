/*
 * Collects the search settings in a small form and leaves the searching to the grid frame. The
 * constructor builds the widgets and ends with Refresh, which fills the column list from the
 * frame's model. FindNext reads the widgets into a TGridFindOptions, passes it to the frame and
 * reports a miss.
 */
#include "GridFindDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "GridFrameUn.h"

namespace vyro {

TGridFindDlg::TGridFindDlg(TGridFrame* Frame) : QDialog(Frame), FFrame(Frame) {
  setObjectName(QStringLiteral("GridFindDlg"));
  setWindowTitle(QStringLiteral("Find"));
  auto* lay = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  FText = new QComboBox(this);
  FText->setObjectName(QStringLiteral("FindText"));
  FText->setEditable(true);
  // FindNext keeps the history itself, so Qt must not add entries of its own on Enter.
  FText->setInsertPolicy(QComboBox::NoInsert);
  FText->setMinimumWidth(260);
  form->addRow(QStringLiteral("Text to find:"), FText);
  FLookIn = new QComboBox(this);
  FLookIn->setObjectName(QStringLiteral("LookIn"));
  form->addRow(QStringLiteral("Look in:"), FLookIn);
  FMatch = new QComboBox(this);
  FMatch->setObjectName(QStringLiteral("Match"));
  FMatch->addItems({QStringLiteral("Any part of field"), QStringLiteral("Whole field"),
                    QStringLiteral("From beginning of field")});
  form->addRow(QStringLiteral("Match:"), FMatch);
  FDirection = new QComboBox(this);
  FDirection->setObjectName(QStringLiteral("Direction"));
  FDirection->addItems({QStringLiteral("All"), QStringLiteral("Down"), QStringLiteral("Up")});
  form->addRow(QStringLiteral("Search:"), FDirection);
  FCase = new QCheckBox(QStringLiteral("Match case"), this);
  FCase->setObjectName(QStringLiteral("MatchCase"));
  form->addRow(QString(), FCase);
  lay->addLayout(form);
  FNote = new QLabel(this);
  FNote->setObjectName(QStringLiteral("FindNote"));
  lay->addWidget(FNote);
  auto* buttons = new QDialogButtonBox(this);
  FFind = buttons->addButton(QStringLiteral("Find Next"), QDialogButtonBox::ActionRole);
  FFind->setObjectName(QStringLiteral("FindNext"));
  FFind->setDefault(true);
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  lay->addWidget(buttons);
  connect(FFind, &QPushButton::clicked, this, &TGridFindDlg::FindNext);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Editing the text wipes an old note. FindNext updates the history before it sets a note, so
  // that update cannot erase the new one.
  connect(FText, &QComboBox::editTextChanged, FNote, &QLabel::clear);
  Refresh();
}

void TGridFindDlg::Refresh() {
  const QString was = FLookIn->currentText();
  FLookIn->clear();
  // The frame's search takes a negative column as no limit.
  FLookIn->addItem(QStringLiteral("All columns"), -1);
  const QAbstractItemModel* m = FFrame->Model();
  for (int c = 0; c < m->columnCount(); ++c)
    FLookIn->addItem(m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), c);
  // The choice is kept by title, not by position; when the title is gone it falls back to "All
  // columns".
  const int at = FLookIn->findText(was);
  FLookIn->setCurrentIndex(at < 0 ? 0 : at);
}

bool TGridFindDlg::FindNext() {
  TGridFindOptions o;
  o.Text = FText->currentText();
  if (o.Text.isEmpty()) return false;
  // The latest text heads the history, once.
  const int old = FText->findText(o.Text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  // With the history a, b, c and the text c, old is 2: c is removed and put back on top, giving c,
  // a, b.
  if (old != 0) {
    if (old > 0) FText->removeItem(old);
    FText->insertItem(0, o.Text);
    FText->setCurrentIndex(0);
  }
  o.Column = FLookIn->currentData().toInt();
  // The indexes are cast straight to the enums, so the order of the items added in the constructor
  // must match the order of the enumerators.
  o.Match = static_cast<TGridFindOptions::TMatch>(FMatch->currentIndex());
  o.Direction = static_cast<TGridFindOptions::TDirection>(FDirection->currentIndex());
  o.CaseSensitive = FCase->isChecked();
  if (FFrame->FindNext(o)) {
    FNote->clear();
    return true;
  }
  QApplication::beep();
  FNote->setText(QStringLiteral("\"%1\" was not found.").arg(o.Text));
  return false;
}

}  // namespace vyro
