/*
 * Shows print pages in one of two views and sends them to the printer. Without a page maker, a
 * QPrintPreviewWidget asks for its pages through FPaint; once SetPageMaker has set FMaker, a
 * canvas shows pictures that a worker adds to FJob. StartJob starts that worker, FTick polls the
 * job through JobTick, and JobDone settles the window when it ends. PrintDirect uses the same
 * runner, so pages and paper never overlap. FPrinting stays true from the start of either until
 * JobDone, which then carries out a close or a restart that was asked for meanwhile.
 */
#include "PreviewFrm.h"

#include <utility>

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
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "MessageBoxes.h"

#include <algorithm>

namespace vyro {

namespace {

// ApplyZoom and SetScale compare the last two by their exact text and read the others as a number
// before the percent sign, so a new entry must fit one of these forms.
const char* const kScales[] = {"500%", "200%", "150%", "100%",       "75%",
                               "50%",  "25%",  "10%",  "Page Width", "Whole Page"};

// In screen pixels, on each side of the sheet. SetZoom adds it twice and ApplyZoom takes it off
// twice; the two must agree for a fitted page to fill the view without scrolling.
constexpr int kPageMargin = 12;

}  // namespace

// One page of pictures at a time, painted when shown: the pages a worker
// has made so far cost nothing until they are looked at.
class TPageCanvas : public QWidget {
 public:
  using QWidget::QWidget;

  // Keeps the page in view while the list grows under it. A shorter list moves the view to its
  // last page, and an empty one to index 0, which paintEvent then shows as a blank sheet.
  void SetPages(std::vector<QPicture> Pages) {
    FPages = std::move(Pages);
    FPage = std::clamp(FPage, 0, std::max(0, static_cast<int>(FPages.size()) - 1));
    update();
  }
  int Count() const { return static_cast<int>(FPages.size()); }
  int Page() const { return FPage; }
  void SetPage(int Page) {
    // Pages count from 0 here. Out of range goes to the nearest end: of 5 pages, 7 becomes 4 and
    // -1 becomes 0.
    FPage = std::clamp(Page, 0, std::max(0, Count() - 1));
    update();
  }
  void SetPaper(const TPageGeometry& G) { FPaper = G; }
  // The page's size at 100%: the paper at the screen's resolution.
  QSizeF Natural() const {
    // Before StartJob has set a paper there is nothing to divide by; the empty size returned makes
    // ApplyZoom leave the canvas alone.
    if (FPaper.Resolution <= 0) return {};
    // For example, 5100 dots at 600 dpi on a 96 dpi screen give 5100 * 96 / 600 = 816 pixels.
    return FPaper.Paper * (logicalDpiX() / FPaper.Resolution);
  }
  void SetZoom(double Zoom) {
    FZoom = Zoom;
    const QSizeF page = Natural() * FZoom;
    // The scroll area goes by the widget's own size, so the zoom has to be turned into a fixed
    // size for the scroll bars to follow it.
    setFixedSize(static_cast<int>(page.width()) + 2 * kPageMargin,
                 static_cast<int>(page.height()) + 2 * kPageMargin);
    update();
  }
  double Zoom() const { return FZoom; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Mid));
    const QSizeF page = Natural() * FZoom;
    const QRectF sheet(kPageMargin, kPageMargin, page.width(), page.height());
    p.fillRect(sheet.translated(4, 4), QColor(0x50, 0x50, 0x50));
    p.fillRect(sheet, Qt::white);
    // With no page yet the white sheet stays empty, so the window already shows the paper's shape
    // while the first page is being made.
    if (FPage >= Count() || FPaper.Resolution <= 0) return;
    const QPicture& pic = FPages[static_cast<std::size_t>(FPage)];
    p.setClipRect(sheet);
    p.translate(sheet.topLeft());
    // Dots to screen pixels, less the picture's own scaling to the device.
    const double dots = FZoom * logicalDpiX() / FPaper.Resolution;
    // drawPicture multiplies by screen dpi over picture dpi, which cancels the second factor here
    // and leaves dots. At zoom 0.5, 600 dpi paper and a 96 dpi screen, dots is 0.08, so a sheet
    // 5100 dots wide takes 408 pixels.
    p.scale(dots * pic.logicalDpiX() / logicalDpiX(), dots * pic.logicalDpiY() / logicalDpiY());
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.drawPicture(0, 0, pic);
  }

 private:
  // QPicture shares its data implicitly, so taking a new list from the job copies handles and not
  // the drawings.
  std::vector<QPicture> FPages;
  int FPage = 0;
  double FZoom = 1;
  TPageGeometry FPaper;
};

