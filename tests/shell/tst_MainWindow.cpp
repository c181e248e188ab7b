// The main window: first start, recent documents, drops, tabs, forwarded
// command lines and the window state kept in "vyro.ini".
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <vector>

#include <unistd.h>

#include "DMToolsUn.h"
#include "MUn.h"
#include "QvFrameUn.h"
#include "ShellTestSupport.h"
#include "VyroPropDlgUn.h"
#include "WindowPlacement.h"

using namespace vyro;

static vyro::test::TIsolatedSettings gSettings;

namespace {

// A table that opens: the demo table written by vyro-cli, under the given
// name, as a QVD or (for a .qvx name in any case) a QVX file.
QString MakeQvd(const QString& name) {
  const QString dir = gSettings.Path();
  const QString demo = QDir(dir).filePath(QStringLiteral("demo.qvd"));
  const QString demoQvx = QDir(dir).filePath(QStringLiteral("demo.qvx"));
  if (!QFile::exists(demo))
    QProcess::execute(QStringLiteral(VYRO_CLI_PATH), {QStringLiteral("demo"), demo});
  if (!QFile::exists(demoQvx))
    QProcess::execute(QStringLiteral(VYRO_CLI_PATH), {QStringLiteral("convert"), demo, demoQvx});
  const QString path = QDir(dir).filePath(QStringLiteral("files/") + name);
  QDir().mkpath(QFileInfo(path).path());
  QFile::remove(path);
  QFile::copy(name.endsWith(QStringLiteral(".qvx"), Qt::CaseInsensitive) ? demoQvx : demo, path);
  return path;
}

// A file of the given name in the test folder: a table that opens for a
// .qvd or .qvx name, a line of text for any other.
QString MakeFile(const QString& name) {
  const QString ext = QFileInfo(name).suffix().toLower();
  if (ext == u"qvd" || ext == u"qvx") return MakeQvd(name);
  const QString path = QDir(gSettings.Path()).filePath(QStringLiteral("files/") + name);
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  // Binary bytes: a text file named .txt or .csv opens as delimited text.
  if (f.open(QIODevice::WriteOnly)) f.write(QByteArray("x\0\x01", 3));
  return path;
}

bool InRecent(const TMFrm& w, const QString& name) {
  for (int i = 0; i < 8; ++i)
    if (w.Recent(i).Title == name) return true;
  return false;
}

// The files of the tabs once their loads have ended.
QStringList TabFiles(const TMFrm& w) {
  QStringList out;
  for (int i = 0; i < w.PC()->count(); ++i) {
    vyro::test::WaitForWork(*w.Document(i));
    out << w.Document(i)->Filename();
  }
  return out;
}

// Counts the presses of one key that reach a widget.
class TKeyPressCounter : public QObject {
 public:
  TKeyPressCounter(QWidget* Target, int Key) : FKey(Key) { Target->installEventFilter(this); }
  int Count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(Event)->key() == FKey) ++Count;
    return false;
  }

 private:
  int FKey;
};

}  // namespace

class TMainWindowTest : public QObject {
  Q_OBJECT

 private:
  TdmTools* FTools = nullptr;

