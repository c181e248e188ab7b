#include "VyroPropDlgUn.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "DMToolsUn.h"

namespace vyro {

TVyroPropDlgFrm::TVyroPropDlgFrm(QWidget* Parent) : TDlgFrm(Parent) {
  setWindowTitle(tr("Options"));
  // Its values live in the settings file; it stores no position.
  FPositionKey.clear();
  auto* layout = new QVBoxLayout(ClientPanel());
  layout->setContentsMargins(16, 16, 16, 8);
  auto* styleRow = new QFormLayout;
  cbStyle = new QComboBox(ClientPanel());
  cbStyle->setObjectName(QStringLiteral("cbStyle"));
  cbStyle->addItems(StyleNames());
  cbStyle->setCurrentIndex(TVyroOptions::kDefaultStyle);
  styleRow->addRow(tr("Theme:"), cbStyle);
  layout->addLayout(styleRow);
  auto makeBox = [&](const char* name, const QString& caption) {
    auto* box = new QCheckBox(caption, ClientPanel());
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(true);
    layout->addWidget(box);
    return box;
  };
  cbBackup = makeBox("cbBackup", tr("Make a backup"));
  cbSingleCopy = makeBox("cbSingleCopy", tr("Single Copy"));
  cbAutoFormatGrid = makeBox("cbAutoFormatGrid", tr("Auto Format Grid"));
  cbPartilalLoad = makeBox("cbPartilalLoad", tr("Parrtial Load By Default"));
  cbNumbersInFieldFormat =
      makeBox("cbNumbersInFieldFormat", tr("Show numbers in their field's format"));
  layout->addStretch(1);
  connect(cbStyle, &QComboBox::activated, this, [this] { ApplyTheme(); });
  FOKAction = [this] { SaveValues(); };
  resize(335, 275);
}

TVyroPropDlgFrm::~TVyroPropDlgFrm() {
  // The store writes what it loaded when it goes, unless written since.
  if (!FSavedSinceLoad) SaveValues();
}

void TVyroPropDlgFrm::LoadValues() {
  SetValues(TVyroOptions::Load());
  FSavedSinceLoad = false;
  ApplyTheme();
}

void TVyroPropDlgFrm::SaveValues() {
  FSavedSinceLoad = true;
  Values().Save();
}

TVyroOptions TVyroPropDlgFrm::Values() const {
  TVyroOptions o;
  o.StyleIndex = cbStyle->currentIndex();
  o.Backup = cbBackup->isChecked();
  o.SingleCopy = cbSingleCopy->isChecked();
  o.AutoFormatGrid = cbAutoFormatGrid->isChecked();
  o.PartialLoad = cbPartilalLoad->isChecked();
  o.NumbersInFieldFormat = cbNumbersInFieldFormat->isChecked();
  return o;
}

void TVyroPropDlgFrm::SetValues(const TVyroOptions& Value) {
  const int style = Value.StyleIndex;
  cbStyle->setCurrentIndex(style >= 0 && style < cbStyle->count() ? style : -1);
  cbBackup->setChecked(Value.Backup);
  cbSingleCopy->setChecked(Value.SingleCopy);
  cbAutoFormatGrid->setChecked(Value.AutoFormatGrid);
  cbPartilalLoad->setChecked(Value.PartialLoad);
  cbNumbersInFieldFormat->setChecked(Value.NumbersInFieldFormat);
}

void TVyroPropDlgFrm::ApplyTheme() {
  if (cbStyle->currentIndex() < 0) cbStyle->setCurrentIndex(0);
  if (TdmTools* tools = TdmTools::Instance())
    tools->SetAppStyle(StyleNumberForIndex(cbStyle->currentIndex()));
}

void TVyroPropDlgFrm::done(int Result) {
  // Whatever closed the dialog, the values shown are the program's values
  // from now on, in this run and the next.
  SaveValues();
  TDlgFrm::done(Result);
}

bool TVyroPropDlgFrm::Backup() const { return cbBackup->isChecked(); }
bool TVyroPropDlgFrm::SingleCopy() const { return cbSingleCopy->isChecked(); }
bool TVyroPropDlgFrm::AutoFormatGrid() const { return cbAutoFormatGrid->isChecked(); }
bool TVyroPropDlgFrm::PartialLoad() const { return cbPartilalLoad->isChecked(); }
bool TVyroPropDlgFrm::NumbersInFieldFormat() const { return cbNumbersInFieldFormat->isChecked(); }
int TVyroPropDlgFrm::StyleIndex() const { return cbStyle->currentIndex(); }

}  // namespace vyro
