#include "FilterPopup.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Search.h"

namespace vyro {

namespace {

QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

const TFilterKind kKinds[] = {TFilterKind::StartsWith, TFilterKind::EndsWith,
                              TFilterKind::Contains,   TFilterKind::NotContains,
                              TFilterKind::Equal,      TFilterKind::NotEqual,
                              TFilterKind::LargerThan, TFilterKind::SmallerThan};

}  // namespace

TFilterValueModel::TFilterValueModel(const TKelBinaryTree& Values, std::vector<TFilterValue> List,
                                     QObject* Parent)
    : QAbstractListModel(Parent),
      FValues(Values),
      FList(std::move(List)),
      FChecked(static_cast<std::size_t>(Values.Count()), 1) {
  Show({}, TShow::All);
}

bool TFilterValueModel::IsChecked(const TFilterValue& V) const {
  return V.Entry < 0 ? FNull : FChecked[static_cast<std::size_t>(V.Entry)] != 0;
}

int TFilterValueModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(FShown.size());
}

QVariant TFilterValueModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= rowCount()) return {};
  const TFilterValue& v =
      FList[static_cast<std::size_t>(FShown[static_cast<std::size_t>(Index.row())])];
  if (Role == Qt::DisplayRole) {
    const QString text = v.Entry < 0 ? QStringLiteral("(Null)")
                                     : Q(FValues.data[static_cast<std::size_t>(v.Entry)]->StrValue);
    return QStringLiteral("%1  (%2)").arg(text).arg(v.Count);
  }
  if (Role == Qt::CheckStateRole) return IsChecked(v) ? Qt::Checked : Qt::Unchecked;
  return {};
}

bool TFilterValueModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  if (!Index.isValid() || Role != Qt::CheckStateRole) return false;
  const TFilterValue& v =
      FList[static_cast<std::size_t>(FShown[static_cast<std::size_t>(Index.row())])];
  const bool on = Value.toInt() == Qt::Checked;
  if (v.Entry < 0)
    FNull = on;
  else
    FChecked[static_cast<std::size_t>(v.Entry)] = on;
  emit dataChanged(Index, Index, {Qt::CheckStateRole});
  return true;
}

Qt::ItemFlags TFilterValueModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable;
}

void TFilterValueModel::Show(const QString& Text, TShow Kind) {
  beginResetModel();
  FShown.clear();
  const std::string want = UpperAZ(Text.toStdString());
  for (std::size_t i = 0; i < FList.size(); ++i) {
    const TFilterValue& v = FList[i];
    if (Kind == TShow::Checked && !IsChecked(v)) continue;
    if (Kind == TShow::Unchecked && IsChecked(v)) continue;
    if (!want.empty()) {
      if (v.Entry < 0) continue;
      if (UpperAZ(FValues.data[static_cast<std::size_t>(v.Entry)]->StrValue).find(want) ==
          std::string::npos)
        continue;
    }
    FShown.push_back(static_cast<std::int32_t>(i));
  }
  endResetModel();
}

void TFilterValueModel::CheckAll(bool On) {
  std::fill(FChecked.begin(), FChecked.end(), On ? 1 : 0);
  FNull = On;
  if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
}

bool TFilterValueModel::AllChecked() const {
  for (const TFilterValue& v : FList)
    if (!IsChecked(v)) return false;
  return true;
}

TFilterPopup::TFilterPopup(TDatArray& DD, std::int32_t Col, std::vector<TFilterValue> List,
                           const TColumnFilter* Current, QWidget* Parent)
    : QFrame(Parent, Qt::Popup) {
  setObjectName(QStringLiteral("FilterPopup"));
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
  if (Current && Current->Kind == TFilterKind::None) {
    auto& c = FModel->Checked();
    for (std::size_t i = 0; i < c.size() && i < Current->Checked.size(); ++i)
      c[i] = Current->Checked[i];
    FModel->NullChecked() = Current->NullChecked;
    Refilter();
  }
  lvValues = new QListView(this);
  lvValues->setObjectName(QStringLiteral("lvFilterValues"));
  lvValues->setUniformItemSizes(true);
  lvValues->setModel(FModel);
  v->addWidget(lvValues, 1);

  auto* cond = new QHBoxLayout;
  cbCondition = new QComboBox(this);
  cbCondition->setObjectName(QStringLiteral("cbFilterCondition"));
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

  connect(edSearch, &QLineEdit::textChanged, this, [this] { Refilter(); });
  connect(btAll, &QToolButton::clicked, this, [this] { FModel->CheckAll(!FModel->AllChecked()); });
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
  FModel->Show(edSearch ? edSearch->text() : QString(),
               btChecked && btChecked->isChecked()       ? TFilterValueModel::TShow::Checked
               : btUnchecked && btUnchecked->isChecked() ? TFilterValueModel::TShow::Unchecked
                                                         : TFilterValueModel::TShow::All);
}

void TFilterPopup::Confirm() {
  std::optional<TColumnFilter> f;
  if (cbCondition->currentIndex() > 0) {
    TColumnFilter c;
    c.Kind = kKinds[cbCondition->currentIndex() - 1];
    c.Text = edCondition->text().toStdString();
    f = std::move(c);
  } else if (!FModel->AllChecked()) {
    TColumnFilter c;
    c.Checked = FModel->Checked();
    c.NullChecked = FModel->NullChecked();
    f = std::move(c);
  }
  auto applied = Applied;
  close();
  if (applied) applied(std::move(f));
}

void TFilterPopup::ClearFilter() {
  auto applied = Applied;
  close();
  if (applied) applied(std::nullopt);
}

}  // namespace vyro
