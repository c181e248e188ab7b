// The editing commands as a user reaches them: the ribbon's toolbars, the
// grid's context menu and keys, the clipboard, and the size and go-to-row
// dialogs.
#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSemaphore>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "DMToolsUn.h"
#include "MUn.h"
#include "QvFrameUn.h"
#include "QvTableModel.h"
#include "ShellTestSupport.h"
#include "SizeDlgUn.h"
#include "keltools.h"

using namespace vyro;
using test::Select;
using test::Text;

// Drives TQvFrame by key presses, direct calls of its action methods and answers to its modal
// dialogs, then checks the model, grid, clipboard, undo state and status panel. The test runner
// calls init() before each test to reset the shared settings reached through gIsolated and to
// empty the list of error messages. Most editing tests start from Shown() and prepare cells on the
// document itself; where that changes the table's shape, Model()->Reset() must follow before the
// grid is used. A dialog's answer has to be queued before the command that opens it. A command
// that may run on the worker is followed by WaitForWork() before its result is read.
static vyro::test::TIsolatedSettings* gIsolated = nullptr;

namespace {

// Answers the next modal dialog with Fn once it is up.
template <class Fn>
void WhenModal(Fn fn) {
  // A modal dialog blocks its caller, so the answer must be queued first. The zero timer fires
  // from the dialog's own event loop, while the command is still running. That is why fn may hold
  // references to the test's locals.
  QTimer::singleShot(0, [fn] {
    QWidget* w = QApplication::activeModalWidget();
    // Without a modal dialog at that moment fn is not called, so values it should fill in keep
    // their initial state.
    if (w) fn(w);
  });
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase() once at the
// start. The tests share only the tools object, the error list and the settings behind gIsolated;
// each one builds its own frame or window.
class TQvFrameEditTest : public QObject {
  Q_OBJECT
  TdmTools* FTools = nullptr;
  // Filled by the handler set in initTestCase(). Questions put to the user do not land here but in
  // gIsolated->Errors, as the paste test shows.
  QStringList FErrors;

  // A new document with a few texts, shown and focused.
  std::unique_ptr<TQvFrame> Shown() {
    auto f = std::make_unique<TQvFrame>();
    f->resize(1200, 600);
    f->show();
    // A window that is not exposed in time gives only a warning, and the test goes on with it.
    if (!QTest::qWaitForWindowExposed(f.get())) qWarning("frame not exposed");
    f->Grid()->setFocus();
    return f;
  }

 private slots:
  void initTestCase() {
    // Owned by the test object, so it goes when that object does, while the application in main()
    // still exists.
    FTools = new TdmTools(this);
    SetFormatSettings(EnglishFormatSettings());
    // The handler captures this and stays set for the whole run, so messages are collected in the
    // list for the tests to check.
    SetErrorHandler([this](QWidget*, const QString& m) { FErrors << m; });
  }
  void init() {
    gIsolated->Reset();
    FErrors.clear();
  }

  void ribbonHasTheSevenToolbarsWithIcons() {
    TQvFrame f;
    QStringList groups;
    // findChildren() walks the object tree in child order, so the comparison fixes the order of
    // the captions as well as their texts.
    for (QLabel* l : f.findChildren<QLabel*>())
      if (l->objectName().endsWith(QStringLiteral("Caption"))) groups << l->text();
    QCOMPARE(groups, QStringList({"File", "Clipboard", "Load", "Find", "Export", "Layout",
                                  "Miscellaneous"}));
    struct B {
      const char* name;
      const char* caption;
      const char* hint;
      bool enabled;
    };
    // Texts are compared exactly, trailing spaces included: "Save     " would not match "Save".
    const B buttons[] = {
        {"tbOpen", "Open", "Open", true},
        {"tbSave", "Save     ", "Save", true},
        {"tbSaveAs", "Save As", "Save As", true},
        {"tbAddTab", "New", "New", true},
        {"tbPaste", "Paste", "Paste", true},
        {"tbCopy", "Copy", "Copy", true},
        {"tbCut", "Cut", "Cut", true},
        {"tbPartial", "Partial", "Load 1000 Records Only", true},
        {"tbReload", "Reload", "Reload Data", true},
        {"tbSearch", "Search ", "Search", true},
        {"tbRepeat", "Repeat ", "Repeat Search", true},
        {"tbReplace", "Replace", "Replace", true},
        {"tbFilter", "Filter", "Fit to content", true},
        {"tbExcel", "Excel", "Export Data Into Excel", true},
        {"tbInsertColumn", "Insert Column", "Insert Column", true},
        {"tbDeleteColumns", "Delete Colum(s)", "Delete Column", true},
        {"tbAddRow", "Add Row  ", "Insert Row", true},
        {"tbDeleteRows", "Delete Row(s)", "Delete Row", true},
        {"tbMetadata", "Metadata", "Table Metadata", true},
        {"tbFit", "Fit to content", "Fit to content", true},
        {"tbMark", "Mark", "Mark Value", true},
        {"tbUnMark", "UnMark", "Un Mark Values", true},
        {"tbAbout", "About", "About", true},
        {"tbHelp", "Help", "Ask question and hope for the best", true},
        {"tbDonate", "Donate", "Donate", true},
    };
    for (const B& b : buttons) {
      auto* t = f.findChild<QToolButton*>(QString::fromLatin1(b.name));
      // A failed QVERIFY2 leaves the test, so t is not dereferenced when null, and the message
      // names the button the loop had reached.
      QVERIFY2(t, b.name);
      QCOMPARE(t->text(), QString::fromLatin1(b.caption));
      QCOMPARE(t->toolTip(), QString::fromLatin1(b.hint));
      QCOMPARE(t->isEnabled(), b.enabled);
      QVERIFY2(!t->icon().isNull(), b.name);
    }
    // Nothing to undo yet.
    QVERIFY(!f.Action(QStringLiteral("Undo"))->isEnabled());
    QVERIFY(!f.Action(QStringLiteral("Redo"))->isEnabled());
  }

  void contextMenuListsTheItemsInOrder() {
    TQvFrame f;
    QStringList got;
    for (QAction* a : f.ContextMenu()->actions()) {
      if (a->isSeparator()) {
        // isVisible() is a property of the action itself, so the menu need not be open. A hidden
        // separator is written "(-)" to keep its place in the list.
        got << (a->isVisible() ? QStringLiteral("-") : QStringLiteral("(-)"));
        continue;
      }
      // PortableText gives the same key names on each platform and in each language. An item
      // without a shortcut ends in a bare bar, as in "Open|".
      got << a->text() + QLatin1Char('|') + a->shortcut().toString(QKeySequence::PortableText);
    }
    const QStringList want{"Open|",
                           "Save|Ctrl+S",
                           "Save As|",
                           "-",
                           "Select All|Ctrl+A",
                           "Cut|Ctrl+X",
                           "Copy|Ctrl+C",
                           "Paste|Ctrl+V",
                           "(-)",
                           "Search...|Ctrl+F",
                           "Repeat Search...|F3",
                           "Replace...|Ctrl+R",
                           "-",
                           "Metadata...|F5",
                           "Field Metadata...|F6",
                           "-",
                           "Rename Table...|",
                           "Change Size...|",
                           "-",
                           "Insert Column|Ctrl+Ins",
                           "Delete Column(s)|Ctrl+Del",
                           "-",
                           "Insert Row|Shift+Ins",
                           "Delete Row(s)|Shift+Del",
                           "Delete Marked|",
                           "Sort|",
                           "-",
                           "Undo|Ctrl+Z",
                           "Redo|Ctrl+Y",
                           "Copy with Field Names|",
                           "Go to Row...|Ctrl+G",
                           "Sort Descending|",
                           "Rename Field...|",
                           "Clear Cells|Del",
                           "-",
                           "Compare with...|"};
    QCOMPARE(got, want);
  }

  void ctrlCOfARangeGivesTabsAndCrLf() {
    auto f = Shown();
    TQvDocument& d = f->Document();
    d.SetCellText(0, 0, "a");
    d.SetCellText(0, 1, "b");
    d.SetCellText(1, 1, "d");
    // Cell (1, 0) was not filled, so the second copied line starts with an empty piece: "\td". The
    // last line has no CR LF after it.
    Select(*f, 0, 0, 1, 1);
    QTest::keyClick(f->Grid(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a\tb\r\n\td"));
    // With true, a first line holds the names of the selected columns, here F1 and F2.
    f->CopyActn(true);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("F1\tF2\r\na\tb\r\n\td"));
  }

  // Ctrl+X is the window's Exit too: in the grid it cuts.
  void ctrlXInTheGridCutsAndTheWindowStays() {
    TMFrm w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TQvFrame* f = w.ActiveDocument();
    QVERIFY(f);
    f->Document().SetCellText(2, 1, "cut me");
    f->Grid()->setFocus();
    Select(*f, 2, 1, 2, 1);
    QTest::keyClick(f->Grid(), Qt::Key_X, Qt::ControlModifier);
    QVERIFY(w.isVisible());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("cut me"));
    QVERIFY(Text(*f, 2, 1).isEmpty());
    QVERIFY(f->Action(QStringLiteral("Undo"))->isEnabled());
    // Undo and redo from the keyboard.
    QTest::keyClick(f->Grid(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Text(*f, 2, 1), QStringLiteral("cut me"));
    // Redo has two keys. Ctrl+Shift+Z is tried here; the further undo below restores the text so
    // that Ctrl+Y has something to redo.
    QTest::keyClick(f->Grid(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(Text(*f, 2, 1).isEmpty());
    QTest::keyClick(f->Grid(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(f->Grid(), Qt::Key_Y, Qt::ControlModifier);
    QVERIFY(Text(*f, 2, 1).isEmpty());
  }

  // A column deleted and brought back by Undo has the width it had.
  void aColumnRestoredByUndoKeepsItsWidth() {
    auto f = Shown();
    // The two widths differ so that a column can be told by its width. After column 1 is deleted,
    // the old column 2 stands at index 1 and must bring its 57 along; undo must put 211 back in
    // front of it.
    f->Grid()->setColumnWidth(1, 211);
    f->Grid()->setColumnWidth(2, 57);
    Select(*f, 0, 1, 0, 1);
    f->DeleteColumnsActn();
    vyro::test::WaitForWork(*f);
    QCOMPARE(f->Model()->columnCount(), 3);
    QCOMPARE(f->Grid()->columnWidth(1), 57);
    f->UndoActn();
    vyro::test::WaitForWork(*f);
    QCOMPARE(f->Model()->columnCount(), 4);
    QCOMPARE(f->Grid()->columnWidth(1), 211);
    QCOMPARE(f->Grid()->columnWidth(2), 57);
  }

  void ctrlVOfABlockGrowsTheTable() {
    auto f = Shown();
    // Three lines of six pieces at the last row of the 9 x 4 table, from column 2.
    QGuiApplication::clipboard()->setText(
        QStringLiteral("1\t2\t3\t4\t5\t6\r\n7\t8\t9\t10\t11\t12\r\n13\t14\t15\t16\t17\t18\r\n"));
    Select(*f, 8, 1, 8, 1);
    f->Grid()->setColumnWidth(0, 123);
    QTest::keyClick(f->Grid(), Qt::Key_V, Qt::ControlModifier);
    // Counted from zero, the paste starts at row 8 and column 1, so the table needs 8 + 3 = 11
    // rows and 1 + 6 = 7 columns. The closing CR LF adds no row, and the last piece, 18, lands at
    // (10, 6).
    QCOMPARE(f->Model()->rowCount(), 11);
    QCOMPARE(f->Model()->columnCount(), 7);
    QCOMPARE(Text(*f, 8, 1), QStringLiteral("1"));
    QCOMPARE(Text(*f, 10, 6), QStringLiteral("18"));
    // Added columns are named by their position counted from one, so index 6 is F7.
    QCOMPARE(f->Model()->headerData(6, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("F7"));
    QCOMPARE(f->Grid()->currentIndex(), f->Model()->index(8, 1));
    QCOMPARE(f->Grid()->columnWidth(0), 123);  // widths stay with their columns
    QVERIFY(f->Document().ModifiedData());
    // A piece that does not fit a typed field: asked once; No (here Cancel)
    // leaves that cell, and the rest goes in.
    f->Document().ChangeSize(2, 1);
    // The size was changed on the document, past the frame, so the model has to be reset before
    // the grid is used again.
    f->Model()->Reset();
    f->Document().SetCellText(0, 0, "5");  // an integer field now
    QGuiApplication::clipboard()->setText(QStringLiteral("6\r\nseven\r\neight"));
    Select(*f, 0, 0, 0, 0);
    // Emptied so that the comparison below sees only what this paste asks.
    gIsolated->Errors.clear();
    QTest::keyClick(f->Grid(), Qt::Key_V, Qt::ControlModifier);
    QVERIFY(FErrors.isEmpty());
    // One entry is expected although 'eight' is not a whole number either: the first answer holds
    // for the rest of the paste.
    QCOMPARE(gIsolated->Errors,
             QStringList({QStringLiteral(
                 "'seven' is not a whole number in field F1. Store all such values as text?")}));
    QCOMPARE(Text(*f, 0, 0), QStringLiteral("6"));
    QVERIFY(Text(*f, 1, 0).isEmpty());
    // Three lines from row 0 of a table with two rows add one row, even though the pieces in the
    // last two lines do not fit.
    QCOMPARE(f->Model()->rowCount(), 3);
  }

  void emptyTableGetsARowByInsertRow() {
    auto f = Shown();
    f->SelectAllActn();
    QTest::keyClick(f->Grid(), Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(f->Model()->rowCount(), 0);
    // With no rows left there is no current cell to insert below, and the command must still
    // produce a row.
    QTest::keyClick(f->Grid(), Qt::Key_Insert, Qt::ShiftModifier);
    QCOMPARE(f->Model()->rowCount(), 1);
    // Insert Row below the current row: grid row 5 selected, row 6 is new.
    f->Document().ChangeSize(9, 4);
    f->Model()->Reset();
    // Each row holds its own number counted from one, so the texts show what moved: after the
    // insert, "5" is still at index 4 and "6" has gone from index 5 to 6.
    for (int r = 0; r < 9; ++r) f->Document().SetCellText(r, 0, std::to_string(r + 1));
    Select(*f, 4, 0, 4, 0);
    f->InsertRowActn();
    QCOMPARE(Text(*f, 4, 0), QStringLiteral("5"));
    QVERIFY(Text(*f, 5, 0).isEmpty());
    QCOMPARE(Text(*f, 6, 0), QStringLiteral("6"));
  }

  void changeSizeThroughTheDialog() {
    auto f = Shown();
    f->Document().SetCellText(0, 3, "kept");
    int presetRows = 0, presetCols = 0;
    WhenModal([&](QWidget* w) {
      auto* dlg = qobject_cast<TSizeDlgFrm*>(w);
      if (!dlg) return;
      // The presets are only stored here and compared after the command, because a failed QCOMPARE
      // inside the lambda would leave the lambda and not the test.
      presetRows = dlg->seRows->value();
      presetCols = dlg->seColumns->value();
      dlg->seRows->setValue(3);
      dlg->seColumns->setValue(6);
      dlg->accept();
    });
    f->ChangeSizeActn();
    QCOMPARE(presetRows, 9);
    QCOMPARE(presetCols, 4);
    QCOMPARE(f->Model()->rowCount(), 3);
    QCOMPARE(f->Model()->columnCount(), 6);
    QCOMPARE(f->Model()->headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("F6"));
    // Column 3 of row 0 lies inside both the old 9 x 4 and the new 3 x 6 table, so its text must
    // survive.
    QCOMPARE(Text(*f, 0, 3), QStringLiteral("kept"));
    // A single undo takes back the change of rows and of columns together.
    f->UndoActn();
    QCOMPARE(f->Model()->rowCount(), 9);
    QCOMPARE(f->Model()->columnCount(), 4);
  }

  void goToRowAcceptsGroupedDigits() {
    auto f = Shown();
    f->Document().ChangeSize(3000, 2);
    f->Model()->Reset();
    WhenModal([](QWidget* w) {
      if (auto* edit = w->findChild<QLineEdit*>()) edit->setText(QStringLiteral("1,234"));
      if (auto* dlg = qobject_cast<QDialog*>(w)) dlg->accept();
    });
    QTest::keyClick(f->Grid(), Qt::Key_G, Qt::ControlModifier);
    // The dialog counts rows from one and the model from zero, so 1,234 leads to index 1233.
    QCOMPARE(f->Grid()->currentIndex().row(), 1233);
    // Setting the current cell is not enough: the grid must also have scrolled until at least part
    // of that cell is in view.
    QVERIFY(
        f->Grid()->viewport()->rect().intersects(f->Grid()->visualRect(f->Grid()->currentIndex())));
  }

  void renameTableMarkAndSortLeaveTheFlag() {
    auto f = Shown();
    f->Document().Paste(0, 0, "b\r\na\r\nb");
    f->Model()->Reset();
    // Cleared after the paste, so the check further down sees only what renaming, marking and
    // sorting do to the flag.
    f->Document().SetModifiedData(false);
    WhenModal([](QWidget* w) {
      QCOMPARE(w->windowTitle(), QStringLiteral("Table Name"));
      if (auto* edit = w->findChild<QLineEdit*>()) {
        QCOMPARE(edit->text(), QStringLiteral("Table"));
        edit->setText(QStringLiteral("Renamed"));
      }
      if (auto* dlg = qobject_cast<QDialog*>(w)) dlg->accept();
    });
    f->RenameTableActn();
    QCOMPARE(f->Document().TableName(), std::string("Renamed"));
    Select(*f, 0, 0, 0, 0);
    f->MarkActn();
    // The current cell (0, 0) holds "b". Row 2 holds the same value, so marking must give it a
    // background too.
    QVERIFY(f->Model()->index(2, 0).data(Qt::BackgroundRole).isValid());
    f->SortActn();
    QVERIFY(Text(*f, 5, 0).isEmpty());  // NULLs first: six of them
    QCOMPARE(Text(*f, 6, 0), QStringLiteral("a"));
    QCOMPARE(Text(*f, 7, 0), QStringLiteral("b"));
    QVERIFY(!f->Document().ModifiedData());
    f->FitActn();
    QCOMPARE(f->Panel(0)->text(), QStringLiteral("Done!"));
  }

  // A command given to the worker returns at once: while it runs the window
  // answers, the grid shows its cells and takes no edit, other commands
  // wait, and Cancel leaves the table as it was. Run again, it completes.
  void longCommandRunsOffTheGuiThreadAndCancelLeavesTheTable() {
    auto f = Shown();
    TQvDocument& d = f->Document();
    std::string rows;
    // The texts count down, so row 0 holds r50 and row 49, the last, holds r1. Either end then
    // shows whether the table has been touched.
    for (int r = 0; r < 50; ++r) rows += "r" + std::to_string(50 - r) + "\tx\r\n";
    d.Paste(0, 0, rows);
    f->Model()->Reset();
    const int before = f->Model()->rowCount();
    // Taken after the setup, to show later that the cancelled paste adds no undo entry.
    const std::size_t entries = d.History().UndoCount();
    f->SetInlineLimit(0);  // every command goes to the worker
    // The worker waits at its second progress report until the test lets it go.
    QSemaphore reached, release;
    int reports = 0;
    // The hook runs on the worker. It signals reached and then blocks on release, which holds the
    // paste halfway for as long as the checks take. The first report passes, and those after the
    // second return at once, so the worker stops a single time.
    d.SetProgressHook([&] {
      if (++reports != 2) return;
      reached.release();
      release.acquire();
    });
    // A paste that grows the table, from the last row.
    std::string block;
    for (int r = 0; r < 300; ++r) block += "p\tq\tr\ts\tt\r\n";
    QGuiApplication::clipboard()->setText(QString::fromStdString(block));
    // The block is 300 rows by 5 columns and starts at row 49, so the 50 x 4 table would become
    // 349 x 5.
    Select(*f, before - 1, 0, before - 1, 0);
    f->PasteActn();
    // The time limit turns a worker that does not reach its second report into a failed check
    // instead of an endless wait.
    QVERIFY(reached.tryAcquire(1, 20000));
    QVERIFY(f->Busy());
    QApplication::processEvents();
    QVERIFY(f->CancelButton()->isVisible());
    QCOMPARE(f->Panel(0)->text(), QStringLiteral("Pasting"));
    // The paste is under way, yet the grid must still show the old cells and the old row count.
    QCOMPARE(Text(*f, 0, 0), QStringLiteral("r50"));
    QCOMPARE(f->Model()->rowCount(), before);
    QVERIFY(!(f->Model()->flags(f->Model()->index(0, 0)) & Qt::ItemIsEditable));
    // Neither this command nor the Ctrl+Z after it may take effect while the worker is busy. The
    // row count and undo count checked after the cancel would give them away.
    f->InsertRowActn();
    QTest::keyClick(f->Grid(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!f->Action(QStringLiteral("Undo"))->isEnabled());
    QVERIFY(!f->Action(QStringLiteral("Open"))->isEnabled());
    // Cancel has to be clicked before the worker is let go; in the other order the paste could
    // finish before it sees the request.
    QTest::mouseClick(f->CancelButton(), Qt::LeftButton);
    release.release();
    vyro::test::WaitForWork(*f);
    QVERIFY(!f->Busy());
    QCOMPARE(f->Panel(0)->text(), QStringLiteral("Cancelled"));
    QCOMPARE(f->Model()->rowCount(), before);
    QCOMPARE(f->Model()->columnCount(), 4);
    QCOMPARE(Text(*f, before - 1, 0), QStringLiteral("r1"));
    QCOMPARE(d.History().UndoCount(), entries);
    QVERIFY(FErrors.isEmpty());

    // Done, the block is pasted and selected; undo on the worker takes it back.
    d.SetProgressHook({});
    f->PasteActn();
    vyro::test::WaitForWork(*f);
    // Row 49 is overwritten and not kept above the block, hence 50 - 1 + 300 = 349 rows.
    QCOMPARE(f->Model()->rowCount(), before - 1 + 300);
    QCOMPARE(f->Model()->columnCount(), 5);
    QCOMPARE(Text(*f, before - 1, 4), QStringLiteral("t"));
    // The pasted block must be one selection range, from row 49 to row 348 and up to column 4.
    const QItemSelection sel = f->Grid()->selectionModel()->selection();
    QCOMPARE(sel.size(), 1);
    QCOMPARE(sel[0].top(), before - 1);
    QCOMPARE(sel[0].bottom(), before - 1 + 299);
    QCOMPARE(sel[0].right(), 4);
    // The inline limit is still 0, so the undo goes to the worker too and must be waited for.
    f->UndoActn();
    vyro::test::WaitForWork(*f);
    QCOMPARE(f->Model()->rowCount(), before);
    QCOMPARE(Text(*f, before - 1, 0), QStringLiteral("r1"));
  }

  // Where the selection goes after a change of shape.
  void selectionFollowsTheCommand() {
    auto f = Shown();
    TQvDocument& d = f->Document();
    d.Paste(0, 0, "c\r\na\r\nb");
    f->Model()->Reset();
    auto current = [&] { return f->Grid()->currentIndex(); };
    // Gives the first selected range with columns as x and rows as y, both corners included:
    // QRect(2, 5, 1, 1) is the single cell at row 5, column 2. With nothing selected it gives a
    // null rectangle.
    auto selected = [&] {
      const QItemSelection s = f->Grid()->selectionModel()->selection();
      return s.isEmpty()
                 ? QRect()
                 : QRect(QPoint(s[0].left(), s[0].top()), QPoint(s[0].right(), s[0].bottom()));
    };
    Select(*f, 4, 2, 4, 2);
    f->InsertRowActn();  // the new row, below the top row of the selection
    QCOMPARE(current(), f->Model()->index(5, 2));
    QCOMPARE(selected(), QRect(2, 5, 1, 1));
    Select(*f, 2, 1, 4, 3);
    f->DeleteRowsActn();  // the row after the deleted block
    // Rows 2 to 4 are gone, so the former row 5 now stands at index 2. The column is the left edge
    // of the old selection, 1.
    QCOMPARE(current(), f->Model()->index(2, 1));
    QCOMPARE(selected(), QRect(1, 2, 1, 1));
    Select(*f, 1, 0, 1, 0);
    f->SortActn();  // the same place, which now shows another row
    QCOMPARE(current(), f->Model()->index(1, 0));
  }
};

// The isolated settings are created first and so destroyed last, after the test object and the
// application. gIsolated must be set before qExec(), because init() dereferences it without a
// check.
int main(int argc, char** argv) {
  vyro::test::TIsolatedSettings isolated;
  gIsolated = &isolated;
  QApplication app(argc, argv);
  TQvFrameEditTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_QvFrameEdit.moc"
