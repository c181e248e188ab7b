// TMetadataDlgFrm: what is known about the table of one document - the
// field list with its statistics and profile, the header's values with the
// lineage, and the XML header - and the LOAD statement built from it. The
// field statistics are counted on the thread pool; the dialog shows their
// progress and can stop them.
#pragma once

#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DgUn.h"
#include "JobRunner.h"
#include "Metadata.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace vyro {

class TGridFrame;
class TTextEditorFrame;

class TMetadataDlgFrm : public TDlgFrm {
  Q_OBJECT
 public:
  explicit TMetadataDlgFrm(QWidget* Parent = nullptr);
  ~TMetadataDlgFrm() override;

  QString TableName;
  QString FileName;
  // The profile's values as the grid shows them ("Show numbers in their
  // field's format"); set before Prepare.
  bool NumbersInFieldFormat = true;
  std::string LoadStatement;

  // Runs the counting of the field rows: Work on a worker, with a cancel
  // flag, and End on this thread once it has returned. The document's view
  // runs it as a command of its document, which stays busy (FP unchanged)
  // until the worker has let go, even when the dialog has closed before.
  using TRunCount = std::function<void(std::function<void(const std::atomic<bool>& Cancel)> Work,
                                       std::function<void(std::exception_ptr Error)> End)>;
  // Fills the pages and builds the statement. The field rows come from a
  // worker that reads FP, run by Run (by the dialog's own runner when none
  // is given: then FP must outlive the worker).
  void Prepare(const std::string& XML, const TFP& FP, bool Modified, std::int32_t RecordsCount,
               TRunCount Run = {});
  // The field rows are in the grid (or their counting failed or stopped).
  bool FieldsDone() const { return FFieldsDone; }

  QTabWidget* Pages() const { return FPages; }
  QLabel* TotalLabel() const { return FTotal; }
  TGridFrame* FieldsFrame() const { return FFields; }
  TGridFrame* FileFrame() const { return FFile; }
  TGridFrame* LineageFrame() const { return FLineage; }
  TTextEditorFrame* XmlFrame() const { return FXml; }
  QTableWidget* TopValues() const { return FTop; }
  QPushButton* GenerateBtn() const { return FGenerate; }

  // "Generate Load Statement...": the statement dialog, then the clipboard.
  void GenerateActn();

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  struct TFieldsResult {
    std::vector<TFieldStatistics> Rows;
    std::vector<TFieldProfile> Profiles;
  };
  void FieldsCounted(const std::shared_ptr<TFieldsResult>& Result, std::exception_ptr Error);
  void ShowTopValues();

  QTabWidget* FPages;
  QLabel* FTotal;
  TGridFrame* FFields;
  TGridFrame* FFile;
  TGridFrame* FLineage;
  TTextEditorFrame* FXml;
  QWidget* FProgressRow;
  QProgressBar* FProgress;
  QLabel* FTopTitle;
  QTableWidget* FTop;
  QPushButton* FGenerate;
  QPushButton* FProduct;
  std::shared_ptr<std::atomic<bool>> FCancel = std::make_shared<std::atomic<bool>>(false);
  // The counting's progress in thousandths, shared with its worker, which
  // never touches a widget; FTick shows it.
  std::shared_ptr<std::atomic<int>> FPermille = std::make_shared<std::atomic<int>>(-1);
  QTimer FTick;
  TJobRunner FRunner;
  std::vector<TFieldProfile> FProfiles;
  bool FFieldsDone = false;
  bool FPlaced = false;
};

}  // namespace vyro
