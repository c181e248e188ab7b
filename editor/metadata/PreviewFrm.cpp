/*
 * Previews and prints pages that come in one of two ways. SetPaint gives a function that paints
 * straight to the printer; SetPageMaker gives one that records pages as pictures on a worker
 * thread, which FPaint then replays. For the second, StartJob starts the worker, JobTick polls its
 * progress and JobDone tidies up on the window's thread. FJob carries the pages, counts and stop
 * flag between the threads, while FPrinting decides which buttons work and whether a close must
 * wait.
 */
#include "PreviewFrm.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "MessageBoxes.h"

namespace vyro {

namespace {

// The entries with a percent sign are zoom factors, the last two are fitted modes. SetScale
// compares those two by their exact words, so both places must change together.
const char* const kScales[] = {"500%", "200%", "150%", "100%",       "75%",
                               "50%",  "25%",  "10%",  "Page Width", "Whole Page"};

}  // namespace

TPreviewFrm::TPreviewFrm(std::unique_ptr<QPrinter> Printer, const QString& Title, TKind Kind,
                         QWidget* Parent)
    : QDialog(Parent), FPrinter(std::move(Printer)), FKind(Kind) {
  setObjectName(QStringLiteral("PreviewFrm"));
  setWindowTitle(QStringLiteral("Preview - ") + Title);
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  auto* bar = new QToolBar(this);
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  lay->addWidget(bar);
  // The widget borrows the printer, which this window owns, so dialogs and preview work on the
  // same settings.
  FPreview = new QPrintPreviewWidget(FPrinter.get(), this);
  lay->addWidget(FPreview, 1);
  auto* status = new QHBoxLayout;
  status->setContentsMargins(0, 0, 6, 0);
  FStatus = new QLabel(this);
  FStatus->setObjectName(QStringLiteral("PreviewStatus"));
  FStatus->setContentsMargins(6, 3, 6, 3);
  status->addWidget(FStatus, 1);
  FProgress = new QProgressBar(this);
  FProgress->setObjectName(QStringLiteral("PreviewProgress"));
  FProgress->setFormat(QStringLiteral("Preparing pages: %v of %m"));
  FProgress->setMaximumWidth(320);
  FProgress->hide();
  status->addWidget(FProgress);
  lay->addLayout(status);

  auto button = [&](const QString& text, const char* icon) {
    auto* b = new QToolButton(bar);
    b->setText(text);
    b->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setObjectName(QStringLiteral("tb") + QString(text).remove(QLatin1Char(' ')));
    bar->addWidget(b);
    return b;
  };
  FPrintBtn = button(QStringLiteral("Print"), "document-print");
  FSetup = button(QStringLiteral("Setup"), "document-page-setup");
  QToolButton* scale = button(QStringLiteral("Scale"), "zoom-in");
  FPrev = button(QStringLiteral("Previous"), "go-previous");
  FNext = button(QStringLiteral("Next"), "go-next");
  bar->addSeparator();
  FStop = button(QStringLiteral("Stop"), "process-stop");
  FStop->setEnabled(false);
  FClose = button(QStringLiteral("Close"), "window-close");
  for (QToolButton* b : {FPrev, FNext}) {
    // Held down, the page buttons repeat: after 400 ms, then every 100 ms.
    b->setAutoRepeat(true);
    b->setAutoRepeatDelay(400);
    b->setAutoRepeatInterval(100);
  }
  auto* menu = new QMenu(scale);
  menu->setObjectName(QStringLiteral("ScaleMenu"));
  auto* group = new QActionGroup(menu);
  for (const char* s : kScales) {
    QAction* a = menu->addAction(QString::fromLatin1(s));
    a->setCheckable(true);
    a->setChecked(FScale == a->text());
    group->addAction(a);
    connect(a, &QAction::triggered, this, [this, a] { SetScale(a->text()); });
  }
  scale->setMenu(menu);
  scale->setPopupMode(QToolButton::InstantPopup);

  // Runs for the preview and for FPreview->print() alike. Qt does not support exceptions leaving a
  // slot, so a failed painting ends in a message.
  connect(FPreview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* P) {
    if (!FPaint) return;
    try {
      FPaint(*P);
    } catch (const std::exception& e) {
      ShowError(this, QString::fromUtf8(e.what()));
    }
  });
  connect(FPreview, &QPrintPreviewWidget::previewChanged, this, &TPreviewFrm::UpdateStatus);
  connect(FPrintBtn, &QToolButton::clicked, this, [this] {
    QPrintDialog dlg(FPrinter.get(), this);
    if (dlg.exec() == QDialog::Accepted) {
      // FDirect paints the document afresh on the chosen printer; without it the widget asks for
      // FPaint through paintRequested.
      if (FDirect) {
        try {
          FDirect(*FPrinter);
        } catch (const std::exception& e) {
          ShowError(this, QString::fromUtf8(e.what()));
        }
      } else {
        FPreview->print();
      }
    }
    UpdatePrintHint();
  });
  connect(FSetup, &QToolButton::clicked, this, [this] {
    QPageSetupDialog dlg(FPrinter.get(), this);
    if (dlg.exec() != QDialog::Accepted) return;
    // Recorded pages were laid out for the old paper, so they must be made again; a plain paint
    // function only has to run again.
    if (FMaker)
      StartJob();
    else
      FPreview->updatePreview();
    UpdatePrintHint();
  });
  connect(FStop, &QToolButton::clicked, this, &TPreviewFrm::StopPrinting);
  FTick.setInterval(100);
  connect(&FTick, &QTimer::timeout, this, &TPreviewFrm::JobTick);
  connect(&FWatcher, &QFutureWatcherBase::finished, this, &TPreviewFrm::JobDone);
  connect(FPrev, &QToolButton::clicked, this, [this] {
    FPreview->setCurrentPage(FPreview->currentPage() - 1);
    UpdateStatus();
  });
  connect(FNext, &QToolButton::clicked, this, [this] {
    FPreview->setCurrentPage(FPreview->currentPage() + 1);
    UpdateStatus();
  });
  // reject is virtual, so this reaches the override below and waits for a running job.
  connect(FClose, &QToolButton::clicked, this, &QDialog::reject);
  SetScale(FScale);
  // Mouse presses land on the viewport of the view inside the preview widget, so the filter has to
  // sit there. Grid previews get no click zoom.
  if (FKind == TKind::Text)
    if (auto* view = FPreview->findChild<QGraphicsView*>())
      view->viewport()->installEventFilter(this);
  setWindowState(windowState() | Qt::WindowMaximized);
  resize(1000, 720);
}

