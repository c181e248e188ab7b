/*
 * Runs the editor's main window: a strip of document and comparison tabs, a banner, the file menu,
 * and the lists of recent and closed files. Files from the command line, drops, dialogs and
 * TSingleCopy meet in OpenFiles, which brings forward a tab that already holds a file, starts the
 * other loads through StartOpen and lets EndOpen report all failures together. Tabs and the window
 * may be asked to close while work is running, so the closing code cancels or waits, then tries
 * again from a queued call. Options from one dialog are pushed to the window's actions and to each
 * document. The first showing restores the stored state before it opens files, and closing saves
 * it.
 */
#include "MUn.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <memory>
#include <optional>

#include "About.h"
#include "CompareFrame.h"
#include "DMToolsUn.h"
#include "FileSys.h"
#include "MessageBoxes.h"
#include "QvFrameUn.h"
#include "SingleCopy.h"
#include "VyroPropDlgUn.h"
#include "VyroSettings.h"
#include "WindowPlacement.h"
#include "keltools.h"

namespace vyro {

namespace {

const QString kP = QStringLiteral("P/");

bool FileExists(const QString& Name) { return !Name.isEmpty() && QFileInfo(Name).isFile(); }

// Tabs and the recent documents hold full paths, whatever folder the name
// was given relative to.
QString AbsoluteName(const QString& Name) {
  return Name.isEmpty() ? Name : QFileInfo(Name).absoluteFilePath();
}

// The panel's markup sizes fonts in points; Qt's <font size> counts HTML steps.
QString BannerDisplayText(const QString& Text) {
  QString t = Text;
  t.replace(QStringLiteral("<FONT size=\"12\">"),
            QStringLiteral("<FONT style=\"font-size:12pt\">"));
  return t;
}

// The window's commands whose keys the user may set, in the order
// TakeOptions gives them their keys. Open, Save and Save As of the menu run the document's,
// whose keys are the document's.
std::vector<TShortcutEntry> WindowShortcutEntries() {
  using K = QKeySequence;
  return {{QStringLiteral("NewTab"), QStringLiteral("New Tab"), {K(Qt::CTRL | Qt::Key_T)}},
          {QStringLiteral("Options"), QStringLiteral("Options"), {K(Qt::Key_F10)}},
          {QStringLiteral("Exit"), QStringLiteral("Exit"), {K(Qt::CTRL | Qt::Key_X)}},
          {QStringLiteral("OpenInNewTab"),
           QStringLiteral("Open in New Tab"),
           {K(Qt::CTRL | Qt::Key_O)}},
          {QStringLiteral("CloseTab"), QStringLiteral("Close Tab"), {K(Qt::CTRL | Qt::Key_W)}},
          {QStringLiteral("Quit"), QStringLiteral("Quit"), {K(Qt::CTRL | Qt::Key_Q)}},
          {QStringLiteral("ReopenClosedTab"),
           QStringLiteral("Reopen Closed Tab"),
           {K(Qt::CTRL | Qt::SHIFT | Qt::Key_T)}}};
}

}  // namespace

QString ApplicationTitle() {
  return QStringLiteral("Vyro QlikView Data File Editor") +
         QString::fromStdString(PlatformSuffix());
}

const std::array<QString, 3>& BannerTexts() {
  static const std::array<QString, 3> texts = {
      QStringLiteral(
          "<U><P align=\"center\"><B><FONT face=\"Arial\"><FONT size=\"12\">One day Vyro "
          "will be on Qlik Market, Meantime can you support making Vyro better by "
          "donating</FONT></FONT></B></P></U>"),
      QStringLiteral("<U><P align=\"center\"><B><FONT face=\"Arial\"><FONT size=\"12\">One day Man "
                     "In Black will use Vyro, Meantime can you support making Vyro better by "
                     "donating</FONT></FONT></B></P></U>"),
      QStringLiteral("<U><P align=\"center\"><B><FONT face=\"Arial\"><FONT size=\"12\">One day CNN "
                     "and FOX will write about Vyro, Meantime can you support making Vyro better "
                     "by donating</FONT></FONT></B></P></U>")};
  return texts;
}

// State shared by the loads of one OpenFiles call. The handlers hold it by shared pointer, so it
// lives until the last of them is gone, long after OpenFiles has returned.
struct TMFrm::TOpenBatch {
  // Loads started and not yet ended. It can fall to 0 between two files of one request, which is
  // why Armed is needed as well.
  int Pending = 0;
  bool Armed = false;  // every load of the request has been started
  QStringList Errors;
  // Weak pointers, because the user may close such a tab before the other loads have ended.
  std::vector<QPointer<TQvFrame>> Failed;  // new tabs whose load failed
};

// An empty list gives an empty first name, which the other constructor accepts. Further names are
// made absolute now, before the current folder can change.
TMFrm::TMFrm(const QStringList& CmdLineFiles, QWidget* Parent)
    : TMFrm(CmdLineFiles.value(0), Parent) {
  for (const QString& f : CmdLineFiles.mid(1)) FMoreCmdLineFiles << AbsoluteName(f);
}

// Builds the widgets and commands and only remembers the file. Opening waits for the first
// showing, in FormShow.
TMFrm::TMFrm(const QString& CmdLineFile, QWidget* Parent) : QMainWindow(Parent) {
  setObjectName(QStringLiteral("MFrm"));
  setWindowTitle(ApplicationTitle());
  FSingleCopy = new TSingleCopy(this);
  connect(FSingleCopy, &TSingleCopy::CmdLineReceived, this, &TMFrm::CmdLineReceived);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  FD = new QWidget(central);
  FD->setObjectName(QStringLiteral("D"));
  FD->setFixedHeight(35);
  FD->setToolTip(tr("Click to Donate"));
  FD->setAttribute(Qt::WA_StyledBackground);
  FD->setCursor(Qt::PointingHandCursor);
  auto* bannerLayout = new QHBoxLayout(FD);
  bannerLayout->setContentsMargins(6, 0, 6, 0);
  FBannerText = new QLabel(FD);
  FBannerText->setTextFormat(Qt::RichText);
  FBannerText->setAlignment(Qt::AlignCenter);
  bannerLayout->addWidget(FBannerText, 1);
  FsbClose = new QToolButton(FD);
  FsbClose->setObjectName(QStringLiteral("sbClose"));
  FsbClose->setText(tr("Close"));
  FsbClose->setAutoRaise(true);
  FsbClose->setCursor(Qt::ArrowCursor);
  bannerLayout->addWidget(FsbClose);
  connect(FsbClose, &QToolButton::clicked, this, [this] { SetBannerVisible(false); });
  // The label covers most of the panel, so both are watched for the click that eventFilter
  // handles.
  FD->installEventFilter(this);
  FBannerText->installEventFilter(this);
  layout->addWidget(FD);

  FPC = new QTabWidget(central);
  FPC->setObjectName(QStringLiteral("PC"));
  FPC->setTabsClosable(true);
  FPC->setMovable(true);
  FPC->setDocumentMode(true);
  connect(FPC, &QTabWidget::tabCloseRequested, this, [this](int i) { CloseTab(i); });
  connect(FPC, &QTabWidget::currentChanged, this, [this] {
    // A cell being edited in the tab left is written before anything else.
    if (FLastActive && FLastActive != ActiveDocument()) FLastActive->CommitEdit();
    FLastActive = ActiveDocument();
    // The file may have changed while another tab was in front. FLastActive is null here when the
    // new tab is a comparison.
    if (FLastActive) FLastActive->CheckFileOnDisk();
    UpdateCaptions();
  });
  layout->addWidget(FPC, 1);
  setCentralWidget(central);

  // The "File" button sits over the left end of the tab strip.
  auto* corner = new QWidget(FPC);
  auto* cornerLayout = new QHBoxLayout(corner);
  cornerLayout->setContentsMargins(1, 0, 1, 0);
  FASSB = new QPushButton(tr("File"), corner);
  FASSB->setObjectName(QStringLiteral("ASSB"));
  FASSB->setFixedSize(58, 22);
  cornerLayout->addWidget(FASSB);
  corner->setFixedWidth(60);
  FPC->setCornerWidget(corner, Qt::TopLeftCorner);
  FASSB->installEventFilter(this);
  BuildPager();

  // Commands; their shortcuts belong to the whole window.
  auto makeAction = [this](const QString& text, const char* name, const QKeySequence& key) {
    auto* a = new QAction(text, this);
    a->setObjectName(QString::fromLatin1(name));
    if (!key.isEmpty()) a->setShortcut(key);
    a->setShortcutContext(Qt::WindowShortcut);
    // Attached to the window itself, so the key works while the menu is closed.
    addAction(a);
    return a;
  };
  OpenActn = makeAction(tr("Open"), "OpenActn", {});
  SaveActn = makeAction(tr("Save"), "SaveActn", {});
  SaveAsActn = makeAction(tr("Save As"), "SaveAsActn", {});
  NewTabAct = makeAction(tr("New Tab"), "NewTabAct", QKeySequence(Qt::CTRL | Qt::Key_T));
  OptionsActn = makeAction(tr("Options..."), "OptionsActn", QKeySequence(Qt::Key_F10));
  ExitActn = makeAction(tr("Exit"), "ExitActn", QKeySequence(Qt::CTRL | Qt::Key_X));
  // The menu's file commands are the current view's own actions.
  const auto viewCommand = [this](QAction* Item, const QString& Name) {
    // The document is looked up when the item is triggered, so the command reaches whichever tab
    // is then in front. On a comparison tab nothing happens.
    connect(Item, &QAction::triggered, this, [this, Name] {
      if (TQvFrame* f = ActiveDocument()) f->Action(Name)->trigger();
    });
  };
  viewCommand(OpenActn, QStringLiteral("Open"));
  viewCommand(SaveActn, QStringLiteral("Save"));
  viewCommand(SaveAsActn, QStringLiteral("SaveAs"));
  OpenInNewTabActn =
      makeAction(tr("Open in New Tab..."), "OpenInNewTabActn", QKeySequence(Qt::CTRL | Qt::Key_O));
  CloseTabActn = makeAction(tr("Close Tab"), "CloseTabActn", QKeySequence(Qt::CTRL | Qt::Key_W));
  QuitActn = makeAction(tr("Quit"), "QuitActn", QKeySequence(Qt::CTRL | Qt::Key_Q));
  ReopenTabActn = makeAction(tr("Reopen Closed Tab"), "ReopenTabActn",
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
  connect(ReopenTabActn, &QAction::triggered, this, [this] { ReopenClosedPage(0); });
  connect(NewTabAct, &QAction::triggered, this, &TMFrm::NewTab);
  connect(OptionsActn, &QAction::triggered, this, &TMFrm::ShowOptions);
  connect(ExitActn, &QAction::triggered, this, &QWidget::close);
  connect(OpenInNewTabActn, &QAction::triggered, this, &TMFrm::OpenInNewTab);
  connect(CloseTabActn, &QAction::triggered, this, [this] { CloseTab(FPC->currentIndex()); });
  connect(QuitActn, &QAction::triggered, this, &QWidget::close);

  FAPM = new QMenu(this);
  FAPM->setObjectName(QStringLiteral("APM"));
  FAPM->addAction(OpenActn);
  // The keys users bring show beside the items they reach.
  FAPM->addAction(OpenInNewTabActn);
  FAPM->addAction(SaveActn);
  FAPM->addAction(SaveAsActn);
  FAPM->addAction(NewTabAct);
  FAPM->addAction(CloseTabActn);
  FAPM->addAction(OptionsActn);
  FAPM->addAction(ExitActn);
  FAPM->addSection(tr("Recent Documents"));
  // The entries are made once and stay hidden; UpdateRecentActions later changes only their text
  // and visibility. Each keeps its slot number, so OpenRecent reads whatever file that slot then
  // holds.
  for (size_t i = 0; i < FRecentActs.size(); ++i) {
    auto* a = new QAction(FAPM);
    a->setObjectName(QStringLiteral("Recent%1").arg(i));
    a->setVisible(false);
    connect(a, &QAction::triggered, this, [this, i] { OpenRecent(static_cast<int>(i)); });
    FAPM->addAction(a);
    FRecentActs[i] = a;
  }
  FAPM->addSeparator();
  FAPM->addAction(tr("Close Menu"), FAPM, &QMenu::close);
  FAPM->setMinimumWidth(150 + 300);
  connect(FASSB, &QPushButton::clicked, this,
          [this] { FAPM->popup(FASSB->mapToGlobal(QPoint(0, FASSB->height()))); });

  // FormCreate: the one Options dialog, its values, the command line, drops,
  // the banner.
  FOptionsDlg = new TVyroPropDlgFrm(nullptr);
  FOptionsDlg->SetShortcutEntries(ShortcutEntries());
  FOptionsDlg->LoadValues();
  FOptions = FOptionsDlg->Values();
  // Made absolute here, because the file is opened only later, when the window is shown.
  FCmdLineFile = AbsoluteName(CmdLineFile);
  setAcceptDrops(true);
  const auto& texts = BannerTexts();
  FBannerText->setText(BannerDisplayText(
      texts[QRandomGenerator::global()->bounded(static_cast<int>(texts.size()))]));
  if (TdmTools* tools = TdmTools::Instance())
    connect(tools, &TdmTools::StyleChanged, this,
            [this] { FD->setStyleSheet(TdmTools::Instance()->PanelStyle()); });
  resize(1082, 696);
}

TMFrm::~TMFrm() {
  // The tabs go after this window's own part: what they signal on the way
  // must not reach it.
  FPC->disconnect(this);
  for (int i = 0; i < FPC->count(); ++i)
    if (TQvFrame* f = Document(i)) f->disconnect(this);
  setAcceptDrops(false);
  // A window never shown has not read its stored state, and saving would overwrite it with
  // defaults. After closeEvent the state has been saved already.
  if (!FStateSaved && FShown) SaveState();
  delete FOptionsDlg;
}

// Null for a comparison tab as well as for an index out of range, so loops over the tabs must test
// the result.
TQvFrame* TMFrm::Document(int Index) const { return qobject_cast<TQvFrame*>(FPC->widget(Index)); }

TQvFrame* TMFrm::ActiveDocument() const { return qobject_cast<TQvFrame*>(FPC->currentWidget()); }

void TMFrm::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  // Show events also come later, for example after the window was hidden; only the first restores
  // the state and opens files.
  if (FShown) return;
  FShown = true;
  // Must precede FormShow: files loaded there enter the recent list, which this call fills from
  // the settings.
  RestoreState();
  FormShow();
}

void TMFrm::FormShow() {
  if (FOptionsDlg) {
    FOptionsDlg->LoadValues();
    // Comes before AddPage, which gives a new tab the options held in FOptions.
    TakeOptions(FOptionsDlg->Values());
  }
  if (TdmTools* tools = TdmTools::Instance()) FD->setStyleSheet(tools->PanelStyle());
  // The blank tab is there even without files; the first file to open goes into it.
  AddPage();
  QStringList files;
  // FCmdLineFile may be empty and files may be gone; such names are dropped without a message.
  for (const QString& f : QStringList{FCmdLineFile} + FMoreCmdLineFiles)
    if (FileExists(f)) files << f;
  OpenFiles(files, true);
}

void TMFrm::RestoreState() {
  const auto s = OpenSettings();
  SetBannerVisible(ReadBool(*s, kP + "D_Visible", true));
  for (size_t i = 0; i < FRecent.size(); ++i) {
    TRecentEntry& e = FRecent[i];
    e.Title = ReadString(*s, kP + QStringLiteral("f%1").arg(i), e.Title);
    // An entry whose file is absent keeps its slot and is only hidden, so it can show again when
    // the file is back.
    e.Visible = FileExists(e.Title);
  }
  UpdateRecentActions();
  const TStoredPlacement p = ReadPlacement(*s, QStringLiteral("P"));
  // Without a stored placement the window is maximized, and the size from the constructor remains
  // as its normal size.
  if (!p.Valid) {
    setWindowState(Qt::WindowMaximized);
    return;
  }
  // Set before the window state, so that leaving the maximized state returns to this rectangle.
  setGeometry(p.Normal);
  if (p.ShowCmd == 3)
    setWindowState(Qt::WindowMaximized);
  else if (p.ShowCmd == 2 || p.ShowCmd == 6 || p.ShowCmd == 7)
    setWindowState(Qt::WindowMinimized);
  else
    setWindowState(Qt::WindowNoState);
}

void TMFrm::SaveState() {
  // Tells the destructor that the state needs no second saving.
  FStateSaved = true;
  const auto s = OpenSettings();
  for (size_t i = 0; i < FRecent.size(); ++i)
    s->setValue(kP + QStringLiteral("f%1").arg(i), FRecent[i].Title);
  // isHidden tells whether the panel itself was hidden. isVisible would also be false when only
  // the window is not on screen, and the banner would be stored as closed.
  WriteBool(*s, kP + "D_Visible", !FD->isHidden());
  SavePlacement(*s, QStringLiteral("P"), *this, TPlacementKeys{true, false});
  s->sync();
}

void TMFrm::changeEvent(QEvent* Event) {
  QMainWindow::changeEvent(Event);
  // Back from another program, which may have written a file open here.
  if (Event->type() == QEvent::ActivationChange && isActiveWindow())
    for (int i = 0; i < FPC->count(); ++i)
      if (TQvFrame* f = Document(i)) f->CheckFileOnDisk();
}

// Checks the documents from left to right and stops at the first that is not ready, ignoring the
// event so that the window stays. Where work must end first, a queued close starts the whole check
// again. The state is saved only after all documents have passed.
void TMFrm::closeEvent(QCloseEvent* Event) {
  for (int i = 0; i < FPC->count(); ++i) {
    TQvFrame* f = Document(i);
    if (!f) continue;
    // An edit that cannot be written keeps the window open.
    if (!f->CommitEdit()) {
      Event->ignore();
      return;
    }
    if (f->Document().SavingData()) {
      // A save in progress is the user's work: the window waits for it.
      Event->ignore();
      return;
    }
    if (f->Working()) {
      // A load, command or search is not: it stops, and the window closes
      // once it has.
      f->CancelWork();
      Event->ignore();
      // The window may be gone when the work ends, hence the weak pointer. The close is queued so
      // that it does not run inside the view's own ending.
      f->WhenIdle([w = QPointer<TMFrm>(this)] {
        if (w) QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
      });
      return;
    }
    if (f->HasUnsavedEdits()) {
      // Shows the user which document the question is about.
      FPC->setCurrentIndex(i);
      // After a save the user asked for the window tries again; it asks no
      // more about this document then.
      auto answer = std::make_shared<std::optional<bool>>();
      // Has three outcomes on return: true goes on, false keeps the window, and no value yet means
      // that a save is running. The shared pointer keeps the answer's storage alive for a callback
      // that comes after closeEvent has returned.
      f->ConfirmClose([answer](bool Ok) { *answer = Ok; });
      if (!answer->has_value()) {
        Event->ignore();
        f->WhenIdle([w = QPointer<TMFrm>(this), f = QPointer<TQvFrame>(f)] {
          // Edits still unsaved at this point mean that the save did not succeed, so the window
          // stays open.
          if (w && f && !f->HasUnsavedEdits())
            QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
        });
        return;
      }
      if (!**answer) {
        Event->ignore();
        return;
      }
    }
  }
  Event->accept();
  SaveState();
  delete FOptionsDlg;
  // ShowOptions and FormShow test for null, and the destructor's delete then does nothing.
  FOptionsDlg = nullptr;
  FSingleCopy->SetActive(false);
}

// Adds a blank document, brings it to the front and stores it in QvFrame1. OpenFiles reads
// QvFrame1 right after the call to get the new tab.
void TMFrm::AddPage() {
  auto* frame = new TQvFrame(FPC);
  const int index = FPC->addTab(frame, tr("Unknown"));
  FPC->setCurrentIndex(index);
  QvFrame1 = frame;
  connect(frame, &TQvFrame::FileChanged, this, [this, frame](const QString& name) {
    // Tabs can be moved and closed, so the index is looked up each time instead of being captured.
    const int i = FPC->indexOf(frame);
    if (i >= 0) FPC->setTabToolTip(i, name);
    UpdateCaptions();
  });
  connect(frame, &TQvFrame::CaptionChanged, this, &TMFrm::UpdateCaptions);
  // Answers true after bringing forward another tab that holds the file, and false when no other
  // tab does.
  frame->OpenElsewhere = [this, frame](const QString& name) {
    TQvFrame* open = TabOf(name);
    if (!open || open == frame) return false;
    FPC->setCurrentWidget(open);
    return true;
  };
  // The name is announced before the load and also when it fails; only a
  // file that opened is worth offering again.
  connect(frame, &TQvFrame::FileLoaded, this, &TMFrm::AddRecentDocument);
  connect(frame->Action(TCmd::New), &QAction::triggered, this, &TMFrm::NewTab);
  connect(frame->Action(TCmd::CompareWith), &QAction::triggered, this,
          [this, f = QPointer<TQvFrame>(frame)] {
            if (f) CompareWith(f);
          });
  frame->setObjectName(QStringLiteral("QvFrame1%1").arg(FPC->count()));
  frame->SetOptions(FOptions);
  frame->SetPartial(FOptions.PartialLoad);
  // The new tab's close button exists only now, so the hints are set again.
  UpdateTabHints();
}

void TMFrm::NewTab() {
  TQvFrame* f = ActiveDocument();
  if (f && f->Busy()) return;
  AddPage();
}

// A file already listed keeps its place. A new one goes to the front and pushes the last out: A,
// B, C becomes N, A, B. The names are compared as text.
void TMFrm::AddRecentDocument(const QString& FileName) {
  for (TRecentEntry& e : FRecent) e.Visible = FileExists(e.Title);
  bool known = false;
  for (const TRecentEntry& e : FRecent) known = known || e.Title == FileName;
  if (!known) {
    // Runs from the end, so each entry is copied before it is overwritten.
    for (size_t i = FRecent.size() - 1; i > 0; --i) FRecent[i] = FRecent[i - 1];
    FRecent[0] = TRecentEntry{FileName, true};
  }
  UpdateRecentActions();
}

void TMFrm::UpdateRecentActions() {
  for (size_t i = 0; i < FRecent.size(); ++i) {
    FRecentActs[i]->setText(FRecent[i].Title);
    FRecentActs[i]->setVisible(FRecent[i].Visible);
  }
}

TQvFrame* TMFrm::TabOf(const QString& FileName) const {
  if (FileName.isEmpty()) return nullptr;
  // Empty when the file does not exist. The test for an empty path below keeps two absent files
  // from counting as one.
  const QString canonical = QFileInfo(FileName).canonicalFilePath();
  for (int i = 0; i < FPC->count(); ++i) {
    TQvFrame* f = Document(i);
    if (!f) continue;
    const QString held = f->FileInView();
    if (held.isEmpty()) continue;
    // The plain comparison of names comes first, as it needs no access to the disk.
    if (held == FileName) return f;
    // A link, a path through another folder or a second hard link: one file.
    const QString c = QFileInfo(held).canonicalFilePath();
    if (!c.isEmpty() && c == canonical) return f;
    if (fs::SameFile(held.toStdString(), FileName.toStdString())) return f;
  }
  return nullptr;
}

// Files already open are only brought forward. With ReuseEmpty a file goes into the leftmost
// document tab without a file, otherwise into a new one. Loads may still be running on return;
// EndOpen runs once, after the last.
void TMFrm::OpenFiles(const QStringList& Files, bool ReuseEmpty) {
  auto batch = std::make_shared<TOpenBatch>();
  for (const QString& file : Files) {
    // Two tabs of one file: the save of one would silently undo the other's.
    if (TQvFrame* open = TabOf(file)) {
      FPC->setCurrentWidget(open);
      continue;
    }
    TQvFrame* target = nullptr;
    for (int i = 0; ReuseEmpty && i < FPC->count() && !target; ++i)
      if (TQvFrame* f = Document(i); f && f->FileInView().isEmpty()) target = f;
    const bool newTab = !target;
    if (newTab) {
      AddPage();
      target = QvFrame1;
    }
    StartOpen(batch, target, file, newTab);
  }
  batch->Armed = true;
  // Catches the case where no load was started or all ended during the loop, when Armed was still
  // false. Otherwise the last LoadFinished ends the batch.
  if (batch->Pending == 0) EndOpen(batch);
}

void TMFrm::StartOpen(const std::shared_ptr<TOpenBatch>& Batch, TQvFrame* Frame,
                      const QString& File, bool NewTab) {
  QPointer<TQvFrame> frame(Frame);
  // Collects the message instead of showing it at once, so several failures give one box. Only
  // tabs made for this request are noted for removal; a reused tab stays.
  Frame->LoadErrorSink = [Batch, frame, NewTab](const QString& Message) {
    Batch->Errors << Message;
    if (NewTab) Batch->Failed.push_back(frame);
  };
  // Counted before OpenFile, so that a load which ends inside that call finds 1 to count down and
  // not 0.
  ++Batch->Pending;
  // Lets the handler end its own connection. Without that, a later load in the same tab would
  // count this batch down again.
  auto c = std::make_shared<QMetaObject::Connection>();
  *c = connect(Frame, &TQvFrame::LoadFinished, this, [this, Batch, c](bool) {
    disconnect(*c);
    if (--Batch->Pending == 0 && Batch->Armed) EndOpen(Batch);
  });
  if (Frame->OpenFile(File)) return;
  // Nothing started (the user kept unsaved work): nothing to wait for.
  disconnect(*c);
  // Takes back the count made above, or the batch would wait for a load that never began.
  --Batch->Pending;
  Frame->LoadErrorSink = nullptr;
}

// Runs when the last load of the request has ended, first removing the failed new tabs and then
// showing the messages.
void TMFrm::EndOpen(const std::shared_ptr<TOpenBatch>& Batch) {
  // A tab made for a file that did not open would only be a blank "Unknown".
  for (const QPointer<TQvFrame>& f : Batch->Failed) {
    // Skips tabs already deleted, and keeps the last tab so that the window is never left without
    // one.
    if (!f || FPC->count() <= 1) continue;
    const int i = FPC->indexOf(f);
    if (i < 0) continue;
    FPC->removeTab(i);
    // Changed before the delete, while the comparison with the old page is still valid.
    if (QvFrame1 == f) QvFrame1 = Document(FPC->count() - 1);
    delete f.data();
  }
  Batch->Failed.clear();
  if (Batch->Errors.size() == 1)
    ShowError(this, Batch->Errors.constFirst());
  else if (Batch->Errors.size() > 1)
    ShowError(this, tr("These files could not be opened:") + QStringLiteral("\n\n") +
                        Batch->Errors.join(QStringLiteral("\n\n")));
}

void TMFrm::UpdateCaptions() {
  // Setting a tab's text lays the whole strip out again: only what changed.
  for (int i = 0; i < FPC->count(); ++i)
    if (TQvFrame* f = Document(i)) {
      const QString caption = f->Caption();
      if (FPC->tabText(i) != caption) FPC->setTabText(i, caption);
    }
  TQvFrame* f = ActiveDocument();
  // A blank document without edits leaves the plain program title; one with a file or edits puts
  // its caption in front.
  const bool named = f && (!f->FileInView().isEmpty() || f->HasUnsavedEdits());
  const QString title =
      named ? f->Caption() + QStringLiteral(" - ") + ApplicationTitle() : ApplicationTitle();
  if (windowTitle() != title) setWindowTitle(title);
}

void TMFrm::OpenRecent(int Index) {
  TRecentEntry& e = FRecent[static_cast<size_t>(Index)];
  // The file may have vanished since the menu was filled. The entry is then hidden without a
  // message.
  if (!FileExists(e.Title)) {
    e.Visible = false;
    UpdateRecentActions();
    return;
  }
  OpenFiles({e.Title}, true);
}

void TMFrm::DropFiles(const QStringList& Files) {
  QStringList files;
  for (const QString& file : Files) {
    // The case of the extension does not matter: "a.qvd" gives ".QVD". Only the last part counts,
    // so "a.qvd.bak" gives ".BAK" and ends the loop.
    const QString ext = QStringLiteral(".") + QFileInfo(file).suffix().toUpper();
    // A file of another type ends the handling of the whole drop.
    if (ext != u".QVD" && ext != u".QVX") break;
    files << file;
  }
  // Unlike a file that needed a new tab, one that was already open or went
  // into an empty tab used to end the drop; the user dropped them all, so
  // the rest is opened too.
  OpenFiles(files, true);
}

void TMFrm::dragEnterEvent(QDragEnterEvent* Event) {
  // Without accepting here, Qt would send no drop event.
  if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void TMFrm::dropEvent(QDropEvent* Event) {
  QStringList files;
  for (const QUrl& url : Event->mimeData()->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  Event->acceptProposedAction();
  DropFiles(files);
}

void TMFrm::CmdLineReceived(const QStringList& Args) {
  // The window comes forward even when no file is named or none exists.
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  // Every file named opens in a tab of its own, unless a tab holds it.
  QStringList files;
  for (const QString& arg : Args) {
    const QString name = AbsoluteName(arg);
    if (!FileExists(name)) continue;
    FCmdLineFile = name;
    files << name;
  }
  OpenFiles(files, false);
}

// Returns true when the tab is gone or will go once its work has ended, so the tab may still be
// there afterwards. False means a bad index, a save in progress or a refusal by the user.
bool TMFrm::CloseTab(int Index) {
  if (Index < 0 || Index >= FPC->count()) return false;
  QWidget* page = FPC->widget(Index);
  // A comparison reads both of its tables on a worker: the tab goes, or a
  // table's tab goes, once it has stopped.
  for (int i = 0; i < FPC->count(); ++i) {
    auto* c = qobject_cast<TCompareFrame*>(FPC->widget(i));
    // Concerns a running comparison that is either the tab being closed or a reader of the
    // document in it. Others are left alone.
    if (!c || !c->Working() || (c != page && !c->Uses(Document(Index)))) continue;
    c->CancelWork();
    // Afterwards CloseTab starts over and may find a second comparison to stop, one per round. The
    // index is looked up anew because tabs may have moved meanwhile.
    c->WhenIdle([this, tab = QPointer<QWidget>(page)] {
      QMetaObject::invokeMethod(
          this,
          [this, tab] {
            if (tab) CloseTab(FPC->indexOf(tab));
          },
          Qt::QueuedConnection);
    });
    return true;
  }
  if (TQvFrame* f = Document(Index)) {
    // A running save is the user's work: the tab stays until it is done. A
    // running load or command stops, and the tab goes.
    if (f->Document().SavingData()) return false;
    QPointer<QWidget> tab(page);
    if (f->Working()) {
      f->CancelWork();
      // Queued: the view's own ending is still on the stack.
      f->WhenIdle([this, tab] {
        QMetaObject::invokeMethod(
            this,
            [this, tab] {
              if (tab) CloseTab(FPC->indexOf(tab));
            },
            Qt::QueuedConnection);
      });
      return true;
    }
    // As in closeEvent, an answer without a value means that a save is running, and the shared
    // pointer outlives this call.
    auto answer = std::make_shared<std::optional<bool>>();
    f->ConfirmClose([answer](bool Ok) { *answer = Ok; });
    if (!answer->has_value()) {
      // The save the user asked for runs; the tab goes once it has
      // succeeded.
      f->WhenIdle([this, tab, f = QPointer<TQvFrame>(f)] {
        QMetaObject::invokeMethod(
            this,
            [this, tab, f] {
              // Removed without asking again. If edits remain, the save did not succeed and the
              // tab stays.
              if (tab && f && !f->HasUnsavedEdits()) RemoveTab(tab);
            },
            Qt::QueuedConnection);
      });
      return true;
    }
    if (!**answer) return false;
  }
  RemoveTab(page);
  return true;
}

// Removes the page without any question, so callers must have settled running work and unsaved
// edits first. Deletes the page.
void TMFrm::RemoveTab(QWidget* page) {
  if (TQvFrame* f = qobject_cast<TQvFrame*>(page); f && !f->Filename().isEmpty()) {
    const QString file = f->Filename();
    // A file stands in the list once, at the place of its latest closing. Blank documents and
    // comparisons are not listed.
    FClosedPages.removeAll(file);
    FClosedPages.prepend(file);
    constexpr int kClosedPagesKept = 20;
    while (FClosedPages.size() > kClosedPagesKept) FClosedPages.removeLast();
  }
  // The last tab makes way for a blank document, as closing any other
  // leaves the ones beside it.
  if (FPC->count() == 1) AddPage();
  // Steps one tab to the left before the removal. When the only tab closes, the blank page just
  // added is current at index 1; this moves to 0, and removing the old page leaves the blank one
  // in front.
  if (FPC->currentIndex() > 0) FPC->setCurrentIndex(FPC->currentIndex() - 1);
  // removeTab only takes the page out of the strip and does not destroy it, hence the delete
  // below.
  FPC->removeTab(FPC->indexOf(page));
  if (QvFrame1 == page) QvFrame1 = Document(FPC->count() - 1);
  delete page;
  UpdateTabHints();
}

void TMFrm::BuildPager() {
  auto* pager = new QWidget(FPC);
  pager->setObjectName(QStringLiteral("Pager"));
  auto* row = new QHBoxLayout(pager);
  row->setContentsMargins(1, 0, 1, 0);
  row->setSpacing(0);
  // Makes a button, adds it to the row and to FPager, and returns it for connecting. PagerButton
  // later finds it by its hint.
  const auto button = [&](const QString& Hint, const char* Icon, const QString& Text) {
    auto* b = new QToolButton(pager);
    b->setToolTip(Hint);
    b->setAccessibleName(Hint);
    b->setIcon(QIcon::fromTheme(QString::fromLatin1(Icon)));
    // A theme without this icon would leave the button blank, so the text stands in.
    if (b->icon().isNull()) b->setText(Text);
    b->setAutoRaise(true);
    row->addWidget(b);
    FPager << b;
    return b;
  };
  connect(button(tr("Insert new page"), "tab-new", QStringLiteral("+")), &QToolButton::clicked,
          this, &TMFrm::NewTab);
  QToolButton* list = button(tr("Page List"), "view-list-symbolic", QStringLiteral("\u2261"));
  list->setPopupMode(QToolButton::InstantPopup);
  auto* listMenu = new QMenu(list);
  listMenu->setObjectName(QStringLiteral("PageListMenu"));
  // Filled each time it opens, so it need not follow tabs being added, moved or renamed. The
  // closed pages menu works the same way.
  connect(listMenu, &QMenu::aboutToShow, this, [this, listMenu] { FillPageList(listMenu); });
  list->setMenu(listMenu);
  connect(button(tr("First"), "go-first", QStringLiteral("|<")), &QToolButton::clicked, this,
          [this] { FPC->setCurrentIndex(0); });
  connect(button(tr("Last"), "go-last", QStringLiteral(">|")), &QToolButton::clicked, this,
          [this] { FPC->setCurrentIndex(FPC->count() - 1); });
  QToolButton* closed =
      button(tr("Closed Pages"), "document-open-recent", QStringLiteral("\u21ba"));
  closed->setPopupMode(QToolButton::InstantPopup);
  auto* closedMenu = new QMenu(closed);
  closedMenu->setObjectName(QStringLiteral("ClosedPagesMenu"));
  connect(closedMenu, &QMenu::aboutToShow, this,
          [this, closedMenu] { FillClosedPages(closedMenu); });
  closed->setMenu(closedMenu);
  FPC->setCornerWidget(pager, Qt::TopRightCorner);
}

// The hints are translated texts, so the caller must pass the translated one. Null when none
// matches.
QToolButton* TMFrm::PagerButton(const QString& Hint) const {
  for (QToolButton* b : FPager)
    if (b->toolTip() == Hint) return b;
  return nullptr;
}

void TMFrm::FillPageList(QMenu* Menu) {
  Menu->clear();
  for (int i = 0; i < FPC->count(); ++i) {
    QAction* a = Menu->addAction(FPC->tabText(i));
    a->setToolTip(FPC->tabToolTip(i));
    a->setCheckable(true);
    a->setChecked(i == FPC->currentIndex());
    // Holds the page and not its index, so the entry stays right if tabs move and does nothing if
    // the page is gone.
    QPointer<QWidget> page(FPC->widget(i));
    connect(a, &QAction::triggered, this, [this, page] {
      if (page) FPC->setCurrentWidget(page);
    });
  }
}

void TMFrm::FillClosedPages(QMenu* Menu) {
  Menu->clear();
  if (FClosedPages.isEmpty()) {
    Menu->addAction(tr("(none)"))->setEnabled(false);
    return;
  }
  for (int i = 0; i < FClosedPages.size(); ++i) {
    const QString file = FClosedPages[i];
    // The key shows beside the last closed, without a second action taking it.
    const QString key =
        i == 0 ? ReopenTabActn->shortcut().toString(QKeySequence::NativeText) : QString();
    // QMenu shows the part after a tab character in its shortcut column.
    QAction* a = Menu->addAction(QFileInfo(file).fileName() +
                                 (key.isEmpty() ? QString() : QStringLiteral("\t") + key));
    a->setToolTip(file);
    a->setStatusTip(file);
    // The name is captured, not the position, because the list may change before the entry is
    // used.
    connect(a, &QAction::triggered, this, [this, file] {
      const int at = FClosedPages.indexOf(file);
      if (at >= 0) ReopenClosedPage(at);
    });
  }
}

void TMFrm::ReopenClosedPage(int Index) {
  if (Index < 0 || Index >= FClosedPages.size()) return;
  TQvFrame* f = ActiveDocument();
  if (f && f->Busy()) return;
  // Taken out only after the busy check, so a refused attempt leaves the list unchanged. The file
  // returns to the list when its tab is closed again.
  const QString file = FClosedPages.takeAt(Index);
  // A file that has gone since is reported as any file that does not open.
  OpenFiles({file}, true);
}

// Called again after tabs come or go, since the tab bar makes a close button for each new tab. The
// style decides on which side the button sits, so both are tried.
void TMFrm::UpdateTabHints() {
  QTabBar* bar = FPC->tabBar();
  for (int i = 0; i < bar->count(); ++i)
    for (QTabBar::ButtonPosition side : {QTabBar::LeftSide, QTabBar::RightSide})
      if (QWidget* b = bar->tabButton(i, side)) b->setToolTip(tr("Close"));
  // The strip's scroll arrows, which show when the tabs do not fit.
  for (QToolButton* b : bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
    if (b->arrowType() == Qt::LeftArrow || b->arrowType() == Qt::UpArrow)
      b->setToolTip(tr("Previous"));
    else if (b->arrowType() == Qt::RightArrow || b->arrowType() == Qt::DownArrow)
      b->setToolTip(tr("Next"));
  }
}

void TMFrm::ShowOptions() {
  // Null once closeEvent has deleted the dialog.
  if (!FOptionsDlg) return;
  FOptionsDlg->exec();
  TakeOptions(FOptionsDlg->Values());
}

// The one place where options take effect, at the first showing and after the dialog. New tabs get
// them from FOptions in AddPage.
void TMFrm::TakeOptions(const TVyroOptions& Value) {
  FOptions = Value;
  const std::vector<TShortcutEntry> entries = WindowShortcutEntries();
  // Paired by position with WindowShortcutEntries. An entry added there needs its action at the
  // same place here, or keys go to the wrong command and the loop reads past the array.
  QAction* const actions[] = {NewTabAct,    OptionsActn, ExitActn,     OpenInNewTabActn,
                              CloseTabActn, QuitActn,    ReopenTabActn};
  for (std::size_t i = 0; i < entries.size(); ++i)
    actions[i]->setShortcuts(KeysOf(entries[i], FOptions.Shortcuts));
  for (int i = 0; i < FPC->count(); ++i)
    if (TQvFrame* f = Document(i)) f->SetOptions(FOptions);
  FSingleCopy->SetActive(FOptions.SingleCopy);
}

// The window's entries come first, then those of the document view; the Options dialog gets them
// as one list.
std::vector<TShortcutEntry> TMFrm::ShortcutEntries() {
  std::vector<TShortcutEntry> all = WindowShortcutEntries();
  for (TShortcutEntry& e : ViewShortcutEntries()) all.push_back(std::move(e));
  return all;
}

void TMFrm::OpenInNewTab() {
  TQvFrame* f = ActiveDocument();
  // The dialog starts in the folder of the document in front; without one the choice is left to
  // Qt.
  const QString folder =
      f && !f->Filename().isEmpty() ? QFileInfo(f->Filename()).absolutePath() : QString();
  const QStringList files =
      QFileDialog::getOpenFileNames(this, tr("Open"), folder, tr("QlikView Files (*.qvd *.qvx)"));
  QStringList names;
  for (const QString& file : files) names << AbsoluteName(file);
  if (!names.isEmpty()) OpenFiles(names, false);
}

// Offers the other document tabs and a file from disk in a menu at the pointer. Both documents are
// held weakly, since either may be gone when an entry is carried out.
void TMFrm::CompareWith(TQvFrame* A) {
  if (!A || A->Busy()) return;
  QMenu menu(this);
  for (int i = 0; i < FPC->count(); ++i) {
    TQvFrame* f = Document(i);
    if (!f || f == A) continue;
    connect(menu.addAction(FPC->tabText(i)), &QAction::triggered, this,
            [this, a = QPointer<TQvFrame>(A), b = QPointer<TQvFrame>(f)] {
              if (a && b) CompareTabs(a, b);
            });
  }
  if (!menu.isEmpty()) menu.addSeparator();
  connect(menu.addAction(tr("File...")), &QAction::triggered, this,
          [this, a = QPointer<TQvFrame>(A)] {
            const QString folder =
                a && !a->Filename().isEmpty() ? QFileInfo(a->Filename()).absolutePath() : QString();
            const QString file = QFileDialog::getOpenFileName(this, tr("Compare with"), folder,
                                                              tr("QlikView Files (*.qvd *.qvx)"));
            if (a && !file.isEmpty()) CompareWithFile(a, AbsoluteName(file));
          });
  menu.exec(QCursor::pos());
}

// Uses a tab that already holds the file, or opens a new one and compares once it has loaded.
void TMFrm::CompareWithFile(TQvFrame* A, const QString& File) {
  TQvFrame* b = TabOf(File);
  if (b == A) {
    ShowError(this, tr("This tab holds that file already."));
    return;
  }
  if (!b) {
    OpenFiles({File}, false);
    // Looks for the tab by file name, since OpenFiles returns nothing. None is found when the load
    // did not start or has failed at once; there is then nothing to compare.
    b = TabOf(File);
    if (!b) return;
  }
  // A document that is already loaded will send no further LoadFinished, so waiting for the signal
  // would never end.
  if (!b->LoadingData()) {
    CompareTabs(A, b);
    return;
  }
  // The compare tab follows the load, once it has succeeded.
  auto c = std::make_shared<QMetaObject::Connection>();
  *c = connect(b, &TQvFrame::LoadFinished, this,
               [this, c, a = QPointer<TQvFrame>(A), b = QPointer<TQvFrame>(b)](bool Ok) {
                 // Serves a single load; otherwise each later reload in that tab would open
                 // another comparison.
                 disconnect(*c);
                 if (!Ok || !b) return;
                 // Once the load's ending is over, not inside it.
                 b->WhenIdle([this, a, b] {
                   QMetaObject::invokeMethod(
                       this,
                       [this, a, b] {
                         if (a && b) CompareTabs(a, b);
                       },
                       Qt::QueuedConnection);
                 });
               });
}

// Returns null when no comparison was started: the same or an absent document, one still at work,
// or a cancelled key dialog. With Key given, the dialog is skipped.
TCompareFrame* TMFrm::CompareTabs(TQvFrame* A, TQvFrame* B, const std::vector<std::string>* Key) {
  if (!A || !B || A == B || A->Working() || B->Working() || A->Busy() || B->Busy()) return nullptr;
  std::vector<std::string> key;
  if (Key) {
    key = *Key;
  } else {
    // Offers the fields the two tables share, with the default key as a suggestion.
    TCompareKeyDlg dlg(CommonFields(A->Document().DD(), B->Document().DD()),
                       DefaultCompareKey(A->Document().DD(), B->Document().DD()), this);
    if (dlg.exec() != QDialog::Accepted) return nullptr;
    key = dlg.Key();
  }
  auto* c = new TCompareFrame(A, B, std::move(key), FPC);
  FPC->addTab(c, c->Caption());
  // The tab is in the strip before the work starts, so CloseTab can find the running comparison
  // and stop it.
  FPC->setCurrentWidget(c);
  c->Start();
  return c;
}

void TMFrm::SetBannerVisible(bool Visible) { FD->setVisible(Visible); }

// Returning true ends the handling of the event. A left click on the banner opens the donation
// page, and a double click on the File button brings back a closed banner.
bool TMFrm::eventFilter(QObject* Watched, QEvent* Event) {
  if ((Watched == FD || Watched == FBannerText) && Event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kDonateUrl)));
    return true;
  }
  if (Watched == FASSB && Event->type() == QEvent::MouseButtonDblClick) {
    SetBannerVisible(true);
    return true;
  }
  return QMainWindow::eventFilter(Watched, Event);
}

}  // namespace vyro
