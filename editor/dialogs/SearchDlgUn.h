// The search and replace dialogs and the question before each replacement.
// The dialogs keep their texts, histories and check box in "vyro.ini"
// (sections TextSearchDialog and TextReplaceDialog, keys "<control>_<property>").
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

#include "DgUn.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSettings;

namespace vyro {

class TqSearchDialog : public TDlgFrm {
  Q_OBJECT
 public:
  explicit TqSearchDialog(QWidget* Parent = nullptr);
  ~TqSearchDialog() override;

  QString SearchText() const;
  bool CaseSensitive() const;
  // The field box: its entries and the one selected.
  void SetFields(const QStringList& Names, int Selected);
  int FieldIndex() const;

  // Reads and writes the stored settings of the dialog's section.
  virtual void LoadSettings(QSettings& S);
  virtual void SaveSettings(QSettings& S) const;

  QComboBox* cbFieldName;
  QComboBox* cbSearchText;
  QCheckBox* cbSearchCaseSensitive;

 protected:
  TqSearchDialog(QWidget* Parent, bool Replace);
  // On OK: the texts go to the top of their histories and are stored.
  virtual void Confirmed();
  void done(int Result) override;
  QString FSection;
  QWidget* FBody;
};

class TqReplaceDialog : public TqSearchDialog {
  Q_OBJECT
 public:
  explicit TqReplaceDialog(QWidget* Parent = nullptr);
  QString ReplaceText() const;
  void SetReplaceText(const QString& Text);
  void LoadSettings(QSettings& S) override;
  void SaveSettings(QSettings& S) const override;

  QComboBox* cbReplaceText;

 protected:
  void Confirmed() override;
};

// Puts Text at the top of a history box's list (moved there when listed).
void PushHistory(QComboBox* Box, const QString& Text);

// "Confirm replace": the answers in the order of the walk's actions.
enum class TConfirmAnswer { Cancel, No, Yes, YesToAll };
// Asks "Replace this occurence of "<Text>"?" in the one confirmation window
// of the program (made on first use, kept to the end of the run).
TConfirmAnswer ConfirmReplace(QWidget* Parent, const QString& Text);
// The confirmation window itself (made on first use).
QDialog* ConfirmReplaceDialog();

}  // namespace vyro
