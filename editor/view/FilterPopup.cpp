/*
 * A drop-down that lets the user filter a column by ticking values or by a condition.
 * TFilterValueModel keeps a tick for each dictionary entry plus one for Null, and a separate list
 * of the rows on show, so searching changes what is seen and never what is ticked. The sorted
 * value list may come later through SetValues; until then a single waiting row stands in.
 * TFilterPopup sends search text and the Checked/Unchecked switches through Refilter to the
 * model's Show. Confirm and ClearFilter close the popup and then hand the outcome to the Applied
 * callback, where no value means no filter.
 */
#include "FilterPopup.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>

#include "Search.h"

namespace vyro {

namespace {

QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The order is that of the condition box, shifted by one because item 0 there is empty: Contains
// is kKinds[2] and item 3. The constructor's loop over 8 kinds has to follow when this table
// grows.
const TFilterKind kKinds[] = {TFilterKind::StartsWith, TFilterKind::EndsWith,
                              TFilterKind::Contains,   TFilterKind::NotContains,
                              TFilterKind::Equal,      TFilterKind::NotEqual,
                              TFilterKind::LargerThan, TFilterKind::SmallerThan};

// Whether Text holds Want (upper case) with Text's letters a to z read as
// upper case; no copy of Text, as it runs for every value of a list.
bool ContainsFolded(std::string_view Text, std::string_view Want) {
  if (Want.empty()) return true;
  if (Text.size() < Want.size()) return false;
  // Only ASCII letters are folded, 'a' (97) to 'A' (65). Bytes of other UTF-8 letters pass
  // unchanged, so an accented letter matches in the same case alone.
  const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  // For Text "Berlin" and Want "RL" the starts 0 and 1 fail at their first letter, and start 2
  // matches both, giving true.
  for (std::size_t i = 0; i + Want.size() <= Text.size(); ++i) {
    std::size_t k = 0;
    while (k < Want.size() && fold(Text[i + k]) == Want[k]) ++k;
    if (k == Want.size()) return true;
  }
  return false;
}

}  // namespace

// Ticks are indexed by dictionary entry, not by place in the list, so they hold before the list
// has come and whatever the search shows. All start ticked, and List may be null.
TFilterValueModel::TFilterValueModel(const TKelBinaryTree& Values,
                                     std::shared_ptr<const std::vector<TFilterValue>> List,
                                     QObject* Parent)
    : QAbstractListModel(Parent),
      FValues(Values),
      FList(std::move(List)),
      FChecked(static_cast<std::size_t>(Values.Count()), 1) {
  Show({}, TShow::All);
}

bool TFilterValueModel::IsChecked(const TFilterValue& V) const {
  // A negative entry stands for Null, which has no place in the dictionary and so keeps a flag of
  // its own.
  if (V.Entry < 0) return FNull;
  const auto e = static_cast<std::size_t>(V.Entry);
  // Entries edits added after the drop-down opened pass.
  return e >= FChecked.size() || FChecked[e] != 0;
}

// Without a list there is one row, the waiting text.
int TFilterValueModel::rowCount(const QModelIndex& Parent) const {
  if (Parent.isValid()) return 0;
  return FList ? static_cast<int>(FShown.size()) : 1;
}

QVariant TFilterValueModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= rowCount()) return {};
  if (!FList)
    return Role == Qt::DisplayRole ? QVariant(QStringLiteral("Sorting the values...")) : QVariant();
  // Two steps: the row gives a place in the full list through FShown, and that place gives the
  // value.
  const TFilterValue& v =
      (*FList)[static_cast<std::size_t>(FShown[static_cast<std::size_t>(Index.row())])];
  if (Role == Qt::DisplayRole) {
    const QString text = v.Entry < 0
                             ? QStringLiteral("(Null)")
                             : Q(std::string(FValues.data.Text(static_cast<std::size_t>(v.Entry))));
    return QStringLiteral("%1  (%2)").arg(text).arg(v.Count);
  }
  if (Role == Qt::CheckStateRole) return IsChecked(v) ? Qt::Checked : Qt::Unchecked;
  return {};
}

// A row whose tick changes stays visible under Checked or Unchecked until the next Show, so it
// does not vanish under the mouse. For an entry beyond the ticks nothing is stored and it goes on
// passing.
bool TFilterValueModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  if (!FList || !Index.isValid() || Role != Qt::CheckStateRole) return false;
  const TFilterValue& v =
      (*FList)[static_cast<std::size_t>(FShown[static_cast<std::size_t>(Index.row())])];
  const bool on = Value.toInt() == Qt::Checked;
  if (v.Entry < 0)
    FNull = on;
  else if (static_cast<std::size_t>(v.Entry) < FChecked.size())
    FChecked[static_cast<std::size_t>(v.Entry)] = on;
  emit dataChanged(Index, Index, {Qt::CheckStateRole});
  return true;
}

