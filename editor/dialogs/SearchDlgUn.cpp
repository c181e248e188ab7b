/*
 * Holds the search dialog, the replace dialog built on it, and a box that asks about one match.
 * LoadSettings() fills the controls from the section named by FSection, then sizes and centres the
 * window; accepting the dialog puts the texts at the head of their histories and saves the
 * section. The replace dialog adds its own row and keys around the base's steps, and the order
 * matters because filling a combo box or choosing an item changes its edit text. The confirmation
 * box is a single object reused from one question to the next.
 */
#include "SearchDlgUn.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QVBoxLayout>

#include "VyroSettings.h"

namespace vyro {

namespace {

// A history list is stored as "<box>_Items_Count" and "<box>_Items_Item<i>".
void ReadItems(const QSettings& S, const QString& Key, QComboBox* Box) {
  // A missing count leaves the box empty, and missing or empty items are skipped, so the box can
  // end up shorter than the stored count.
  Box->clear();
  const int n = ReadInt(S, Key + QStringLiteral("_Count"), 0);
  for (int i = 0; i < n; ++i) {
    const QString item = S.value(Key + QStringLiteral("_Item%1").arg(i)).toString();
    if (!item.isEmpty()) Box->addItem(item);
  }
}

void WriteItems(QSettings& S, const QString& Key, const QComboBox* Box) {
  // The count bounds what is read back: after a list shrinks from 5 to 3, _Item3 and _Item4 stay
  // in the store but ReadItems() passes them by.
  S.setValue(Key + QStringLiteral("_Count"), QString::number(Box->count()));
  for (int i = 0; i < Box->count(); ++i)
    S.setValue(Key + QStringLiteral("_Item%1").arg(i), Box->itemText(i));
}

// Earlier versions wrote the keys of a control's property with a dot
// ("cbSearchText.Items.Item0"). Each is taken over once under the name with
// an underscore, unless that is already set, and removed, so that a stale
// dotted key never shadows what the dialog stores now. S is in the section.
void TakeOverDottedKeys(QSettings& S) {
  bool changed = false;
  for (const QString& key : S.childKeys()) {
    if (!key.contains(QLatin1Char('.'))) continue;
    QString now = key;
    now.replace(QLatin1Char('.'), QLatin1Char('_'));
    if (!S.contains(now)) S.setValue(now, S.value(key));
    S.remove(key);
    changed = true;
  }
  if (changed) S.sync();
}

QComboBox* HistoryBox(QWidget* Parent, const char* Name) {
  auto* box = new QComboBox(Parent);
  box->setObjectName(QString::fromLatin1(Name));
  box->setEditable(true);
  // Typed text enters the list through PushHistory(), not by itself when Enter is pressed.
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setMinimumWidth(240);
  return box;
}

}  // namespace

// Moves the text to the top without a duplicate: pushing c onto a, b, c gives c, a, b. Case
// counts, so Foo and foo are two entries. Empty text changes nothing.
void PushHistory(QComboBox* Box, const QString& Text) {
  if (Text.isEmpty()) return;
  const int at = Box->findText(Text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (at >= 0) Box->removeItem(at);
  Box->insertItem(0, Text);
  Box->setCurrentIndex(0);
  Box->setEditText(Text);
}

TqSearchDialog::TqSearchDialog(QWidget* Parent) : TqSearchDialog(Parent, false) {}

TqSearchDialog::TqSearchDialog(QWidget* Parent, bool Replace)
    : TDlgFrm(Parent),
      FSection(Replace ? QStringLiteral("TextReplaceDialog") : QStringLiteral("TextSearchDialog")) {
  setWindowTitle(Replace ? tr("Replace text") : tr("Search Text"));
  setObjectName(Replace ? QStringLiteral("TqReplaceDialog") : QStringLiteral("TqSearchDialog"));
  // Centred on the screen each time, not where the last dialog was.
  FPositionKey.clear();
  FBody = ClientPanel();
  auto* grid = new QGridLayout(FBody);
  grid->setContentsMargins(12, 12, 12, 8);
  cbFieldName = new QComboBox(FBody);
  cbFieldName->setObjectName(QStringLiteral("cbFieldName"));
  cbFieldName->setEditable(false);
  cbSearchText = HistoryBox(FBody, "cbSearchText");
  auto* lField = new QLabel(tr("&Field Name:"), FBody);
  lField->setBuddy(cbFieldName);
  auto* lSearch = new QLabel(tr("&Search for:"), FBody);
  lSearch->setBuddy(cbSearchText);
  grid->addWidget(lField, 0, 0);
  grid->addWidget(cbFieldName, 0, 1);
  grid->addWidget(lSearch, 1, 0);
  grid->addWidget(cbSearchText, 1, 1);
  auto* options = new QGroupBox(tr("Options"), FBody);
  options->setObjectName(QStringLiteral("gbSearchOptions"));
  auto* ol = new QVBoxLayout(options);
  cbSearchCaseSensitive = new QCheckBox(tr("C&ase sensitivity"), options);
  cbSearchCaseSensitive->setObjectName(QStringLiteral("cbSearchCaseSensitive"));
  ol->addWidget(cbSearchCaseSensitive);
  // Row 2 is left free for the replace text that TqReplaceDialog adds.
  grid->addWidget(options, 3, 0, 1, 2);
  grid->setRowStretch(4, 1);
  OKBtn()->setDefault(true);
  cbSearchText->setFocus();
}

TqSearchDialog::~TqSearchDialog() = default;

QString TqSearchDialog::SearchText() const { return cbSearchText->currentText(); }
bool TqSearchDialog::CaseSensitive() const { return cbSearchCaseSensitive->isChecked(); }
// A box without a current field reports -1, which becomes 0, so 0 doesn't prove that there is a
// field.
int TqSearchDialog::FieldIndex() const { return std::max(cbFieldName->currentIndex(), 0); }

void TqSearchDialog::SetFields(const QStringList& Names, int Selected) {
  cbFieldName->clear();
  cbFieldName->addItems(Names);
  cbFieldName->setCurrentIndex(Selected);
}

void TqSearchDialog::Confirmed() {
  // Copied first, because moving the item in the history changes the edit text. The history is
  // updated before saving, so the stored list includes this search.
  const QString text = cbSearchText->currentText();
  PushHistory(cbSearchText, text);
  auto s = OpenSettings();
  SaveSettings(*s);
  s->sync();
}

// Stores the search before the base closes the dialog, as isVisible() is false afterwards. A
// cancelled dialog, or one accepted while hidden, stores nothing.
void TqSearchDialog::done(int Result) {
  // Enter and the OK button both end here.
  if (Result == QDialog::Accepted && isVisible()) Confirmed();
  TDlgFrm::done(Result);
}

void TqSearchDialog::LoadSettings(QSettings& S) {
  S.beginGroup(FSection);
  // Has to come before the reads, which look for the names with an underscore.
  TakeOverDottedKeys(S);
  cbSearchCaseSensitive->setChecked(
      ReadBool(S, QStringLiteral("cbSearchCaseSensitive_Checked"), false));
  ReadItems(S, QStringLiteral("cbSearchText_Items"), cbSearchText);
  cbSearchText->setEditText(ReadString(S, QStringLiteral("cbSearchText_Text"), QString()));
  S.endGroup();
  // Shown in the middle of the screen.
  adjustSize();
  // At least 380 wide: a hint of 300 by 200 gives 380 by 200, and one of 450 by 200 stays. The
  // size is fixed before the move, which needs it for centring.
  setFixedSize(sizeHint().expandedTo(QSize(380, 0)));
  if (QScreen* sc = screen())
    move(sc->availableGeometry().center() - QPoint(width() / 2, height() / 2));
  cbSearchText->lineEdit()->selectAll();
}

void TqSearchDialog::SaveSettings(QSettings& S) const {
  S.beginGroup(FSection);
  WriteBool(S, QStringLiteral("cbSearchCaseSensitive_Checked"), cbSearchCaseSensitive->isChecked());
  WriteItems(S, QStringLiteral("cbSearchText_Items"), cbSearchText);
  S.setValue(QStringLiteral("cbSearchText_Text"), cbSearchText->currentText());
  S.endGroup();
}

TqReplaceDialog::TqReplaceDialog(QWidget* Parent) : TqSearchDialog(Parent, true) {
  auto* grid = static_cast<QGridLayout*>(FBody->layout());
  cbReplaceText = HistoryBox(FBody, "cbReplaceText");
  auto* l = new QLabel(tr("&Replace with:"), FBody);
  l->setBuddy(cbReplaceText);
  grid->addWidget(l, 2, 0);
  grid->addWidget(cbReplaceText, 2, 1);
  // Made after the options, yet shown above them: without this Tab went from
  // the search text to the check box, and a replace run from the keyboard
  // replaced every match with an empty text (NULL).
  setTabOrder(cbSearchText, cbReplaceText);
}

QString TqReplaceDialog::ReplaceText() const { return cbReplaceText->currentText(); }
void TqReplaceDialog::SetReplaceText(const QString& Text) { cbReplaceText->setEditText(Text); }

// The base's Confirmed() does the saving, so the replacement has to be in its history by then. An
// empty replacement isn't added to the history.
void TqReplaceDialog::Confirmed() {
  PushHistory(cbReplaceText, cbReplaceText->currentText());
  TqSearchDialog::Confirmed();
}

void TqReplaceDialog::LoadSettings(QSettings& S) {
  S.beginGroup(FSection);
  TakeOverDottedKeys(S);
  ReadItems(S, QStringLiteral("cbReplaceText_Items"), cbReplaceText);
  // The index goes first, as choosing an item overwrites the edit text, and the stored text may
  // differ from the item.
  cbReplaceText->setCurrentIndex(ReadInt(S, QStringLiteral("cbReplaceText_ItemIndex"), -1));
  cbReplaceText->setEditText(ReadString(S, QStringLiteral("cbReplaceText_Text"), QString()));
  // Read while the section is open, but applied after the base has filled the list it points into.
  const int searchIndex = ReadInt(S, QStringLiteral("cbSearchText_ItemIndex"), -1);
  // The group is closed before the base opens it again; nested, the base would read from a section
  // within the section.
  S.endGroup();
  TqSearchDialog::LoadSettings(S);
  // The text the base loaded is kept aside and put back, since setCurrentIndex() overwrites it. An
  // index beyond the shorter list that ReadItems() can leave is ignored.
  const QString text = cbSearchText->currentText();
  if (searchIndex < cbSearchText->count()) cbSearchText->setCurrentIndex(searchIndex);
  cbSearchText->setEditText(text);
}

void TqReplaceDialog::SaveSettings(QSettings& S) const {
  TqSearchDialog::SaveSettings(S);
  S.beginGroup(FSection);
  S.setValue(QStringLiteral("cbReplaceText_Text"), cbReplaceText->currentText());
  WriteItems(S, QStringLiteral("cbReplaceText_Items"), cbReplaceText);
  S.setValue(QStringLiteral("cbReplaceText_ItemIndex"),
             QString::number(cbReplaceText->currentIndex()));
  S.setValue(QStringLiteral("cbSearchText_ItemIndex"),
             QString::number(cbSearchText->currentIndex()));
  S.endGroup();
}

// ------------------------------------------------------------------ Confirm replace

namespace {

class TConfirmReplaceDlg : public QDialog {
 public:
  TConfirmReplaceDlg() {
    setWindowTitle(QStringLiteral("Confirm replace"));
    setObjectName(QStringLiteral("ConfirmReplaceDlg"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* v = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    top->addWidget(icon, 0, Qt::AlignTop);
    Question = new QLabel(this);
    Question->setObjectName(QStringLiteral("lblConfirmation"));
    Question->setWordWrap(true);
    Question->setMinimumWidth(300);
    top->addWidget(Question, 1);
    v->addLayout(top);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    const auto add = [&](const QString& text, const char* name, int code) {
      auto* b = new QPushButton(text, this);
      b->setObjectName(QString::fromLatin1(name));
      connect(b, &QPushButton::clicked, this, [this, code] { done(code); });
      row->addWidget(b);
      return b;
    };
    add(QStringLiteral("&Yes"), "btnReplace", kYes)->setDefault(true);
    add(QStringLiteral("&No"), "btnSkip", kNo);
    add(QStringLiteral("Cancel"), "btnCancel", kCancel);
    add(QStringLiteral("Yes to &all"), "btnReplaceAll", kYesToAll);
    v->addLayout(row);
  }
  // kCancel equals QDialog::Rejected, so Esc and the title bar's close button count as Cancel; the
  // other codes keep clear of QDialog::Accepted, which is 1.
  static constexpr int kCancel = 0, kYes = 10, kNo = 11, kYesToAll = 12;
  QLabel* Question;
};

TConfirmReplaceDlg* gConfirm = nullptr;

TConfirmReplaceDlg* Confirm() {
  // Made at first use and reused, so ConfirmReplace() sets the text and size anew for each
  // question.
  if (!gConfirm) {
    gConfirm = new TConfirmReplaceDlg;
    // Lives for the rest of the run; freed with the application.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
      delete gConfirm;
      gConfirm = nullptr;
    });
  }
  return gConfirm;
}

}  // namespace

// Hands out the same box ConfirmReplace() runs, making it if needed; the caller must not delete
// it.
QDialog* ConfirmReplaceDialog() { return Confirm(); }

TConfirmAnswer ConfirmReplace(QWidget* Parent, const QString& Text) {
  TConfirmReplaceDlg* d = Confirm();
  d->Question->setText(QStringLiteral("Replace this occurence of \"%1\"?").arg(Text));
  // Resized for the new text first, as the centring below uses the size.
  d->adjustSize();
  // Not a child of any window, so that it outlives them all: placed over
  // the asking window instead.
  if (Parent) d->move(Parent->window()->geometry().center() - d->rect().center());
  switch (d->exec()) {
    case TConfirmReplaceDlg::kYes:
      return TConfirmAnswer::Yes;
    case TConfirmReplaceDlg::kNo:
      return TConfirmAnswer::No;
    case TConfirmReplaceDlg::kYesToAll:
      return TConfirmAnswer::YesToAll;
    default:
      return TConfirmAnswer::Cancel;
  }
}

}  // namespace vyro