  std::unique_ptr<TMFrm> Started(const QString& cmdLine = QString()) {
    auto w = std::make_unique<TMFrm>(cmdLine);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get())) qWarning("window not exposed");
    return w;
  }

 private slots:
  void initTestCase() { FTools = new TdmTools(this); }
  void init() { gSettings.Reset(); }

  void firstStartWithoutSettingsFile() {
    {
      auto w = Started();
      QCOMPARE(w->windowTitle(), ApplicationTitle());
      QVERIFY(w->windowTitle().startsWith(QStringLiteral("Vyro QlikView Data File Editor")));
      QCOMPARE(w->PC()->count(), 1);
      QCOMPARE(w->PC()->tabText(0), QStringLiteral("Unknown"));
      QVERIFY(w->Document(0)->Filename().isEmpty());
      QVERIFY(w->Banner()->isVisible());
      QVERIFY(w->isMaximized());
      for (int i = 0; i < 8; ++i) {
        QVERIFY(w->Recent(i).Title.isEmpty());
        QVERIFY(!w->Recent(i).Visible);
        QVERIFY(!w->RecentAction(i)->isVisible());
      }
      // One of the three banner texts, shown in points rather than HTML steps.
      QVERIFY(w->BannerLabel()->text().contains(
          QStringLiteral("Meantime can you support making Vyro better")));
      w->close();
    }
    const QString ini = gSettings.IniText();
    QVERIFY2(ini.contains(QStringLiteral("[P]\n")), qPrintable(ini));
    for (int i = 0; i < 8; ++i)
      QVERIFY2(ini.contains(QStringLiteral("\nf%1=\n").arg(i)), qPrintable(ini));
    QVERIFY(ini.contains(QStringLiteral("\nD_Visible=TRUE\n")));
    QVERIFY(ini.contains(QStringLiteral("\nShowCmd=3\n")));
    QVERIFY(ini.contains(QStringLiteral("\nFlags=0\n")));
    QVERIFY(ini.contains(QStringLiteral("\nPixelsPerInch=")));
    QVERIFY(ini.contains(QStringLiteral("\nNormPos=")));
    QVERIFY(ini.contains(QStringLiteral("\nNormPos") + DesktopSizeSuffix() + QStringLiteral("=")));
    QVERIFY(
        ini.contains(QStringLiteral("\nMinMaxPos") + DesktopSizeSuffix() + QStringLiteral("=")));
    QVERIFY(ini.contains(QStringLiteral("[DlgFrm]\n")));
    QVERIFY(ini.contains(QStringLiteral("\ncbStyle_ItemIndex=20\n")));
    // Nothing goes to a default section.
    QVERIFY(!ini.startsWith(QStringLiteral("[vyro]")));
  }

  void recentDocumentOrdering() {
    QStringList files;
    for (int i = 0; i < 9; ++i) files << MakeFile(QStringLiteral("r%1.qvd").arg(i));
    {
      auto w = Started();
      for (int i = 0; i < 8; ++i) w->AddRecentDocument(files[i]);
      QCOMPARE(w->Recent(0).Title, files[7]);
      QCOMPARE(w->Recent(7).Title, files[0]);
      // Reopening a listed file keeps the order.
      w->AddRecentDocument(files[3]);
      QCOMPARE(w->Recent(0).Title, files[7]);
      QCOMPARE(w->Recent(4).Title, files[3]);
      // A ninth file pushes the oldest out.
      w->AddRecentDocument(files[8]);
      QCOMPARE(w->Recent(0).Title, files[8]);
      QCOMPARE(w->Recent(7).Title, files[1]);
      for (int i = 0; i < 8; ++i) QVERIFY(w->RecentAction(i)->isVisible());
      // A gone file is hidden on the next update but keeps its place.
      QFile::remove(files[5]);
      w->AddRecentDocument(files[8]);
      QCOMPARE(w->Recent(3).Title, files[5]);
      QVERIFY(!w->Recent(3).Visible);
      QVERIFY(!w->RecentAction(3)->isVisible());
      w->close();
    }
    const QString ini = gSettings.IniText();
    QVERIFY(ini.contains(QStringLiteral("\nf0=") + files[8] + u'\n'));
    QVERIFY(ini.contains(QStringLiteral("\nf3=") + files[5] + u'\n'));
    // The next start restores the list, hidden entry included.
    auto w = Started();
    QCOMPARE(w->Recent(0).Title, files[8]);
    QCOMPARE(w->Recent(3).Title, files[5]);
    QVERIFY(!w->Recent(3).Visible);
    QVERIFY(w->Recent(4).Visible);
  }

  void namesDifferingInCaseAreDifferentDocuments() {
    const QString lower = MakeFile(QStringLiteral("case.qvd"));
    const QString upper = MakeFile(QStringLiteral("CASE.qvd"));
    auto w = Started();
    w->AddRecentDocument(lower);
    w->AddRecentDocument(upper);
    QCOMPARE(w->Recent(0).Title, upper);
    QCOMPARE(w->Recent(1).Title, lower);
    w->DropFiles({lower, upper});
    QCOMPARE(TabFiles(*w), QStringList({lower, upper}));
  }

  void openingARecentFileTwiceActivatesItsTab() {
    const QString a = MakeFile(QStringLiteral("a.qvd"));
    const QString b = MakeFile(QStringLiteral("b.qvx"));
    auto w = Started();
    w->AddRecentDocument(a);
    w->AddRecentDocument(b);  // b is entry 0, a entry 1
    w->OpenRecent(1);         // goes into the empty first tab
    QCOMPARE(TabFiles(*w), QStringList({a}));
    QCOMPARE(w->PC()->tabText(0), QStringLiteral("a.qvd"));
    w->OpenRecent(0);  // needs a new tab
    QCOMPARE(TabFiles(*w), QStringList({a, b}));
    QCOMPARE(w->PC()->currentIndex(), 1);
    w->RecentAction(1)->trigger();
    QCOMPARE(w->PC()->count(), 2);
    QCOMPARE(w->PC()->currentIndex(), 0);
    // A vanished file is hidden when clicked and opens nothing.
    QFile::remove(b);
    w->OpenRecent(0);
    QVERIFY(!w->Recent(0).Visible);
    QCOMPARE(w->PC()->count(), 2);
  }

  void dropRules_data() {
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QStringList>("tabs");
    QTest::newRow("text file first ends the drop")
        << QStringList{"t.txt", "d.qvd"} << QStringList{""};
    QTest::newRow("extensions in any case")
        << QStringList{"d.QVD", "e.Qvx"} << QStringList{"d.QVD", "e.Qvx"};
    QTest::newRow("other type stops what follows")
        << QStringList{"d.qvd", "t.csv", "e.qvx"} << QStringList{"d.qvd"};
    QTest::newRow("a file already open is left alone")
        << QStringList{"d.qvd", "d.qvd", "e.qvx"} << QStringList{"d.qvd", "e.qvx"};
  }
  void dropRules() {
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, tabs);
    QStringList paths;
    for (const QString& n : dropped) paths << MakeFile(n);
    QStringList expected;
    for (const QString& n : tabs) expected << (n.isEmpty() ? QString() : MakeFile(n));
    auto w = Started();
    w->DropFiles(paths);
    QCOMPARE(TabFiles(*w), expected);
  }

  // One file in two tabs: the last save would silently undo the first. Every
  // way of opening finds the tab that holds the file, under any name of it.
  void aFileOpenInATabIsNotOpenedAgain_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("drop") << "drop";
    QTest::newRow("second start") << "forward";
    QTest::newRow("recent list") << "recent";
    QTest::newRow("through a link") << "link";
    QTest::newRow("a second hard link") << "hardlink";
  }
  void aFileOpenInATabIsNotOpenedAgain() {
    QFETCH(QString, how);
    const QString a = MakeFile(QStringLiteral("a.qvd"));
    auto w = Started();
    w->DropFiles({a});
    w->AddPage();
    QCOMPARE(w->PC()->currentIndex(), 1);
    QString other = a;
    const QString alias = QDir(gSettings.Path()).filePath(QStringLiteral("alias.qvd"));
    QFile::remove(alias);
    if (how == u"drop") {
      w->DropFiles({a});
    } else if (how == u"forward") {
      w->CmdLineReceived({a});
    } else if (how == u"recent") {
      QTRY_COMPARE(w->Recent(0).Title, a);
      w->OpenRecent(0);
    } else if (how == u"link") {
      QVERIFY(QFile::link(a, alias));
      w->DropFiles({alias});
    } else {
      QVERIFY(::link(a.toLocal8Bit().constData(), alias.toLocal8Bit().constData()) == 0);
      w->CmdLineReceived({alias});
    }
    QCOMPARE(w->PC()->count(), 2);
    QCOMPARE(w->PC()->currentIndex(), 0);
    // Open in the other tab goes to the tab that holds the file.
    w->PC()->setCurrentIndex(1);
    QVERIFY(w->Document(1)->OpenElsewhere);
    QVERIFY(w->Document(1)->OpenElsewhere(a));
    QCOMPARE(w->PC()->currentIndex(), 0);
    QVERIFY(!w->Document(0)->OpenElsewhere(a));  // its own file: a reload
  }

  void closingTheLastTabLeavesABlankDocument() {
    const QString a = MakeFile(QStringLiteral("last.qvd"));
    auto w = Started();
    w->AddPage();
    QCOMPARE(w->PC()->currentIndex(), 1);
    QVERIFY(w->CloseTab(1));
    QCOMPARE(w->PC()->count(), 1);
    QCOMPARE(w->PC()->currentIndex(), 0);
    w->DropFiles({a});
    QCOMPARE(TabFiles(*w), QStringList({a}));
    TQvFrame* f = w->Document(0);
    QVERIFY(f->Model()->setData(f->Model()->index(0, 0), QStringLiteral("7"), Qt::EditRole));
    // The tab's own close button: the question, and Cancel keeps it.
    gSettings.Errors.clear();
    emit w->PC()->tabCloseRequested(0);
    QCOMPARE(gSettings.Errors, QStringList({QStringLiteral("Save changes to %1?").arg(a)}));
    QCOMPARE(w->Document(0), f);
    // Without edits it makes way for a blank "Unknown" document.
    f->Document().Undo();
    QVERIFY(w->CloseTab(0));
    QCOMPARE(w->PC()->count(), 1);
    QVERIFY(w->Document(0) != f);
    QCOMPARE(TabFiles(*w), QStringList({QString()}));
    QCOMPARE(w->PC()->tabText(0), QStringLiteral("Unknown"));
  }

  // The tab and the window say when a document has unsaved edits.
  void unsavedEditsShowAStar() {
    const QString a = MakeFile(QStringLiteral("star.qvd"));
    auto w = Started();
    w->DropFiles({a});
    QCOMPARE(TabFiles(*w), QStringList({a}));
    QCOMPARE(w->PC()->tabText(0), QStringLiteral("star.qvd"));
    QCOMPARE(w->windowTitle(), QStringLiteral("star.qvd - ") + ApplicationTitle());
    TQvFrame* f = w->Document(0);
    QVERIFY(f->Model()->setData(f->Model()->index(0, 1), QStringLiteral("x"), Qt::EditRole));
    QCOMPARE(w->PC()->tabText(0), QStringLiteral("star.qvd*"));
    QCOMPARE(w->windowTitle(), QStringLiteral("star.qvd* - ") + ApplicationTitle());
    // Another tab: the window follows the active one.
    w->AddPage();
    QCOMPARE(w->windowTitle(), ApplicationTitle());
    QCOMPARE(w->PC()->tabText(0), QStringLiteral("star.qvd*"));
    w->PC()->setCurrentIndex(0);
    QVERIFY(f->SaveActn());
    vyro::test::WaitForWork(*f);
    QCOMPARE(w->PC()->tabText(0), QStringLiteral("star.qvd"));
    QCOMPARE(w->windowTitle(), QStringLiteral("star.qvd - ") + ApplicationTitle());
    // Undo after the save makes it differ from the file again.
    f->UndoActn();
    QCOMPARE(w->PC()->tabText(0), QStringLiteral("star.qvd*"));
  }

  // Files that do not open leave no blank tab behind, and several are told
  // in one message that names each.
  void failedOpensLeaveNoTabAndOneMessage() {
    const QString good = MakeQvd(QStringLiteral("fine.qvd"));
    const QString bad1 = MakeFile(QStringLiteral("bad1.txt"));
    const QString bad2 = MakeFile(QStringLiteral("bad2.txt"));
    auto w = Started();
    gSettings.Errors.clear();
    w->CmdLineReceived({bad1, good, bad2});
    QTRY_COMPARE(gSettings.Errors.size(), 1);
    QCOMPARE(TabFiles(*w), QStringList({QString(), good}));
    const QString message = gSettings.Errors.constFirst();
    QVERIFY2(message.startsWith(QStringLiteral("These files could not be opened:")),
             qPrintable(message));
    QVERIFY(message.contains(bad1));
    QVERIFY(message.contains(bad2));
    // One file: its own message, naming it.
    gSettings.Errors.clear();
    w->CmdLineReceived({bad1});
    QTRY_COMPARE(gSettings.Errors.size(), 1);
    QVERIFY2(gSettings.Errors.constFirst().contains(bad1), qPrintable(gSettings.Errors.join('|')));
    QCOMPARE(w->PC()->count(), 2);
    // Every file of the first start's command line is one request too.
    gSettings.Errors.clear();
    {
      TMFrm w2(QStringList{bad1, bad2});
      w2.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w2));
      QTRY_COMPARE(gSettings.Errors.size(), 1);
      // The first tab stays, as the window's only one.
      QCOMPARE(TabFiles(w2), QStringList({QString()}));
    }
  }

  // While a new tab reads its file it says so under the file's name.
  void aLoadingTabShowsItsFile() {
    const QString a = MakeQvd(QStringLiteral("loading.qvd"));
    auto w = Started();
    w->DropFiles({a});
    TQvFrame* f = w->Document(0);
    if (f->LoadingData()) {
      QCOMPARE(w->PC()->tabText(0), QStringLiteral("loading.qvd"));
      QVERIFY(f->findChild<QLabel*>(QStringLiteral("LoadingLabel"))->isVisible());
      QVERIFY(!f->Grid()->isVisible());
    }
    vyro::test::WaitForWork(*f);
    QVERIFY(!f->findChild<QLabel*>(QStringLiteral("LoadingLabel"))->isVisible());
    QVERIFY(f->Grid()->isVisible());
    QCOMPARE(w->PC()->tabText(0), QStringLiteral("loading.qvd"));
  }

  // The pager at the right end of the tab strip, with its hints.
  void pagerButtons() {
    auto w = Started();
    for (const char* hint : {"Insert new page", "Page List", "First", "Last", "Closed Pages"})
      QVERIFY2(w->PagerButton(QString::fromLatin1(hint)), hint);
    w->PagerButton(QStringLiteral("Insert new page"))->click();
    w->PagerButton(QStringLiteral("Insert new page"))->click();
    QCOMPARE(w->PC()->count(), 3);
    QCOMPARE(w->PC()->currentIndex(), 2);
    w->PagerButton(QStringLiteral("First"))->click();
    QCOMPARE(w->PC()->currentIndex(), 0);
    w->PagerButton(QStringLiteral("Last"))->click();
    QCOMPARE(w->PC()->currentIndex(), 2);
    // Every tab's close button says what it does.
    for (int i = 0; i < w->PC()->count(); ++i) {
      QWidget* close = w->PC()->tabBar()->tabButton(i, QTabBar::RightSide);
      QVERIFY(close);
      QCOMPARE(close->toolTip(), QStringLiteral("Close"));
    }
    // The page list names every tab and brings the one chosen to the front.
    const QString a = MakeFile(QStringLiteral("listed.qvd"));
    w->DropFiles({a});
    QCOMPARE(TabFiles(*w), QStringList({a, QString(), QString()}));
    QMenu* list = w->PagerButton(QStringLiteral("Page List"))->menu();
    QVERIFY(list);
    emit list->aboutToShow();
    QStringList texts;
    for (QAction* e : list->actions()) texts << e->text();
    QCOMPARE(texts, QStringList({QStringLiteral("listed.qvd"), QStringLiteral("Unknown"),
                                 QStringLiteral("Unknown")}));
    QCOMPARE(w->PC()->currentIndex(), 2);
    QVERIFY(list->actions().at(2)->isChecked());
    QVERIFY(!list->actions().at(0)->isChecked());
    list->actions().at(0)->trigger();
    QCOMPARE(w->PC()->currentIndex(), 0);
  }

  // A closed tab's file opens again: from the Closed Pages list or with
  // Ctrl+Shift+T, the last closed first; a tab without a file leaves nothing.
  void closedPagesReopen() {
    const QString a = MakeFile(QStringLiteral("closedA.qvd"));
    const QString b = MakeFile(QStringLiteral("closedB.qvx"));
    auto w = Started();
    w->OpenFiles({a, b}, true);
    QCOMPARE(TabFiles(*w), QStringList({a, b}));
    w->AddPage();
    QVERIFY(w->CloseTab(2));  // no file: not a closed page
    QVERIFY(w->CloseTab(0));
    QVERIFY(w->CloseTab(0));
    QCOMPARE(w->ClosedPages(), QStringList({b, a}));
    QCOMPARE(TabFiles(*w), QStringList({QString()}));
    QMenu* closed = w->PagerButton(QStringLiteral("Closed Pages"))->menu();
    emit closed->aboutToShow();
    QCOMPARE(closed->actions().size(), 2);
    QCOMPARE(closed->actions().at(0)->text(), QStringLiteral("closedB.qvx\tCtrl+Shift+T"));
    QCOMPARE(closed->actions().at(1)->text(), QStringLiteral("closedA.qvd"));
    closed->actions().at(1)->trigger();
    QCOMPARE(TabFiles(*w), QStringList({a}));
    QCOMPARE(w->ClosedPages(), QStringList({b}));
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QTest::keyClick(w.get(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(TabFiles(*w), QStringList({a, b}));
    QCOMPARE(w->PC()->currentIndex(), 1);
    QVERIFY(w->ClosedPages().isEmpty());
    // Nothing left to reopen: the key does nothing.
    QTest::keyClick(w.get(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(w->PC()->count(), 2);
  }

  void newTabShortcut() {
    auto w = Started();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QTest::keyClick(w.get(), Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(w->PC()->count(), 2);
    QCOMPARE(w->PC()->currentIndex(), 1);
    QCOMPARE(w->Document(1)->objectName(), QStringLiteral("QvFrame12"));
  }

  void commandLineFile() {
    const QString a = MakeQvd(QStringLiteral("cmd.qvd"));
    {
      auto w = Started(a);
      QCOMPARE(TabFiles(*w), QStringList({a}));
      QCOMPARE(w->PC()->tabText(0), QStringLiteral("cmd.qvd"));
      QTRY_COMPARE(w->Recent(0).Title, a);
    }
    auto w = Started(a + QStringLiteral(".missing"));
    QCOMPARE(TabFiles(*w), QStringList({QString()}));
    QCOMPARE(w->PC()->tabText(0), QStringLiteral("Unknown"));
  }

  void forwardedArguments() {
    const QString a = MakeFile(QStringLiteral("fwd.qvd"));
    auto w = Started();
    w->CmdLineReceived({a});
    // Always a new tab, even though the first one is empty.
    QCOMPARE(TabFiles(*w), QStringList({QString(), a}));
    // A file already open: its tab, not another.
    w->CmdLineReceived({a});
    QCOMPARE(w->PC()->count(), 2);
    w->CmdLineReceived({});
    w->CmdLineReceived({QStringLiteral("/no/such/file.qvd")});
    QCOMPARE(w->PC()->count(), 2);
  }

  // A file manager hands over every file chosen at once: each gets a tab.
  void severalArgumentsOpenInTabsOfTheirOwn() {
    const QString a = MakeFile(QStringLiteral("many1.qvd"));
    const QString b = MakeFile(QStringLiteral("many2.qvx"));
    auto w = Started();
    w->CmdLineReceived({a, QStringLiteral("/no/such/file.qvd"), b});
    QCOMPARE(TabFiles(*w), QStringList({QString(), a, b}));
  }

  // Only files that opened are offered again, under their full paths.
  void recentDocumentsHoldOnlyFilesThatOpened() {
    const QString good = MakeQvd(QStringLiteral("good.qvd"));
    const QString damaged = MakeFile(QStringLiteral("damaged.txt"));
    const QString missing = QDir(gSettings.Path()).filePath(QStringLiteral("files/missing.qvx"));
    auto w = Started();
    gSettings.Errors.clear();
    w->CmdLineReceived({damaged});
    w->DropFiles({missing});
    // A failed load's new tab goes; the first tab stays without a name.
    QTRY_COMPARE(gSettings.Errors.size(), 2);
    QCOMPARE(TabFiles(*w), QStringList({QString()}));
    w->CmdLineReceived({good});
    QTRY_COMPARE(w->Recent(0).Title, good);
    QVERIFY(!InRecent(*w, damaged));
    QVERIFY(!InRecent(*w, missing));
    QVERIFY(w->Recent(1).Title.isEmpty());
  }

  void relativeNamesBecomeAbsolute() {
    const QString a = MakeQvd(QStringLiteral("rel.qvd"));
    const QString cwd = QDir::currentPath();
    const auto back = qScopeGuard([cwd] { QDir::setCurrent(cwd); });
    QVERIFY(QDir::setCurrent(QFileInfo(a).path()));
    auto w = Started(QStringLiteral("rel.qvd"));
    QCOMPARE(TabFiles(*w), QStringList({a}));
    QTRY_COMPARE(w->Recent(0).Title, a);
    // The same file under a relative name is the tab that holds it.
    w->CmdLineReceived({QStringLiteral("./rel.qvd")});
    QCOMPARE(TabFiles(*w), QStringList({a}));
    QVERIFY(w->Recent(1).Title.isEmpty());
  }

  void newTabsFollowThePartialOption() {
    gSettings.WriteIni(QStringLiteral("[DlgFrm]\ncbPartilalLoad_Checked=no\n"));
    auto w = Started();
    QVERIFY(!w->Document(0)->Partial());
    QVERIFY(!w->Document(0)->Options().PartialLoad);
    // The dialog's values count once it closes, whatever closed it.
    TVyroPropDlgFrm* dlg = w->OptionsDlg();
    QTimer::singleShot(0, dlg, [dlg] {
      dlg->cbPartilalLoad->setChecked(true);
      dlg->cbBackup->setChecked(false);
      dlg->reject();
    });
    w->ShowOptions();
    QVERIFY(w->Options().PartialLoad);
    // The open document takes the new values; its toggle stays as the user left it.
    QVERIFY(w->Document(0)->Options().PartialLoad);
    QVERIFY(!w->Document(0)->Options().Backup);
    QVERIFY(!w->Document(0)->Partial());
    w->AddPage();
    QVERIFY(w->Document(1)->Partial());
    QVERIFY(!w->Document(1)->Options().Backup);
  }

  void bannerVisibilityIsStored() {
    {
      auto w = Started();
      QVERIFY(w->Banner()->isVisible());
      auto* close = w->Banner()->findChild<QToolButton*>(QStringLiteral("sbClose"));
      QVERIFY(close);
      QCOMPARE(close->text(), QStringLiteral("Close"));
      close->click();
      QVERIFY(!w->Banner()->isVisible());
      w->close();
    }
    QVERIFY(gSettings.IniText().contains(QStringLiteral("\nD_Visible=FALSE\n")));
    auto w = Started();
    QVERIFY(!w->Banner()->isVisible());
  }

  void storedPlacementIsRestored() {
    const QString suffix = DesktopSizeSuffix();
    const int ppi = qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchY());
    gSettings.WriteIni(
        QStringLiteral("[P]\nShowCmd=1\nPixelsPerInch=%1\nNormPos=10,20,410,320\n").arg(ppi));
    {
      auto w = Started();
      QVERIFY(!w->isMaximized());
      QCOMPARE(w->geometry().topLeft(), QPoint(10, 20));
    }
    // Off-screen or from another resolution: the built-in placement.
    gSettings.WriteIni(
        QStringLiteral("[P]\nShowCmd=1\nPixelsPerInch=%1\nNormPos=-5000,20,-4000,320\n").arg(ppi));
    {
      auto w = Started();
      QVERIFY(w->isMaximized());
    }
    gSettings.WriteIni(
        QStringLiteral("[P]\nShowCmd=1\nPixelsPerInch=%1\nNormPos=10,20,410,320\n").arg(ppi + 1));
    {
      auto w = Started();
      QVERIFY(w->isMaximized());
    }
    // The key for the current desktop size wins over the plain one.
    gSettings.WriteIni(
        QStringLiteral("[P]\nShowCmd=1\nPixelsPerInch=%1\nNormPos=-5000,20,-4000,320\n"
                       "NormPos%2=30,40,330,240\n")
            .arg(ppi)
            .arg(suffix));
    auto w = Started();
    QVERIFY(!w->isMaximized());
    QCOMPARE(w->geometry().topLeft(), QPoint(30, 40));
  }

  // Keys of the grid's own commands: with the grid focused, no shortcut of
  // the window takes them (Exit owns Ctrl+X there) and the grid sees them.
  void gridKeysStayWithTheGrid_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, none = Qt::NoModifier;
    const struct {
      const char* name;
      int key, modifiers;
    } keys[] = {{"Ctrl+A", Qt::Key_A, ctrl},
                {"Ctrl+C", Qt::Key_C, ctrl},
                {"Ctrl+V", Qt::Key_V, ctrl},
                {"Ctrl+X", Qt::Key_X, ctrl},
                {"Ctrl+Z", Qt::Key_Z, ctrl},
                {"Ctrl+Y", Qt::Key_Y, ctrl},
                {"Ctrl+F", Qt::Key_F, ctrl},
                {"Ctrl+R", Qt::Key_R, ctrl},
                {"F2", Qt::Key_F2, none},
                {"F3", Qt::Key_F3, none},
                {"F4", Qt::Key_F4, none},
                {"F5", Qt::Key_F5, none},
                {"F6", Qt::Key_F6, none},
                {"Delete", Qt::Key_Delete, none},
                {"Insert", Qt::Key_Insert, none},
                {"Ctrl+Insert", Qt::Key_Insert, ctrl},
                {"Shift+Insert", Qt::Key_Insert, shift},
                {"Ctrl+Delete", Qt::Key_Delete, ctrl},
                {"Shift+Delete", Qt::Key_Delete, shift}};
    for (const auto& k : keys) QTest::newRow(k.name) << k.key << k.modifiers;
  }
  void gridKeysStayWithTheGrid() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    auto w = Started();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QTableView* grid = w->Document(0)->Grid();
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    std::vector<std::unique_ptr<QSignalSpy>> fired;
    for (QAction* a : w->actions())
      fired.push_back(std::make_unique<QSignalSpy>(a, &QAction::triggered));
    TKeyPressCounter seen(grid, key);
    // A key that opens a dialog (F5) gets it closed again.
    QTimer closer;
    connect(&closer, &QTimer::timeout, [] {
      if (QWidget* m = QApplication::activeModalWidget()) m->close();
    });
    closer.start(50);
    QTest::keyClick(grid, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(w->isVisible());
    for (size_t i = 0; i < fired.size(); ++i)
      QVERIFY2(fired[i]->isEmpty(), qPrintable(w->actions().at(int(i))->text()));
    QCOMPARE(seen.Count, 1);
  }

  void ctrlXExitsWhereNoWidgetClaimsIt() {
    auto w = Started();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    auto* file = w->findChild<QPushButton*>(QStringLiteral("ASSB"));
    QVERIFY(file);
    file->setFocus();
    QTRY_VERIFY(file->hasFocus());
    QSignalSpy exit(w->ExitActn, &QAction::triggered);
    QTest::keyClick(file, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(exit.count(), 1);
    QVERIFY(!w->isVisible());
  }
};

QTEST_MAIN(TMainWindowTest)
#include "tst_MainWindow.moc"
