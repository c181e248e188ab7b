// The print preview window of grids and texts: captioned "Preview - " and
// the print title, with Print, Setup, Scale, Previous, Next, Stop and Close,
// and the page number in its status line. It repaints through the function
// it is given whenever the page set-up changes; or its pages are painted
// on a worker, shown as they come, and Stop ends that early.
#pragma once

#include <QDialog>
#include <QPicture>
#include <QSizeF>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "JobRunner.h"

class QLabel;
class QPrinter;
class QPrintPreviewWidget;
class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace vyro {

class TPageCanvas;

// The paper the pages are painted for: dots per inch and the paper's size
// in dots.
struct TPageGeometry {
  double Resolution = 0;
  QSizeF Paper;
};

// Pages painted on a worker, one picture each (Done counts them, Total is
// the pages to come); the window reads them as they come and may cancel.
struct TPageJob : TJob {
  void Add(QPicture Page) {
    std::lock_guard lock(FMutex);
    FPages.push_back(std::move(Page));
    Done = static_cast<std::int64_t>(FPages.size());
  }
  std::vector<QPicture> Pages() const {
    std::lock_guard lock(FMutex);
    return FPages;
  }
  int Made() const {
    std::lock_guard lock(FMutex);
    return static_cast<int>(FPages.size());
  }

 private:
  mutable std::mutex FMutex;
  std::vector<QPicture> FPages;
};
using TPageMaker = std::function<void(TPageJob& Job, const TPageGeometry& Geometry)>;
// Prints on the printer it is given, on a worker; stops after the page in
// hand once Stop is set.
using TDirectPrint = std::function<void(QPrinter& Printer, const std::atomic<bool>& Stop)>;

class TPreviewFrm : public QDialog {
  Q_OBJECT
 public:
  // Grid: the status line reads "Page n of m"; Text: " Page: n".
  enum class TKind { Grid, Text };
  TPreviewFrm(std::unique_ptr<QPrinter> Printer, const QString& Title, TKind Kind,
              QWidget* Parent = nullptr);
  ~TPreviewFrm() override;

  void SetPaint(std::function<void(QPrinter&)> Paint);
  // Pages from a worker; Print paints the printer's pages through Direct
  // (on a worker too) unless the pages made serve.
  void SetPageMaker(TPageMaker Maker, TDirectPrint Direct);
  // Prints on the window's printer on a worker, as Print does after its
  // dialog: the pages made (Replay) or the whole grid through Direct, which
  // Stop ends.
  void PrintDirect(bool Replay = false);
  // While the worker paints: Stop and Print and Setup wait; Close is off.
  bool Printing() const { return FPrinting; }
  void StopPrinting();
  // The pages made by the worker so far, of how many.
  int PagesMade() const;
  int PagesTotal() const;
  // The pages made so far, painted on the printer (the same paper).
  void ReplayPages(QPrinter& Printer) const;
  // The pages given, painted on the printer; on any thread.
  static void ReplayPages(QPrinter& Printer, const std::vector<QPicture>& Pages);
  // The pages shown and the one in view, from 1 (0 when there are none).
  int PageCount() const;
  int CurrentPage() const;
  void GoToPage(int Page);
  // The scale of the page in view (1: the paper at the screen's resolution).
  double ZoomFactor() const;
  QPrintPreviewWidget* PreviewWidget() const { return FPreview; }
  QPrinter& Printer() const { return *FPrinter; }
  QLabel* StatusLabel() const { return FStatus; }
  QToolButton* StopButton() const { return FStop; }
  QToolButton* CloseButton() const { return FClose; }
  QToolButton* PrintButton() const { return FPrintBtn; }
  // The print button's hints name the printer the document goes to.
  void UpdatePrintHint();
  // A text preview's hints for that printer ("" when none is chosen).
  void SetPrintHint(const QString& PrinterName);
  // "500%" ... "10%", "Page Width", "Whole Page".
  void SetScale(const QString& Choice);
  QString Scale() const { return FScale; }
  // The text preview's page clicks: left doubles the scale up to 400%
  // (from a fitted page it goes to 100%), right halves it down to 25%.
  void ClickZoom(bool Left);

 public slots:
  void reject() override;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  void UpdateStatus();
  void StartJob();
  void JobTick();
  void JobDone(std::exception_ptr Error);
  void UpdateButtons();
  void ApplyZoom();

  // Shared with a print on a worker, which may outlive the window.
  std::shared_ptr<QPrinter> FPrinter;
  QStackedWidget* FStack;
  QPrintPreviewWidget* FPreview;
  QScrollArea* FScroll;
  TPageCanvas* FCanvas;
  QLabel* FStatus;
  QToolButton* FPrev;
  QToolButton* FNext;
  QToolButton* FPrintBtn;
  QToolButton* FSetup;
  QToolButton* FStop;
  QToolButton* FClose;
  QProgressBar* FProgress;
  TKind FKind;
  QString FScale = QStringLiteral("Whole Page");
  std::function<void(QPrinter&)> FPaint;
  TDirectPrint FDirect;
  bool FPrintingPaper = false;
  TPageMaker FMaker;
  std::shared_ptr<TPageJob> FJob;
  TPageGeometry FGeometry;
  // Pages and prints run on it one at a time; the window never waits for
  // it: closed, it cancels the job and the worker ends on its own.
  TJobRunner FRunner;
  QTimer FTick;
  int FShownPages = 0;
  bool FPrinting = false;
  bool FCloseWhenStopped = false;
  // New pages were asked for while a job ran: they start when it has stopped.
  bool FRestartWhenStopped = false;
};

}  // namespace vyro
