// The commands as one table of actions: the ribbon, the context menu and the
// grid's keys made of it, keys set in vyro.ini, and the keys users bring
// from other programs (Delete, a click on a title, zoom, Enter, Ctrl+W).
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <set>

#include "DMToolsUn.h"
#include "KeyboardShortcutsDlg.h"
#include "MUn.h"
#include "QvActions.h"
#include "QvFrameUn.h"
#include "QvGrid.h"
#include "QvTableModel.h"
#include "ShellTestSupport.h"
#include "VyroPropDlgUn.h"
#include "keltools.h"

using namespace vyro;
using test::Select;
using test::Text;

static vyro::test::TIsolatedSettings* gIsolated = nullptr;

namespace {

// Closes every modal dialog that comes up while it lives.
class TModalCloser {
 public:
  TModalCloser() {
    QObject::connect(&FTimer, &QTimer::timeout, [] {
      if (QWidget* m = QApplication::activeModalWidget()) m->close();
    });
    FTimer.start(30);
  }

 private:
  QTimer FTimer;
};

QKeyCombination Combination(const QKeySequence& Key) { return Key[0]; }

}  // namespace

class TCommandsTest : public QObject {
  Q_OBJECT
  TdmTools* FTools = nullptr;

  std::unique_ptr<TQvFrame> Shown() {
    auto f = std::make_unique<TQvFrame>();
    f->resize(1200, 600);
    f->show();
    if (!QTest::qWaitForWindowExposed(f.get())) qWarning("frame not exposed");
    f->Grid()->setFocus();
    return f;
  }

  static TQvGrid* GridOf(TQvFrame& f) { return static_cast<TQvGrid*>(f.Grid()); }

 private slots:
  void initTestCase() {
    FTools = new TdmTools(this);
    SetFormatSettings(EnglishFormatSettings());
  }
  void init() {
    gIsolated->Reset();
    gIsolated->Errors.clear();
  }