// Kind settles the wording, the print hints and whether Stop is visible; which view is used
// depends on FMaker instead. The stack opens on the preview widget, being the first one added,
// until SetPageMaker turns to the canvas.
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
  FStack = new QStackedWidget(this);
  FPreview = new QPrintPreviewWidget(FPrinter.get(), FStack);
  FStack->addWidget(FPreview);
  FScroll = new QScrollArea(FStack);
  FScroll->setObjectName(QStringLiteral("PageView"));
  FScroll->setAlignment(Qt::AlignCenter);
  FScroll->setBackgroundRole(QPalette::Mid);
  FCanvas = new TPageCanvas;
  FScroll->setWidget(FCanvas);
  // The viewport's resize events lead eventFilter to fit the page again.
  FScroll->viewport()->installEventFilter(this);
  FStack->addWidget(FScroll);
  lay->addWidget(FStack, 1);
  auto* status = new QHBoxLayout;
  status->setContentsMargins(0, 0, 6, 0);
  FStatus = new QLabel(this);
  FStatus->setObjectName(QStringLiteral("PreviewStatus"));
  FStatus->setContentsMargins(6, 3, 6, 3);
  status->addWidget(FStatus, 1);
  FProgress = new QProgressBar(this);
  FProgress->setObjectName(QStringLiteral("PreviewProgress"));
  FProgress->setFormat(QStringLiteral("Preparing pages: %v of %m"));
  FProgress->setMinimumWidth(260);
  FProgress->setMaximumWidth(360);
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
  // Text pages are painted at once; only the grid's come from a worker.
  FStop->setVisible(FKind == TKind::Grid);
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
    // FScale has its default from the class already, so that entry starts checked; the action
    // group unchecks it when another is picked.
    a->setChecked(FScale == a->text());
    group->addAction(a);
    connect(a, &QAction::triggered, this, [this, a] { SetScale(a->text()); });
  }
  scale->setMenu(menu);
  scale->setPopupMode(QToolButton::InstantPopup);

  connect(FPreview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* P) {
    // The widget may ask for pages before SetPaint has given a function. An exception from the
    // painting is shown here because it must not travel through Qt's signal code.
    if (!FPaint) return;
    try {
      FPaint(*P);
    } catch (const std::exception& e) {
      ShowError(this, QString::fromUtf8(e.what()));
    }
  });
  connect(FPreview, &QPrintPreviewWidget::previewChanged, this, &TPreviewFrm::UpdateStatus);
  connect(FPrintBtn, &QToolButton::clicked, this, [this] {
    // The dialog writes its choices into the window's own printer. That is why resolution and
    // paper are compared with FGeometry after it, to tell whether the pages made still match.
    QPrintDialog dlg(FPrinter.get(), this);
    if (dlg.exec() == QDialog::Accepted) {
      if (FMaker) {
        // The pages made already serve when the paper is the same and none
        // is missing; else the printer gets its own.
        const bool same = FJob && FJob->Made() > 0 && FJob->Made() == FJob->Total &&
                          FPrinter->resolution() == FGeometry.Resolution &&
                          FPrinter->paperRect(QPrinter::DevicePixel).size() == FGeometry.Paper;
        PrintDirect(same);
      } else {
        FPreview->print();
      }
    }
    UpdatePrintHint();
  });
  connect(FSetup, &QToolButton::clicked, this, [this] {
    QPageSetupDialog dlg(FPrinter.get(), this);
    if (dlg.exec() != QDialog::Accepted) return;
    if (FMaker)
      StartJob();
    else
      FPreview->updatePreview();
    UpdatePrintHint();
  });
  connect(FStop, &QToolButton::clicked, this, &TPreviewFrm::StopPrinting);
  // The worker sends no signal for a finished page; the window looks at the job ten times a second
  // instead.
  FTick.setInterval(100);
  connect(&FTick, &QTimer::timeout, this, &TPreviewFrm::JobTick);
  connect(FPrev, &QToolButton::clicked, this, [this] { GoToPage(CurrentPage() - 1); });
  connect(FNext, &QToolButton::clicked, this, [this] { GoToPage(CurrentPage() + 1); });
  connect(FClose, &QToolButton::clicked, this, &QDialog::reject);
  // No paper is set yet, so this reaches the preview widget alone; StartJob applies the scale to
  // the canvas later.
  SetScale(FScale);
  // Mouse presses go to the viewport of the graphics view inside the preview widget, so the filter
  // for ClickZoom has to sit there.
  if (FKind == TKind::Text)
    if (auto* view = FPreview->findChild<QGraphicsView*>())
      view->viewport()->installEventFilter(this);
  setWindowState(windowState() | Qt::WindowMaximized);
  resize(1000, 720);
}