TPreviewFrm::~TPreviewFrm() {
  // The worker holds the job and its own copy of what it paints; it ends
  // after the page in hand.
  if (FJob) FJob->Stop = true;
  FWatcher.waitForFinished();
}

// Keeps the maker, because Setup needs it to make the pages again. Direct may be empty.
void TPreviewFrm::SetPageMaker(TPageMaker Maker, std::function<void(QPrinter&)> Direct) {
  FMaker = std::move(Maker);
  FDirect = std::move(Direct);
  FPaint = [this](QPrinter& P) {
    // The pictures hold the paper's dots; the preview's printer is the same.
    const std::vector<QPicture> pages = FJob ? FJob->Pages() : std::vector<QPicture>();
    if (pages.empty()) return;
    QPainter p(&P);
    // A picture plays itself scaled from the screen's resolution to the
    // device's; its dots are the device's already.
    const QPicture& first = pages.front();
    // At 96 dpi for the picture and 600 for the printer, playing enlarges 6.25 times; the factor
    // 96 / 600 = 0.16 cancels that. The casts matter, since whole-number division would give 0.
    p.scale(static_cast<double>(first.logicalDpiX()) / P.logicalDpiX(),
            static_cast<double>(first.logicalDpiY()) / P.logicalDpiY());
    for (std::size_t i = 0; i < pages.size(); ++i) {
      // The printer starts on its first page, so three pictures need two new pages.
      if (i > 0) P.newPage();
      p.drawPicture(0, 0, pages[i]);
    }
  };
  StartJob();
}

void TPreviewFrm::StartJob() {
  // The old worker must end before its job is replaced, so that one job at most runs. The wait
  // blocks the window until then.
  if (FJob) {
    FJob->Stop = true;
    FWatcher.waitForFinished();
  }
  FJob = std::make_shared<TPageJob>();
  FShownPages = 0;
  FPrinting = true;
  // An empty range shows a busy bar until JobTick learns the total.
  FProgress->setRange(0, 0);
  FProgress->show();
  UpdateButtons();
  // Read here and passed by value, so the worker does not need the printer, which belongs to the
  // window's thread.
  const TPageGeometry geometry{static_cast<double>(FPrinter->resolution()),
                               FPrinter->paperRect(QPrinter::DevicePixel).size()};
  FWatcher.setFuture(QtConcurrent::run([job = FJob, maker = FMaker, geometry] {
    // An exception kept in the future would be thrown again by waitForFinished, which the
    // destructor calls too.
    try {
      maker(*job, geometry);
    } catch (...) {
      // What was painted stays; the rest is left out.
    }
  }));
  FTick.start();
}

void TPreviewFrm::JobTick() {
  if (!FJob) return;
  const int made = FJob->Made(), total = FJob->Total;
  // A total of 0 means it is not known yet, so the busy bar stays.
  if (total > 0) FProgress->setRange(0, total);
  FProgress->setValue(made);
  // The pages shown are replaced by those made so far whenever their
  // number has doubled: a long print costs few repaints.
  if (made > 0 && made >= 2 * FShownPages) {
    // If every count is seen, the repaints come at 1, 2, 4, 8 pages and so on: seven for 100
    // pages, before the last one in JobDone.
    FShownPages = made;
    FPreview->updatePreview();
  }
  UpdateStatus();
}

// Runs after a full job and after a stopped one. FPrinting must be cleared before UpdateButtons
// reads it, and the preview is repainted because the latest pages may not have been shown yet.
void TPreviewFrm::JobDone() {
  FTick.stop();
  FPrinting = false;
  FProgress->hide();
  FShownPages = FJob ? FJob->Made() : 0;
  FPreview->updatePreview();
  UpdateButtons();
  UpdateStatus();
  if (FCloseWhenStopped) {
    FCloseWhenStopped = false;
    QDialog::reject();
  }
}

