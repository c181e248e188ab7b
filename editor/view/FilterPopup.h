// The drop-down of a column's filter: a searchable check list of the
// field's values with their counts, "(All)", "Checked" and "Unchecked", a
// condition ("Starts with" ... "Smaller than") and "Clear". The list is a
// view over the sorted dictionary, so a field of a million values opens
// without building a million widgets.
#pragma once

#include <QAbstractListModel>
#include <QFrame>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "RowFilter.h"

class QComboBox;
class QLineEdit;
class QListView;
class QTimer;
class QToolButton;

namespace vyro {

class TFilterValueModel : public QAbstractListModel {
  Q_OBJECT
 public:
  // List: null while the values are still being put in order; the model
  // then shows one line that says so.
  TFilterValueModel(const TKelBinaryTree& Values,
                    std::shared_ptr<const std::vector<TFilterValue>> List,
                    QObject* Parent = nullptr);
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;

  enum class TShow { All, Checked, Unchecked };
  // Shows the values containing Text (letter case ignored) of the kind.
  void Show(const QString& Text, TShow Kind);
  void CheckAll(bool On);
  bool Ready() const { return FList != nullptr; }
  // Values in the list (0 while it is not there).
  std::size_t Size() const { return FList ? FList->size() : 0; }
  // The list arrives; the checks and what is shown stay.
  void SetValues(std::shared_ptr<const std::vector<TFilterValue>> List);
  bool AllChecked() const;
  // The check flags, one per dictionary entry, and NULL's.
  std::vector<std::uint8_t>& Checked() { return FChecked; }
  bool& NullChecked() { return FNull; }

 private:
  bool IsChecked(const TFilterValue& V) const;
  const TKelBinaryTree& FValues;
  std::shared_ptr<const std::vector<TFilterValue>> FList;
  QString FText;
  TShow FKind = TShow::All;
  std::vector<std::int32_t> FShown;  // indexes into FList
  std::vector<std::uint8_t> FChecked;
  bool FNull = true;
};

class TFilterPopup : public QFrame {
  Q_OBJECT
 public:
  // Current: the column's filter now, if it has one.
  // List: the field's values as FilterValues gives them.
  TFilterPopup(TDatArray& DD, std::int32_t Col,
               std::shared_ptr<const std::vector<TFilterValue>> List, const TColumnFilter* Current,
               QWidget* Parent = nullptr);
  void SetValues(std::shared_ptr<const std::vector<TFilterValue>> List) {
    FModel->SetValues(std::move(List));
  }
  // Called with the new filter, or nullopt for none, when the user confirms.
  std::function<void(std::optional<TColumnFilter>)> Applied;

  QLineEdit* edSearch;
  QListView* lvValues;
  QToolButton* btAll;
  QToolButton* btChecked;
  QToolButton* btUnchecked;
  QComboBox* cbCondition;
  QLineEdit* edCondition;
  TFilterValueModel* Values() const { return FModel; }
  // OK as the button gives it.
  void Confirm();
  void ClearFilter();

 private:
  void Refilter();
  static constexpr std::size_t kTypingPause = 100000;
  QTimer* FTyping = nullptr;
  TFilterValueModel* FModel;
  TFilterValueModel::TShow FShow = TFilterValueModel::TShow::All;
};

}  // namespace vyro
