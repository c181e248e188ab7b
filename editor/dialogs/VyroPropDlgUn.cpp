/*
 * Builds the options dialog and carries its values between the controls, a TVyroOptions value and
 * the settings file. LoadValues fills the controls, and closing the dialog with any result stores
 * what they show. The shortcuts travel in a member beside the controls, because no control here
 * holds them. A theme picked in the list is applied at once, without waiting for OK. A flag set by
 * saving and cleared by loading tells the destructor whether a write is still due.
 */
#include "VyroPropDlgUn.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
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
  cbEnterMovesDown = makeBox("cbEnterMovesDown", tr("Enter moves down after an edit"));
  // makeBox checks every box it makes, but this option is off by default.
  cbEnterMovesDown->setChecked(false);
  auto* fontRow = new QFormLayout;
  seGridFontSize = new QSpinBox(ClientPanel());
  seGridFontSize->setObjectName(QStringLiteral("seGridFontSize"));
  seGridFontSize->setRange(TVyroOptions::kMinGridFontSize, TVyroOptions::kMaxGridFontSize);
  seGridFontSize->setValue(TVyroOptions::kDefaultGridFontSize);
  seGridFontSize->setSuffix(tr(" pt"));
  fontRow->addRow(tr("Grid font size:"), seGridFontSize);
  layout->addLayout(fontRow);
  btnShortcuts = new QPushButton(tr("Keyboard Shortcuts..."), ClientPanel());
  btnShortcuts->setObjectName(QStringLiteral("btnShortcuts"));
  layout->addWidget(btnShortcuts, 0, Qt::AlignLeft);
  connect(btnShortcuts, &QPushButton::clicked, this, &TVyroPropDlgFrm::EditShortcuts);
  layout->addStretch(1);
  // The activated signal comes only from a choice by the user, not from setCurrentIndex, so
  // SetValues alone does not change the application's style.
  connect(cbStyle, &QComboBox::activated, this, [this] { ApplyTheme(); });
  FOKAction = [this] { SaveValues(); };
  resize(335, 360);
}

// The flag starts as true, so a dialog that never loaded anything writes nothing here. The
// controls can still be read at this point, since Qt deletes child widgets later, in the base
// class's destructor.
TVyroPropDlgFrm::~TVyroPropDlgFrm() {
  // The store writes what it loaded when it goes, unless written since.
  if (!FSavedSinceLoad) SaveValues();
}

void TVyroPropDlgFrm::LoadValues() {
  // The controls must be filled first, because ApplyTheme takes the style from the list and also
  // repairs an empty selection.
  SetValues(TVyroOptions::Load());
  FSavedSinceLoad = false;
  ApplyTheme();
}

void TVyroPropDlgFrm::SaveValues() {
  FSavedSinceLoad = true;
  Values().Save();
}

// Save writes the whole value, so an option left out here would be stored as its default each
// time. A new option needs a line here, in SetValues and in both Load and Save.
TVyroOptions TVyroPropDlgFrm::Values() const {
  TVyroOptions o;
  o.StyleIndex = cbStyle->currentIndex();
  o.Backup = cbBackup->isChecked();
  o.SingleCopy = cbSingleCopy->isChecked();
  o.AutoFormatGrid = cbAutoFormatGrid->isChecked();
  o.PartialLoad = cbPartilalLoad->isChecked();
  o.NumbersInFieldFormat = cbNumbersInFieldFormat->isChecked();
  o.GridFontSize = seGridFontSize->value();
  o.EnterMovesDown = cbEnterMovesDown->isChecked();
  o.Shortcuts = FShortcuts;
  return o;
}

void TVyroPropDlgFrm::SetValues(const TVyroOptions& Value) {
  const int style = Value.StyleIndex;
  // A stored index the list does not have selects nothing, and Values() then reports -1 until
  // ApplyTheme selects index 0.
  cbStyle->setCurrentIndex(style >= 0 && style < cbStyle->count() ? style : -1);
  cbBackup->setChecked(Value.Backup);
  cbSingleCopy->setChecked(Value.SingleCopy);
  cbAutoFormatGrid->setChecked(Value.AutoFormatGrid);
  cbPartilalLoad->setChecked(Value.PartialLoad);
  cbNumbersInFieldFormat->setChecked(Value.NumbersInFieldFormat);
  // The spin box limits the number to its own range, 5 to 40.
  seGridFontSize->setValue(Value.GridFontSize);
  cbEnterMovesDown->setChecked(Value.EnterMovesDown);
  FShortcuts = Value.Shortcuts;
}

void TVyroPropDlgFrm::EditShortcuts() {
  TKeyboardShortcutsDlg dlg(FEntries, FShortcuts, this);
  // Only OK replaces the map, and the new keys reach the file with the next SaveValues.
  if (dlg.exec() == QDialog::Accepted) FShortcuts = dlg.Overrides();
}

void TVyroPropDlgFrm::ApplyTheme() {
  // This changes the list itself, so a later save stores 0 and not -1.
  if (cbStyle->currentIndex() < 0) cbStyle->setCurrentIndex(0);
  if (TdmTools* tools = TdmTools::Instance())
    tools->SetAppStyle(StyleNumberForIndex(cbStyle->currentIndex()));
}

void TVyroPropDlgFrm::done(int Result) {
  // Whatever closed the dialog, the values shown are the program's values
  // from now on, in this run and the next.
  SaveValues();
  // Comes last, so the file is already written when the base class ends the dialog with its
  // result.
  TDlgFrm::done(Result);
}

bool TVyroPropDlgFrm::Backup() const { return cbBackup->isChecked(); }
bool TVyroPropDlgFrm::SingleCopy() const { return cbSingleCopy->isChecked(); }
bool TVyroPropDlgFrm::AutoFormatGrid() const { return cbAutoFormatGrid->isChecked(); }
bool TVyroPropDlgFrm::PartialLoad() const { return cbPartilalLoad->isChecked(); }
bool TVyroPropDlgFrm::NumbersInFieldFormat() const { return cbNumbersInFieldFormat->isChecked(); }
int TVyroPropDlgFrm::StyleIndex() const { return cbStyle->currentIndex(); }

}  // namespace vyro