Qt::ItemFlags TFilterValueModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid()) return Qt::NoItemFlags;
  // The waiting row can be neither ticked nor selected.
  if (!FList) return Qt::ItemIsEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable;
}

// Show kept the last text and kind even without a list, so what was typed while waiting applies
// now.
void TFilterValueModel::SetValues(std::shared_ptr<const std::vector<TFilterValue>> List) {
  FList = std::move(List);
  Show(FText, FKind);
}

void TFilterValueModel::Show(const QString& Text, TShow Kind) {
  FText = Text;
  FKind = Kind;
  beginResetModel();
  FShown.clear();
  const std::string want = UpperAZ(Text.toStdString());
  if (FList) {
    // The texts are tested in entry order, the order they lie in memory;
    // the list's order jumps about a dictionary of millions.
    std::vector<std::uint8_t> hit;
    // One flag per dictionary entry, worked out only when there is a search text; the loop below
    // then just looks the flags up.
    if (!want.empty()) {
      hit.resize(static_cast<std::size_t>(FValues.Count()));
      for (std::size_t e = 0; e < hit.size(); ++e)
        hit[e] = ContainsFolded(FValues.data[e]->StrValue, want);
    }
    // Room is reserved only when the whole list will be shown; a narrowed one may be far shorter.
    FShown.reserve(want.empty() && Kind == TShow::All ? FList->size() : 0);
    for (std::size_t i = 0; i < FList->size(); ++i) {
      const TFilterValue& v = (*FList)[i];
      if (Kind == TShow::Checked && !IsChecked(v)) continue;
      if (Kind == TShow::Unchecked && IsChecked(v)) continue;
      // Null has no text to search, so any search text hides it.
      if (!want.empty() && (v.Entry < 0 || static_cast<std::size_t>(v.Entry) >= hit.size() ||
                            !hit[static_cast<std::size_t>(v.Entry)]))
        continue;
      FShown.push_back(static_cast<std::int32_t>(i));
    }
  }
  endResetModel();
}

// Reaches the values hidden by a search as well, not just the rows on show.
void TFilterValueModel::CheckAll(bool On) {
  std::fill(FChecked.begin(), FChecked.end(), On ? 1 : 0);
  FNull = On;
  // An empty list has no last row to name, hence the test.
  if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
}

// With a list, only the values in it count, Null included if it is listed. Without one, every tick
// and the Null flag must be set.
bool TFilterValueModel::AllChecked() const {
  if (!FList)
    return std::all_of(FChecked.begin(), FChecked.end(), [](auto c) { return c != 0; }) && FNull;
  for (const TFilterValue& v : *FList)
    if (!IsChecked(v)) return false;
  return true;
}