  // One action per command; every button of the ribbon and every item of
  // the context menu is one of them, and the grid owns exactly the keys of
  // its commands, each running its own command.
  void ribbonMenuAndGridKeysAgreeWithTheTable() {
    auto f = Shown();
    std::set<QAction*> actions;
    for (const TCommandInfo& c : CommandTable()) {
      QAction* a = f->Action(c.Id);
      QVERIFY2(a, c.Name);
      QVERIFY2(actions.insert(a).second, c.Name);
      QCOMPARE(f->findChildren<QAction*>(a->objectName()).size(), 1);
      QCOMPARE(a->text(), QString::fromLatin1(c.Text));
      // Tests and the main window reach a command by its name.
      QCOMPARE(f->Action(QString::fromLatin1(c.Name)), a);
    }
    QVERIFY(!f->Action(QStringLiteral("NoSuchCommand")));
    int buttons = 0;
    for (QToolButton* b :
         f->findChild<QWidget*>(QStringLiteral("Ribbon"))->findChildren<QToolButton*>()) {
      if (!b->defaultAction()) continue;  // a toolbar's own extension button
      ++buttons;
      QVERIFY2(actions.count(b->defaultAction()), qPrintable(b->objectName()));
    }
    int onRibbon = 0;
    for (const TRibbonGroup& g : RibbonGroups())
      for (TCmd id : g.Commands) {
        ++onRibbon;
        const TCommandInfo& c = CommandInfo(id);
        auto* b = f->findChild<QToolButton*>(QString::fromLatin1(c.Button));
        QVERIFY2(b, c.Button);
        QCOMPARE(b->defaultAction(), f->Action(id));
        QCOMPARE(b->text(), QString::fromLatin1(c.Caption));
      }
    QCOMPARE(buttons, onRibbon);
    const QList<QAction*> items = f->ContextMenu()->actions();
    QCOMPARE(items.size(), qsizetype(ContextMenuEntries().size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
      const TMenuEntry& e = ContextMenuEntries()[static_cast<std::size_t>(i)];
      if (e.Separator)
        QVERIFY(items[i]->isSeparator());
      else
        QCOMPARE(items[i], f->Action(e.Id));
    }
    TQvGrid* grid = GridOf(*f);
    for (const TCommandInfo& c : CommandTable()) {
      QAction* a = f->Action(c.Id);
      for (const QKeySequence& key : a->shortcuts()) {
        const bool grids = c.Scope == TKeyScope::Grid;
        QVERIFY2(grid->OwnsKey(Combination(key)) == grids,
                 qPrintable(key.toString() + QStringLiteral(" of ") + c.Name));
        if (!grids) continue;
        // The key runs this command and no other, and no window shortcut.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const TCommandInfo& o : CommandTable())
          spies.push_back(std::make_unique<QSignalSpy>(f->Action(o.Id), &QAction::triggered));
        // A disabled command's key stays the grid's and runs nothing.
        const bool enabled = a->isEnabled();
        TModalCloser closer;
        QTest::keyClick(grid, Combination(key).key(), Combination(key).keyboardModifiers());
        for (const TCommandInfo& o : CommandTable())
          QVERIFY2(
              spies[static_cast<std::size_t>(o.Id)]->count() == (o.Id == c.Id && enabled ? 1 : 0),
              qPrintable(key.toString() + QStringLiteral(" ran ") + o.Name));
      }
    }
    // No two commands share a key where both would act.
    const QMap<QString, QStringList> conflicts = ShortcutConflicts(TMFrm::ShortcutEntries(), {});
    QVERIFY2(conflicts.isEmpty(), qPrintable(conflicts.keys().join(QLatin1Char(' '))));
    // Every command's name is the one vyro.ini uses, once.
    std::set<QString> names;
    for (const TShortcutEntry& e : TMFrm::ShortcutEntries()) QVERIFY(names.insert(e.Name).second);
  }

  // Keys set in vyro.ini's section [Shortcuts] replace the defaults: in the
  // grid, in the view and in the window; a value that names no key keeps
  // the default, an empty one leaves the command without a key.
  void shortcutsSetInTheSettingsFile() {
    gIsolated->WriteIni(
        QStringLiteral("[Shortcuts]\nSearch=Ctrl+Shift+K\nMark=F9\n"
                       "CloseTab=Ctrl+F4\nCopy=Nonsense+Key\nGoToRow=\n"));
    TMFrm w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    TQvFrame* f = w.ActiveDocument();
    QVERIFY(f);
    TQvGrid* grid = GridOf(*f);
    QCOMPARE(f->Action(TCmd::Search)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    QVERIFY(grid->OwnsKey(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
    QVERIFY(!grid->OwnsKey(Qt::CTRL | Qt::Key_F));
    QCOMPARE(f->Action(TCmd::Copy)->shortcut(), QKeySequence(QStringLiteral("Ctrl+C")));
    QVERIFY(f->Action(TCmd::GoToRow)->shortcuts().isEmpty());
    QVERIFY(!grid->OwnsKey(Qt::CTRL | Qt::Key_G));
    QCOMPARE(w.CloseTabActn->shortcut(), QKeySequence(QStringLiteral("Ctrl+F4")));
    QCOMPARE(w.OpenInNewTabActn->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    // The context menu shows the key the command has now.
    bool shown = false;
    for (QAction* a : f->ContextMenu()->actions())
      if (a->text() == QStringLiteral("Search..."))
        shown = a->shortcut().toString(QKeySequence::PortableText) == u"Ctrl+Shift+K";
    QVERIFY(shown);
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    QSignalSpy search(f->Action(TCmd::Search), &QAction::triggered);
    QSignalSpy mark(f->Action(TCmd::Mark), &QAction::triggered);
    // A key of the view acts with the focus in the grid too.
    QTest::keyClick(grid, Qt::Key_F9);
    QCOMPARE(mark.count(), 1);
    {
      TModalCloser closer;
      QTest::keyClick(grid, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
      QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    }
    QCOMPARE(search.count(), 1);
    // The Options dialog keeps the keys it was given and writes them back.
    w.OptionsDlg()->SaveValues();
    const QString ini = gIsolated->IniText();
    QVERIFY(ini.contains(QStringLiteral("[Shortcuts]\n")));
    QVERIFY(ini.contains(QStringLiteral("\nSearch=Ctrl+Shift+K\n")));
    QVERIFY(ini.contains(QStringLiteral("\nMark=F9\n")));
  }

  // The dialog: a key recorded for a command, the conflict it makes, the
  // filter, and the way back to the defaults.
  void keyboardShortcutsDialog() {
    TKeyboardShortcutsDlg d(TMFrm::ShortcutEntries(), {});
    QCOMPARE(d.windowTitle(), QStringLiteral("Keyboard Shortcuts"));
    QTreeWidget* list = d.List();
    const auto row = [&](const QString& text) -> QTreeWidgetItem* {
      for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == text) return list->topLevelItem(i);
      return nullptr;
    };
    QVERIFY(row(QStringLiteral("Search")));
    QCOMPARE(row(QStringLiteral("Search"))->text(1),
             QKeySequence(QStringLiteral("Ctrl+F")).toString(QKeySequence::NativeText));
    QVERIFY(d.ConflictLabel()->text().isEmpty());
    // Mark on Ctrl+F: both act in the grid, so the two conflict.
    list->setCurrentItem(row(QStringLiteral("Mark")));
    d.SetKey(QKeySequence(QStringLiteral("Ctrl+F")));
    QCOMPARE(d.Overrides().value(QStringLiteral("Mark")), QStringLiteral("Ctrl+F"));
    QVERIFY(d.ConflictLabel()->text().contains(QStringLiteral("Search")));
    QVERIFY(!row(QStringLiteral("Search"))->toolTip(1).isEmpty());
    // The filter by command or by key.
    d.FilterEdit()->setText(QStringLiteral("ctrl+f"));
    int visible = 0;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (!list->topLevelItem(i)->isHidden()) ++visible;
    QCOMPARE(visible, 2);
    // A command the filter hides is no longer the one the key field shows
    // or a recorded key goes to.
    struct C {
      const char* selected;
      const char* filter;
      const char* shown;  // the current command afterwards, "" for none
    } cases[] = {
        {"Copy", "search", "Search"},
        {"Copy", "no such command", ""},
        {"Search", "sea", "Search"},
    };
    for (const C& c : cases) {
      d.FilterEdit()->clear();
      list->setCurrentItem(row(QString::fromLatin1(c.selected)));
      d.FilterEdit()->setText(QString::fromLatin1(c.filter));
      QTreeWidgetItem* cur = list->currentItem();
      QCOMPARE(cur ? cur->text(0) : QString(), QString::fromLatin1(c.shown));
      QCOMPARE(d.KeyEdit()->keySequence().toString(QKeySequence::NativeText),
               cur ? cur->text(1) : QString());
      QCOMPARE(d.KeyEdit()->isEnabled(), cur != nullptr);
    }
    d.FilterEdit()->clear();
    list->setCurrentItem(row(QStringLiteral("Mark")));
    // Mark's default is no key: no key again leaves no entry.
    d.SetKey(QKeySequence());
    QVERIFY2(!d.Overrides().contains(QStringLiteral("Mark")),
             qPrintable(d.Overrides().value(QStringLiteral("Mark"))));
    QVERIFY(d.ConflictLabel()->text().isEmpty());
    // Copy without a key is an entry with an empty value; Default drops it.
    list->setCurrentItem(row(QStringLiteral("Copy")));
    d.SetKey(QKeySequence());
    QCOMPARE(d.Overrides().value(QStringLiteral("Copy"), QStringLiteral("-")), QString());
    QCOMPARE(row(QStringLiteral("Copy"))->text(1), QString());
    d.ResetSelected();
    QVERIFY(d.Overrides().isEmpty());
    list->setCurrentItem(row(QStringLiteral("Copy")));
    d.SetKey(QKeySequence(QStringLiteral("Ctrl+F")));
    d.ResetAll();
    QVERIFY(d.Overrides().isEmpty());
    QVERIFY(d.ConflictLabel()->text().isEmpty());
  }

  // Delete empties the selected cells in one undo step; the clipboard and
  // the cells around stay as they were.
  void deleteEmptiesTheSelection() {
    auto f = Shown();
    TQvDocument& d = f->Document();
    d.Paste(0, 0, "a\tb\tc\r\nd\te\tf\r\ng\th\ti");
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    Select(*f, 0, 1, 1, 2);
    QTest::keyClick(f->Grid(), Qt::Key_Delete);
    const QStringList want{"a", "", "", "d", "", "", "g", "h", "i"};
    QStringList got;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) got << Text(*f, r, c);
    QCOMPARE(got, want);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    QCOMPARE(QString::fromStdString(d.UndoName()), QStringLiteral("Clear"));
    f->UndoActn();
    got.clear();
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) got << Text(*f, r, c);
    QCOMPARE(got, QStringList({"a", "b", "c", "d", "e", "f", "g", "h", "i"}));
    // The keypad's Delete is the same key; Ctrl+Delete stays Delete Columns.
    Select(*f, 2, 0, 2, 0);
    QTest::keyClick(f->Grid(), Qt::Key_Delete, Qt::KeypadModifier);
    QCOMPARE(Text(*f, 2, 0), QString());
  }

  // A click on a column's title sorts by it, a second click on the same
  // title the other way; a click on another title sorts that ascending; a
  // double click renames instead of sorting.
  void clickOnATitleSorts() {
    auto f = Shown();
    // c a b three times, each row tagged 1 to 9 in column 1.
    for (int r = 0; r < 9; ++r) {
      f->Document().SetCellText(r, 0, std::string(1, "cab"[r % 3]));
      f->Document().SetCellText(r, 1, std::to_string(r + 1));
    }
    QHeaderView* header = f->Grid()->horizontalHeader();
    const auto click = [&](int col) {
      const QPoint at(header->sectionViewportPosition(col) + header->sectionSize(col) / 2,
                      header->height() / 2);
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    const auto column = [&](int col) {
      QString s;
      for (int r = 0; r < 9; ++r) s += Text(*f, r, col);
      return s;
    };
    // The tags show that rows with equal texts keep their order.
    const struct {
      int col;
      const char* tags;
    } steps[] = {
        {0, "258369147"},  // a a a b b b c c c
        {0, "147369258"},  // c c c b b b a a a
        {1, "123456789"},  // another title: ascending
        {0, "258369147"},  // and back: ascending again
    };
    for (const auto& s : steps) {
      click(s.col);
      QTRY_COMPARE(column(1), QString::fromLatin1(s.tags));
      QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    }
    QCOMPARE(header->sortIndicatorSection(), 0);
    QVERIFY(header->isSortIndicatorShown());
    // A double click on a title opens its rename editor and sorts nothing.
    const QString before = column(0);
    const QPoint at(header->sectionViewportPosition(0) + header->sectionSize(0) / 2,
                    header->height() / 2);
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, at);
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    QCOMPARE(column(0), before);
    QVERIFY(GridOf(*f)->HeaderEditor() && GridOf(*f)->HeaderEditor()->isVisible());
  }

  // Ctrl+plus, Ctrl+minus and Ctrl+0 (and Ctrl with the wheel) size the
  // grid's text; rows grow with it; the options give the normal size.
  void zoomTheGrid() {
    auto f = Shown();
    TQvGrid* grid = GridOf(*f);
    const int normal = f->Options().GridFontSize;
    QCOMPARE(grid->FontSize(), normal);
    const int row = grid->verticalHeader()->defaultSectionSize();
    const struct {
      Qt::Key key;
      Qt::KeyboardModifiers mods;
      int size;
    } steps[] = {
        {Qt::Key_Plus, Qt::ControlModifier, normal + 1},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, normal + 2},
        {Qt::Key_Equal, Qt::ControlModifier, normal + 3},
        {Qt::Key_Minus, Qt::ControlModifier, normal + 2},
        {Qt::Key_0, Qt::ControlModifier, normal},
    };
    for (const auto& s : steps) {
      QTest::keyClick(grid, s.key, s.mods);
      QCOMPARE(grid->FontSize(), s.size);
    }
    for (int i = 0; i < 60; ++i) QTest::keyClick(grid, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(grid->FontSize(), TVyroOptions::kMaxGridFontSize);
    QVERIFY(grid->verticalHeader()->defaultSectionSize() > row);
    QTest::keyClick(grid, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(grid->verticalHeader()->defaultSectionSize(), row);
    // Two notches of the wheel up with Ctrl.
    QWheelEvent wheel(QPointF(20, 20), grid->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                      QPoint(0, 240), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid->viewport(), &wheel);
    QCOMPARE(grid->FontSize(), normal + 2);
    TVyroOptions o = f->Options();
    o.GridFontSize = 12;
    f->SetOptions(o);
    QCOMPARE(grid->FontSize(), 12);
  }

  // With the option, an edit closed with Enter makes the cell below
  // current; without it the cell stays.
  void enterAfterAnEdit() {
    for (const bool down : {false, true}) {
      auto f = Shown();
      TVyroOptions o = f->Options();
      o.EnterMovesDown = down;
      f->SetOptions(o);
      Select(*f, 1, 1, 1, 1);
      f->Grid()->edit(f->Model()->index(1, 1));
      QLineEdit* editor = nullptr;
      for (QLineEdit* e : f->Grid()->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible()) editor = e;
      QVERIFY(editor);
      editor->setText(QStringLiteral("x"));
      QTest::keyClick(editor, Qt::Key_Return);
      // The editor is closed after the key, once the event loop runs.
      QTRY_COMPARE(Text(*f, 1, 1), QStringLiteral("x"));
      QTRY_VERIFY(!GridOf(*f)->Editing());
      QCOMPARE(f->Grid()->currentIndex(), f->Model()->index(down ? 2 : 1, 1));
    }
  }

  // Ctrl+W closes the tab, Ctrl+Q the window; Ctrl+X stays Exit outside
  // the grid and Cut inside it.
  void windowKeys() {
    TMFrm w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The File menu shows each window key beside its item.
    auto* menu = w.findChild<QMenu*>(QStringLiteral("APM"));
    QVERIFY(menu);
    QStringList keys;
    for (QAction* a : menu->actions())
      if (!a->shortcut().isEmpty())
        keys << a->text() + QLatin1Char('=') + a->shortcut().toString(QKeySequence::PortableText);
    QCOMPARE(keys,
             QStringList({QStringLiteral("Open in New Tab...=Ctrl+O"),
                          QStringLiteral("New Tab=Ctrl+T"), QStringLiteral("Close Tab=Ctrl+W"),
                          QStringLiteral("Options...=F10"), QStringLiteral("Exit=Ctrl+X")}));
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.NewTab();
    QCOMPARE(w.PC()->count(), 2);
    w.ActiveDocument()->Grid()->setFocus();
    QTRY_VERIFY(w.ActiveDocument()->Grid()->hasFocus());
    QTest::keyClick(w.ActiveDocument()->Grid(), Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(w.PC()->count(), 1);
    QVERIFY(w.isVisible());
    QTest::keyClick(w.ActiveDocument()->Grid(), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!w.isVisible());
  }
};

int main(int argc, char** argv) {
  vyro::test::TIsolatedSettings isolated;
  gIsolated = &isolated;
  QApplication app(argc, argv);
  TCommandsTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_Commands.moc"