// The worker holds its job, the printer and its own copy of what it
// paints: the runner going with the window cancels it, and it ends after
// the page in hand.
TPreviewFrm::~TPreviewFrm() = default;

// FMaker must be set before StartJob, which hands a copy of it to the worker. From here on the
// page count, the current page and the zoom are read from the canvas.
void TPreviewFrm::SetPageMaker(TPageMaker Maker, TDirectPrint Direct) {
  FMaker = std::move(Maker);
  FDirect = std::move(Direct);
  FStack->setCurrentWidget(FScroll);
  StartJob();
}

void TPreviewFrm::ReplayPages(QPrinter& P) const {
  ReplayPages(P, FJob ? FJob->Pages() : std::vector<QPicture>());
}

// Uses no member, so the worker of PrintDirect can run it after the window has gone. An empty list
// returns before the painter begins, which would otherwise start a print job without pages.
void TPreviewFrm::ReplayPages(QPrinter& P, const std::vector<QPicture>& pages) {
  if (pages.empty()) return;
  QPainter p;
  if (!p.begin(&P)) throw std::runtime_error("The printer cannot print.");
  // A picture plays itself scaled from the screen's resolution to the
  // device's; its dots are the device's already.
  const QPicture& first = pages.front();
  // With pictures at 96 dpi and a printer at 1200, the scale is 0.08 and the picture's own playing
  // multiplies by 12.5, so one dot of the picture is one dot on paper.
  p.scale(static_cast<double>(first.logicalDpiX()) / P.logicalDpiX(),
          static_cast<double>(first.logicalDpiY()) / P.logicalDpiY());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // A new page is asked for between pictures and not after the last, which would add a blank
    // sheet.
    if (i > 0 && !P.newPage()) throw std::runtime_error("The printer cannot print.");
    p.drawPicture(0, 0, pages[i]);
  }
}

int TPreviewFrm::PageCount() const { return FMaker ? FCanvas->Count() : FPreview->pageCount(); }

int TPreviewFrm::CurrentPage() const {
  return FMaker ? (FCanvas->Count() > 0 ? FCanvas->Page() + 1 : 0) : FPreview->currentPage();
}

void TPreviewFrm::GoToPage(int Page) {
  if (FMaker)
    FCanvas->SetPage(Page - 1);
  else
    FPreview->setCurrentPage(Page);
  UpdateStatus();
}