// List may be null while the values are still being sorted. Current is the filter in force, or
// null; it fills either the ticks or the condition, depending on its kind.
TFilterPopup::TFilterPopup(TDatArray& DD, std::int32_t Col,
                           std::shared_ptr<const std::vector<TFilterValue>> List,
                           const TColumnFilter* Current, QWidget* Parent)
    : QFrame(Parent, Qt::Popup) {
  setObjectName(QStringLiteral("FilterPopup"));
  // Closing also deletes the popup, so it has to be created with new and not used after close().
  setAttribute(Qt::WA_DeleteOnClose);
  setFrameShape(QFrame::StyledPanel);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(6, 6, 6, 6);
  v->setSpacing(4);
  edSearch = new QLineEdit(this);
  edSearch->setObjectName(QStringLiteral("edFilterSearch"));
  edSearch->setPlaceholderText(tr("Search"));
  edSearch->setClearButtonEnabled(true);
  v->addWidget(edSearch);
  auto* shows = new QHBoxLayout;
  const auto link = [&](const QString& text, const char* name) {
    auto* b = new QToolButton(this);
    b->setText(text);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    shows->addWidget(b);
    return b;
  };
  btAll = link(QStringLiteral("(All)"), "btFilterAll");
  btChecked = link(QStringLiteral("Checked"), "btFilterChecked");
  btUnchecked = link(QStringLiteral("Unchecked"), "btFilterUnchecked");
  btChecked->setCheckable(true);
  btUnchecked->setCheckable(true);
  shows->addStretch(1);
  v->addLayout(shows);

  const TQvdField& f = *DD.FP()[static_cast<std::size_t>(Col)];
  FModel = new TFilterValueModel(f.Values, std::move(List), this);
  // Kind None marks a filter made of ticks. Entries beyond the saved ticks stay ticked, so values
  // added since that filter was set are let through.
  if (Current && Current->Kind == TFilterKind::None) {
    auto& c = FModel->Checked();
    for (std::size_t i = 0; i < c.size() && i < Current->Checked.size(); ++i)
      c[i] = Current->Checked[i];
    FModel->NullChecked() = Current->NullChecked;
    Refilter();
  }
  lvValues = new QListView(this);
  lvValues->setObjectName(QStringLiteral("lvFilterValues"));
  // Spares the view from measuring each row, which counts with a long dictionary.
  lvValues->setUniformItemSizes(true);
  lvValues->setModel(FModel);
  v->addWidget(lvValues, 1);

  auto* cond = new QHBoxLayout;
  cbCondition = new QComboBox(this);
  cbCondition->setObjectName(QStringLiteral("cbFilterCondition"));
  // The empty first item means no condition, so the ticks decide.
  cbCondition->addItem(QString());
  for (TFilterKind k : kKinds) cbCondition->addItem(QString::fromLatin1(FilterKindName(k)));
  edCondition = new QLineEdit(this);
  edCondition->setObjectName(QStringLiteral("edFilterCondition"));
  edCondition->setPlaceholderText(tr("Value"));
  if (Current && Current->Kind != TFilterKind::None) {
    for (int i = 0; i < 8; ++i)
      if (kKinds[i] == Current->Kind) cbCondition->setCurrentIndex(i + 1);
    edCondition->setText(Q(Current->Text));
  }
  cond->addWidget(cbCondition);
  cond->addWidget(edCondition, 1);
  v->addLayout(cond);

  auto* buttons = new QHBoxLayout;
  auto* clear = new QPushButton(QStringLiteral("Clear"), this);
  clear->setObjectName(QStringLiteral("btFilterClear"));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("btFilterOK"));
  ok->setDefault(true);
  buttons->addWidget(clear);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  v->addLayout(buttons);

  // A list of many values is searched once typing pauses, not per key.
  FTyping = new QTimer(this);
  FTyping->setSingleShot(true);
  FTyping->setInterval(200);
  connect(FTyping, &QTimer::timeout, this, [this] { Refilter(); });
  connect(edSearch, &QLineEdit::textChanged, this, [this] {
    // Starting a running timer begins its 200 ms anew, so a long list is searched once after the
    // last key and a short one at each key.
    if (FModel->Size() >= kTypingPause)
      FTyping->start();
    else
      Refilter();
  });
  // Works as a switch: if anything is unticked it ticks everything, otherwise it unticks
  // everything.
  connect(btAll, &QToolButton::clicked, this, [this] { FModel->CheckAll(!FModel->AllChecked()); });
  // The two buttons exclude each other by hand rather than as a group, so that both can be off,
  // which shows all values. The one switched off here gets on = false and so does not switch back.
  connect(btChecked, &QToolButton::toggled, this, [this](bool on) {
    if (on) btUnchecked->setChecked(false);
    Refilter();
  });
  connect(btUnchecked, &QToolButton::toggled, this, [this](bool on) {
    if (on) btChecked->setChecked(false);
    Refilter();
  });
  connect(ok, &QPushButton::clicked, this, &TFilterPopup::Confirm);
  connect(clear, &QPushButton::clicked, this, &TFilterPopup::ClearFilter);
  connect(edCondition, &QLineEdit::returnPressed, this, &TFilterPopup::Confirm);
  resize(280, 360);
}

void TFilterPopup::Refilter() {
  // The constructor may call this before the timer is made, hence the test. Stopping it drops a
  // pending search that this call already covers.
  if (FTyping) FTyping->stop();
  FModel->Show(edSearch ? edSearch->text() : QString(),
               btChecked && btChecked->isChecked()       ? TFilterValueModel::TShow::Checked
               : btUnchecked && btUnchecked->isChecked() ? TFilterValueModel::TShow::Unchecked
                                                         : TFilterValueModel::TShow::All);
}

// A chosen condition wins and the ticks are then ignored. With neither a condition nor an unticked
// value, f stays empty and the column ends up unfiltered.
void TFilterPopup::Confirm() {
  std::optional<TColumnFilter> f;
  if (cbCondition->currentIndex() > 0) {
    TColumnFilter c;
    // Takes back the shift of the empty item: item 3 gives kKinds[2], Contains.
    c.Kind = kKinds[cbCondition->currentIndex() - 1];
    c.Text = edCondition->text().toStdString();
    f = std::move(c);
  } else if (!FModel->AllChecked()) {
    TColumnFilter c;
    c.Checked = FModel->Checked();
    c.NullChecked = FModel->NullChecked();
    f = std::move(c);
  }
  // The callback is copied out before close() because closing leads to the popup's deletion. It
  // then runs with the popup already closed, using nothing but locals.
  auto applied = Applied;
  close();
  if (applied) applied(std::move(f));
}

// Ignores ticks and condition alike and reports no filter, closing first in the same way as
// Confirm.
void TFilterPopup::ClearFilter() {
  auto applied = Applied;
  close();
  if (applied) applied(std::nullopt);
}

}  // namespace vyro
