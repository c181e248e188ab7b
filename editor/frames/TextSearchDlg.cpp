/*
 * Fills a search or replace dialog from one remembered state and writes the entries back to it.
 * The constructor reads TextSearchState(); OK merely closes the dialog, so nothing is remembered
 * until the caller runs Store(). The next dialog then opens with what was stored last.
 */
#include "TextSearchDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

namespace vyro {

// Made on the first call and shared from then on, so callers must take it by reference for their
// changes to last.
TTextSearchState& TextSearchState() {
  static TTextSearchState state;
  return state;
}

namespace {

// NoInsert keeps typed text out of the list when Enter is pressed; Remember adds it to the history
// instead.
QComboBox* HistoryBox(const QStringList& History, const QString& Text, QWidget* Parent) {
  auto* b = new QComboBox(Parent);
  b->setEditable(true);
  b->setInsertPolicy(QComboBox::NoInsert);
  b->addItems(History);
  b->setCurrentText(Text);
  b->setMinimumWidth(280);
  return b;
}

// Newest first, without duplicates, at most 20: with a, b, c held, remembering c gives c, a, b.
// Empty text is not kept.
void Remember(QStringList& History, const QString& Text) {
  if (Text.isEmpty()) return;
  History.removeAll(Text);
  History.prepend(Text);
  while (History.size() > 20) History.removeLast();
}

}  // namespace

TTextSearchDlg::TTextSearchDlg(bool Replace, const QString& Initial, QWidget* Parent)
    : QDialog(Parent) {
  const TTextSearchState& s = TextSearchState();
  setWindowTitle(Replace ? QStringLiteral("Replace Text") : QStringLiteral("Search Text"));
  auto* lay = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  // The text at the caret wins when that option is on and there is some; otherwise the last search
  // comes back.
  const QString start = s.TextAtCaret && !Initial.isEmpty() ? Initial : s.SearchText;
  FSearch = HistoryBox(s.SearchHistory, start, this);
  FSearch->setObjectName(QStringLiteral("SearchText"));
  form->addRow(QStringLiteral("&Search for:"), FSearch);
  if (Replace) {
    FReplace = HistoryBox(s.ReplaceHistory, s.ReplaceText, this);
    FReplace->setObjectName(QStringLiteral("ReplaceText"));
    form->addRow(QStringLiteral("&Replace with:"), FReplace);
  }
  lay->addLayout(form);
  auto* opts = new QGroupBox(QStringLiteral("Options"), this);
  auto* grid = new QGridLayout(opts);
  auto check = [&](const QString& text, bool on, int r, int c) {
    auto* b = new QCheckBox(text, opts);
    b->setChecked(on);
    grid->addWidget(b, r, c);
    return b;
  };
  // Made line by line: Tab follows the order of making.
  FCase = check(QStringLiteral("C&ase sensitivity"), s.CaseSensitive, 0, 0);
  FBack = check(QStringLiteral("Search &backwards"), s.Backwards, 0, 1);
  FWhole = check(QStringLiteral("&Whole words only"), s.WholeWords, 1, 0);
  FCaret = check(QStringLiteral("From &caret"), s.FromCaret, 1, 1);
  FAtCaret = check(QStringLiteral("Search &text at caret"), s.TextAtCaret, 2, 0);
  FSel = check(QStringLiteral("Selected text &only"), s.SelectionOnly, 2, 1);
  lay->addWidget(opts);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  lay->addWidget(buttons);
}

void TTextSearchDlg::Store() {
  TTextSearchState& s = TextSearchState();
  s.SearchText = FSearch->currentText();
  Remember(s.SearchHistory, s.SearchText);
  // FReplace is null in a plain search, which therefore leaves the last replacement and its
  // history as they were.
  if (FReplace) {
    s.ReplaceText = FReplace->currentText();
    Remember(s.ReplaceHistory, s.ReplaceText);
  }
  s.CaseSensitive = FCase->isChecked();
  s.WholeWords = FWhole->isChecked();
  s.Backwards = FBack->isChecked();
  s.FromCaret = FCaret->isChecked();
  s.SelectionOnly = FSel->isChecked();
  s.TextAtCaret = FAtCaret->isChecked();
}

}  // namespace vyro