void TPreviewFrm::StartJob() {
  if (FRunner.Running()) {
    // The window never waits for a worker: the new pages follow the end.
    FRunner.Cancel();
    FRestartWhenStopped = true;
    return;
  }
  // Each run gets a fresh job, since an earlier worker's function may still hold the old one.
  FJob = std::make_shared<TPageJob>();
  FShownPages = 0;
  FCanvas->SetPages({});
  FPrinting = true;
  // A range of 0 to 0 makes Qt show a busy bar; JobTick sets real bounds once the total is known.
  FProgress->setRange(0, 0);
  FProgress->show();
  UpdateButtons();
  // Read on this thread and passed by value, so the worker painting pages has no need to touch the
  // printer.
  const TPageGeometry geometry{static_cast<double>(FPrinter->resolution()),
                               FPrinter->paperRect(QPrinter::DevicePixel).size()};
  FGeometry = geometry;
  FCanvas->SetPaper(geometry);
  ApplyZoom();
  // The work captures copies and not the window, which may be gone before it ends. The zoom had to
  // come after SetPaper, as it depends on the paper's size.
  FRunner.Start(
      FJob,
      [job = FJob, maker = FMaker, geometry](TJob&) {
        try {
          maker(*job, geometry);
        } catch (...) {
          // What was painted stays; the rest is left out.
        }
      },
      [this](std::exception_ptr Error) { JobDone(Error); });
  FTick.start();
}

void TPreviewFrm::JobTick() {
  if (!FJob) return;
  const int made = FJob->Made(), total = static_cast<int>(FJob->Total);
  if (total > 0) FProgress->setRange(0, total);
  FProgress->setValue(made);
  // The list is fetched when the count has changed, sparing a copy and a repaint on the other
  // ticks.
  if (made != FShownPages) {
    FShownPages = made;
    FCanvas->SetPages(FJob->Pages());
  }
  UpdateStatus();
}

// Does nothing while the runner is busy, or when there is neither a direct print nor a replay.
// FTick stays off, so the bar shows busy without a count.
void TPreviewFrm::PrintDirect(bool Replay) {
  if ((!FDirect && !Replay) || FPrinting || FRunner.Running()) return;
  FPrinting = FPrintingPaper = true;
  FProgress->setRange(0, 0);
  FProgress->show();
  UpdateButtons();
  UpdateStatus();
  // The printer is the window's; while it prints, nothing else here uses
  // it. The worker shares it, and the pages, so it may outlive the window.
  std::vector<QPicture> pages = Replay && FJob ? FJob->Pages() : std::vector<QPicture>();
  FRunner.Start(
      [Replay, printer = FPrinter, direct = FDirect, pages = std::move(pages)](TJob& Job) {
        if (Replay)
          ReplayPages(*printer, pages);
        else
          direct(*printer, Job.Cancel);
      },
      [this](std::exception_ptr Error) { JobDone(Error); });
}

// The timer stops and the flags clear first, so that UpdateButtons and UpdateStatus see an idle
// window. Closing wins over restarting: both flags are dropped and no new job begins.
void TPreviewFrm::JobDone(std::exception_ptr Error) {
  FTick.stop();
  FPrinting = false;
  // Failures are shown for a print on paper, and not when the user is closing the window anyway.
  if (std::exchange(FPrintingPaper, false) && Error && !FCloseWhenStopped) {
    QString message = QStringLiteral("The printer cannot print.");
    try {
      std::rethrow_exception(Error);
    } catch (const std::exception& e) {
      message = QString::fromUtf8(e.what());
    } catch (...) {
    }
    ShowError(this, message);
  }
  FProgress->hide();
  // Takes in pages added since the last tick.
  FShownPages = FJob ? FJob->Made() : 0;
  FCanvas->SetPages(FJob ? FJob->Pages() : std::vector<QPicture>());
  UpdateButtons();
  UpdateStatus();
  if (FCloseWhenStopped) {
    FCloseWhenStopped = false;
    FRestartWhenStopped = false;
    QDialog::reject();
    return;
  }
  if (std::exchange(FRestartWhenStopped, false)) StartJob();
}

// Only asks the worker to stop; FPrinting stays true, and the buttons stay as they are, until
// JobDone runs.
void TPreviewFrm::StopPrinting() {
  if (!FPrinting) return;
  FRunner.Cancel();
}

int TPreviewFrm::PagesMade() const { return FJob ? FJob->Made() : 0; }
int TPreviewFrm::PagesTotal() const { return FJob ? static_cast<int>(FJob->Total) : 0; }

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