// Only raises the flag; FPrinting and the buttons change in JobDone, once the worker has ended.
void TPreviewFrm::StopPrinting() {
  if (FPrinting && FJob) FJob->Stop = true;
}

int TPreviewFrm::PagesMade() const { return FJob ? FJob->Made() : 0; }
int TPreviewFrm::PagesTotal() const { return FJob ? FJob->Total.load() : 0; }

void TPreviewFrm::UpdateButtons() {
  FStop->setEnabled(FPrinting);
  FClose->setEnabled(!FPrinting);
  FPrintBtn->setEnabled(!FPrinting);
  FSetup->setEnabled(!FPrinting);
}

void TPreviewFrm::reject() {
  // Closing while the pages are painted stops them first, then closes.
  if (FPrinting) {
    FCloseWhenStopped = true;
    StopPrinting();
    return;
  }
  QDialog::reject();
}

void TPreviewFrm::keyPressEvent(QKeyEvent* Event) {
  // Escape stops the job but keeps the window open with the pages made so far; pressed again after
  // that, it closes.
  if (Event->key() == Qt::Key_Escape && FPrinting) {
    StopPrinting();
    return;
  }
  QDialog::keyPressEvent(Event);
}

void TPreviewFrm::closeEvent(QCloseEvent* Event) {
  if (FPrinting) {
    // Ignoring the event keeps the window alive; reject then notes the wish to close, and JobDone
    // carries it out.
    Event->ignore();
    reject();
    return;
  }
  QDialog::closeEvent(Event);
}

void TPreviewFrm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  UpdatePrintHint();
}

void TPreviewFrm::UpdatePrintHint() {
  // Output to a file has no printer to name, so the button then just says Print. An unnamed native
  // printer falls back to the system's default.
  QString name =
      FPrinter->outputFormat() == QPrinter::NativeFormat ? FPrinter->printerName() : QString();
  if (name.isEmpty() && FPrinter->outputFormat() == QPrinter::NativeFormat)
    name = QPrinterInfo::defaultPrinterName();
  SetPrintHint(name);
}

void TPreviewFrm::SetPrintHint(const QString& PrinterName) {
  const QString& name = PrinterName;
  if (FKind != TKind::Text || name.isEmpty()) {
    FPrintBtn->setToolTip(QStringLiteral("Print"));
    FPrintBtn->setStatusTip(QString());
    return;
  }
  FPrintBtn->setToolTip(QStringLiteral("Print (") + name + QLatin1Char(')'));
  FPrintBtn->setStatusTip(QStringLiteral("Print the document on ") + name);
}

void TPreviewFrm::SetPaint(std::function<void(QPrinter&)> Paint) {
  FPaint = std::move(Paint);
  FPreview->updatePreview();
  UpdateStatus();
}

// Choice must be one of the two fitted names or a number with a percent sign: "75%" gives the
// factor 0.75.
void TPreviewFrm::SetScale(const QString& Choice) {
  FScale = Choice;
  if (Choice == QStringLiteral("Page Width")) {
    FPreview->fitToWidth();
  } else if (Choice == QStringLiteral("Whole Page")) {
    FPreview->fitInView();
  } else {
    FPreview->setZoomMode(QPrintPreviewWidget::CustomZoom);
    // The widget's 100% is the page at the screen's resolution.
    FPreview->setZoomFactor(QString(Choice).remove(QLatin1Char('%')).toDouble() / 100.0);
  }
}

// A fitted page counts as 100%, so a right click there gives 50%. From 75% a left click gives 150%
// and a right click 37.5%, rounded to 38%. At 25% a right click changes nothing.
void TPreviewFrm::ClickZoom(bool Left) {
  const bool fitted = !FScale.endsWith(QLatin1Char('%'));
  const double now = fitted ? 1.0 : QString(FScale).remove(QLatin1Char('%')).toDouble() / 100.0;
  double next = Left ? (fitted ? 1.0 : std::min(4.0, now * 2)) : std::max(0.25, now / 2);
  SetScale(QString::number(qRound(next * 100)) + QLatin1Char('%'));
}

bool TPreviewFrm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::MouseButtonPress) {
    const auto button = static_cast<QMouseEvent*>(Event)->button();
    if (button == Qt::LeftButton || button == Qt::RightButton) {
      ClickZoom(button == Qt::LeftButton);
      // The press is used up here, so the view does not act on it as well; other buttons pass on.
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TPreviewFrm::UpdateStatus() {
  const int page = FPreview->currentPage(), count = FPreview->pageCount();
  // Pages count from 1, so with a single page both buttons are off.
  FPrev->setEnabled(page > 1);
  FNext->setEnabled(page < count);
  FStatus->setText(FKind == TKind::Grid ? QStringLiteral("Page %1 of %2").arg(page).arg(count)
                                        : QStringLiteral(" Page: %1").arg(page));
}

}  // namespace vyro
