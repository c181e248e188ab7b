/*
 * Builds the options dialog and carries its values between the widgets and the settings file. The
 * widgets themselves hold the values: LoadValues fills them, the getters read them and SaveValues
 * writes them out, so a getter sees a change before it is saved. The constructor sets defaults
 * only and does not register the instance; stored values need a LoadValues call, and Options()
 * needs SetOptions.
 */
#include "VyroPropDlgUn.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "DMToolsUn.h"
#include "VyroSettings.h"

namespace vyro {

namespace {
TVyroPropDlgFrm* gOptions = nullptr;
const QString kSection = QStringLiteral("DlgFrm/");
// A position in cbStyle, not the number SetAppStyle takes; StyleNumberForIndex converts between
// them.
constexpr int kDefaultStyle = 20;  // "Office 2016 White"
}  // namespace

TVyroPropDlgFrm* Options() { return gOptions; }
void SetOptions(TVyroPropDlgFrm* Value) { gOptions = Value; }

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
  cbStyle->setCurrentIndex(kDefaultStyle);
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
  layout->addStretch(1);
  // Qt emits activated only for a user's choice, so setCurrentIndex in LoadValues or ApplyTheme
  // does not come back through here.
  connect(cbStyle, &QComboBox::activated, this, [this] { ApplyTheme(); });
  FOKAction = [this] { SaveValues(); };
  resize(335, 250);
}

TVyroPropDlgFrm::~TVyroPropDlgFrm() {
  // Another instance may have been registered since; its pointer must stay.
  if (gOptions == this) gOptions = nullptr;
  // The store writes what it loaded when it goes, unless written since.
  if (!FSavedSinceLoad) SaveValues();
}

void TVyroPropDlgFrm::LoadValues() {
  const auto s = OpenSettings();
  cbBackup->setChecked(ReadBool(*s, kSection + "cbBackup_Checked", true));
  const int style = ReadInt(*s, kSection + "cbStyle_ItemIndex", kDefaultStyle);
  // An index outside the list becomes -1, which ApplyTheme below turns into 0. A stored -5 thus
  // selects the first style, while a missing key selects 20 if the list reaches that far.
  cbStyle->setCurrentIndex(style >= 0 && style < cbStyle->count() ? style : -1);
  cbSingleCopy->setChecked(ReadBool(*s, kSection + "cbSingleCopy_Checked", true));
  cbAutoFormatGrid->setChecked(ReadBool(*s, kSection + "cbAutoFormatGrid_Checked", true));
  cbPartilalLoad->setChecked(ReadBool(*s, kSection + "cbPartilalLoad_Checked", true));
  FSavedSinceLoad = false;
  ApplyTheme();
}

void TVyroPropDlgFrm::SaveValues() {
  // Set here and cleared by LoadValues, this keeps the destructor from writing again. It starts
  // true, so a dialog that never loaded does not overwrite stored values with its defaults.
  FSavedSinceLoad = true;
  const auto s = OpenSettings();
  s->setValue(kSection + "FormVersion", 0);
  WriteBool(*s, kSection + "cbBackup_Checked", cbBackup->isChecked());
  s->setValue(kSection + "cbStyle_ItemIndex", cbStyle->currentIndex());
  WriteBool(*s, kSection + "cbSingleCopy_Checked", cbSingleCopy->isChecked());
  WriteBool(*s, kSection + "cbAutoFormatGrid_Checked", cbAutoFormatGrid->isChecked());
  // The key must match the one in LoadValues letter for letter, or the next load falls back to
  // true.
  WriteBool(*s, kSection + "cbPartilalLoad_Checked", cbPartilalLoad->isChecked());
  s->sync();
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
int TVyroPropDlgFrm::StyleIndex() const { return cbStyle->currentIndex(); }

}  // namespace vyro