// Escape during a job stops it and leaves the window open; once idle, it closes the dialog in the
// usual way.
void TPreviewFrm::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape && FPrinting) {
    StopPrinting();
    return;
  }
  QDialog::keyPressEvent(Event);
}

// The window has to stay until the worker has ended, so the event is refused and reject notes the
// wish to close.
void TPreviewFrm::closeEvent(QCloseEvent* Event) {
  if (FPrinting) {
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

// A printer writing to a file has no name to show, which gives the plain hint. A native one
// without a name falls back to the system's default printer.
void TPreviewFrm::UpdatePrintHint() {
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

// For a natural size of 816 by 1056 and a viewport of 1224 by 924, the room is 1200 by 900. Page
// Width gives 1200 / 816 = 1.47, Whole Page the smaller of that and 900 / 1056 = 0.85.
void TPreviewFrm::ApplyZoom() {
  const QSizeF natural = FCanvas->Natural();
  if (natural.isEmpty()) return;
  const QSizeF room = QSizeF(FScroll->viewport()->size()) - QSizeF(2, 2) * kPageMargin;
  double zoom;
  if (FScale == QStringLiteral("Page Width"))
    zoom = room.width() / natural.width();
  else if (FScale == QStringLiteral("Whole Page"))
    zoom = std::min(room.width() / natural.width(), room.height() / natural.height());
  else
    zoom = QString(FScale).remove(QLatin1Char('%')).toDouble() / 100.0;
  // A viewport smaller than the margins leaves no room, or less than none; the floor keeps the
  // zoom positive.
  FCanvas->SetZoom(std::max(0.05, zoom));
}

double TPreviewFrm::ZoomFactor() const { return FMaker ? FCanvas->Zoom() : FPreview->zoomFactor(); }

// Sets both views, whichever is showing.
void TPreviewFrm::SetScale(const QString& Choice) {
  FScale = Choice;
  ApplyZoom();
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

void TPreviewFrm::ClickZoom(bool Left) {
  const bool fitted = !FScale.endsWith(QLatin1Char('%'));
  const double now = fitted ? 1.0 : QString(FScale).remove(QLatin1Char('%')).toDouble() / 100.0;
  // From 75%, left clicks give 150%, 300% and then 400%; right clicks give 38% (37.5 rounded) and
  // then 25%. A right click on a fitted page starts from 100% and gives 50%.
  double next = Left ? (fitted ? 1.0 : std::min(4.0, now * 2)) : std::max(0.25, now / 2);
  SetScale(QString::number(qRound(next * 100)) + QLatin1Char('%'));
}

bool TPreviewFrm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FScroll->viewport()) {
    // A percentage does not depend on the window's size, so only the fitted scales are worked out
    // again.
    if (Event->type() == QEvent::Resize && !FScale.endsWith(QLatin1Char('%'))) ApplyZoom();
    return QDialog::eventFilter(Watched, Event);
  }
  // Just the text preview's view gets this far. The press is consumed, so the view does not act on
  // it as well.
  if (Event->type() == QEvent::MouseButtonPress) {
    const auto button = static_cast<QMouseEvent*>(Event)->button();
    if (button == Qt::LeftButton || button == Qt::RightButton) {
      ClickZoom(button == Qt::LeftButton);
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

// The order of the cases matters: a print on paper hides the page number, and page making does so
// until its first page is shown. With no pages, both page buttons are off.
void TPreviewFrm::UpdateStatus() {
  const int page = CurrentPage(), count = PageCount();
  if (FPrintingPaper) {
    FStatus->setText(QStringLiteral("Printing..."));
    return;
  }
  if (FPrinting && FShownPages == 0) {
    FPrev->setEnabled(false);
    FNext->setEnabled(false);
    FStatus->setText(QStringLiteral("Preparing pages..."));
    return;
  }
  FPrev->setEnabled(page > 1);
  FNext->setEnabled(page < count);
  FStatus->setText(FKind == TKind::Grid ? QStringLiteral("Page %1 of %2").arg(page).arg(count)
                                        : QStringLiteral(" Page: %1").arg(page));
}

}  // namespace vyro
