// The grid takes any table the engine accepts: a table of empty records may
// claim 2,147,483,647 of them in a few bytes. The grid shows a window of the
// rows and moves it as the user scrolls, so that every row is reachable, and
// the commands act on the table rows the grid shows.
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

#include "../formats/QvdFixture.h"
#include "DMToolsUn.h"
#include "QvFrameUn.h"
#include "QvGrid.h"
#include "QvTableModel.h"
#include "RowFilter.h"
#include "ShellTestSupport.h"
#include "keltools.h"

using namespace vyro;

static vyro::test::TIsolatedSettings gSettings;

namespace {

QString WriteFile(const QString& Name, const std::string& Bytes) {
  const QString file = QDir(gSettings.Path()).filePath(Name);
  QFile f(file);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
  f.write(Bytes.data(), static_cast<qint64>(Bytes.size()));
  return file;
}

// Row i holds the number i in field "n"; field "c" is the same everywhere.
QString NumberedTable(int Rows) {
  std::vector<std::string> symbols, records;
  for (int i = 0; i < Rows; ++i) {
    symbols.push_back(test::SymInt(i));
    std::string rec(2, '\0');
    test::PutBits(rec, 0, 13, static_cast<std::uint64_t>(i));
    records.push_back(rec);
  }
  return WriteFile(
      QStringLiteral("numbered.qvd"),
      test::BuildQvd("T", {{"n", 0, 13, 0, symbols}, {"c", 13, 0, 0, {test::SymText("k")}}}, 2,
                     records));
}

QString RowNumber(const TQvTableModel& M, std::int64_t GridRow) {
  return M.headerData(static_cast<int>(GridRow - M.WindowTop()), Qt::Vertical, Qt::DisplayRole)
      .toString();
}

QString CurrentText(const TQvGrid& G) { return G.currentIndex().data().toString(); }

}  // namespace

class TQvGridRowsTest : public QObject {
  Q_OBJECT
  TdmTools* FTools = nullptr;
  QStringList FErrors;

  // A shown frame holding the file, its model showing windows of WindowRows.
  std::unique_ptr<TQvFrame> Open(const QString& File, int WindowRows = TQvTableModel::kWindowRows) {
    auto frame = std::make_unique<TQvFrame>();
    frame->resize(900, 600);
    frame->show();
    frame->Model()->SetWindowRows(WindowRows);
    frame->LoadData(File);
    vyro::test::WaitForWork(*frame);
    QCoreApplication::processEvents();
    return frame;
  }

 private slots:
  void initTestCase() {
    FTools = new TdmTools(this);
    SetFormatSettings(EnglishFormatSettings());
    SetErrorHandler([this](QWidget*, const QString& m) { FErrors << m; });
  }
  void init() { FErrors.clear(); }

  void tablesOfEmptyRecordsBeyondTheGridsRows_data() {
    QTest::addColumn<qint64>("records");
    QTest::newRow("2,147,483,647") << qint64{2147483647};
    QTest::newRow("100,000,000") << qint64{100000000};
    QTest::newRow("one window") << qint64{TQvTableModel::kWindowRows};
  }
  void tablesOfEmptyRecordsBeyondTheGridsRows() {
    QFETCH(qint64, records);
    // Two fields of one symbol each: width 0, records of no bytes.
    std::string bytes = test::BuildQvd(
        "T", {{"a", 0, 0, 0, {test::SymText("only")}}, {"b", 0, 0, 0, {test::SymInt(7)}}}, 0, {});
    const std::string from = "<NoOfRecords>0</NoOfRecords>";
    bytes.replace(bytes.find(from), from.size(),
                  "<NoOfRecords>" + std::to_string(records) + "</NoOfRecords>");
    auto frame = Open(WriteFile(QStringLiteral("empty-records.qvd"), bytes));
    TQvTableModel& m = *frame->Model();
    if (m.columnCount() != 2) {
      // The engine may refuse a table before the grid sees it: then with a
      // message, and the blank table stays.
      QCOMPARE(FErrors.size(), 1);
      QCOMPARE(m.rowCount(), 9);
      QVERIFY(records > TQvTableModel::kWindowRows);
      return;
    }
    // Every row is reachable: nothing to say about rows left out.
    QVERIFY2(FErrors.isEmpty(), qPrintable(FErrors.join('\n')));
    QCOMPARE(m.Rows(), records);
    QCOMPARE(m.rowCount(), TQvTableModel::kWindowRows);
    auto* grid = frame->findChild<TQvGrid*>();
    QVERIFY(grid);
    const bool windowed = records > TQvTableModel::kWindowRows;
    QCOMPARE(grid->RowBar()->isVisible(), windowed);
    QCOMPARE(grid->verticalScrollBarPolicy(),
             windowed ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    QCOMPARE(m.index(0, 0).data().toString(), QStringLiteral("only"));
    // Ctrl+End reaches the table's last row and its number.
    grid->setFocus();
    grid->setCurrentIndex(m.index(0, 0));
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    QCOMPARE(grid->CurrentGridRow(), records - 1);
    QCOMPARE(CurrentText(*grid), QStringLiteral("7"));
    QCOMPARE(RowNumber(m, records - 1), FormatThousands(records));
    QVERIFY(grid->rowAt(grid->viewport()->height() - 2) == m.rowCount() - 1);
    if (!windowed) return;
    QCOMPARE(grid->RowBar()->value(), grid->RowBar()->maximum());
    // Dragging the bar over every row, and Go to Row far down.
    grid->RowBar()->setValue(static_cast<int>(records / 2));
    QCoreApplication::processEvents();
    QCOMPARE(grid->TopGridRow(), records / 2);
    QCOMPARE(m.headerData(grid->rowAt(0), Qt::Vertical, Qt::DisplayRole).toString(),
             FormatThousands(records / 2 + 1));
    frame->GoToRow(73456789);
    QCoreApplication::processEvents();
    QCOMPARE(grid->CurrentGridRow(), qint64{73456788});
    QCOMPARE(RowNumber(m, 73456788), QStringLiteral("73,456,789"));
    QCOMPARE(grid->rowAt(grid->visualRect(grid->currentIndex()).center().y()),
             grid->currentIndex().row());
    QCOMPARE(grid->RowBar()->value(), grid->TopGridRow());
  }

  void theWindowMovesWithScrollingKeysGoToRowAndCommands() {
    const int n = 5000;
    auto frame = Open(NumberedTable(n), 1000);
    TQvTableModel& m = *frame->Model();
    TDatArray& dd = frame->Document().DD();
    auto* grid = frame->findChild<TQvGrid*>();
    QCOMPARE(m.rowCount(), 1000);
    QCOMPARE(m.Rows(), qint64{n});
    QVERIFY(grid->RowBar()->isVisible());
    QCOMPARE(grid->RowBar()->maximum(), n - grid->RowBar()->pageStep());

    // Go to Row, and an edit there reaches that table row.
    frame->GoToRow(4321);
    QCOMPARE(grid->CurrentGridRow(), qint64{4320});
    QCOMPARE(CurrentText(*grid), QStringLiteral("4320"));
    QCOMPARE(RowNumber(m, 4320), QStringLiteral("4,321"));
    QVERIFY(m.setData(grid->currentIndex(), QStringLiteral("-8"), Qt::EditRole));
    QCOMPARE(dd.GetCellValue(4320, 0), std::string("-8"));
    QCOMPARE(dd.GetCellValue(4319, 0), std::string("4319"));
    QCOMPARE(dd.GetCellValue(4321, 0), std::string("4321"));
    const QString described = frame->Panel(7)->text();
    QVERIFY2(described.contains(QStringLiteral("-8")), qPrintable(described));

    // The bar over every row moves the window both ways; the current cell
    // keeps its row while the window is elsewhere.
    for (const int top : {4800, 10, 2500}) {
      grid->RowBar()->setValue(top);
      QCoreApplication::processEvents();
      QCOMPARE(grid->TopGridRow(), qint64{top});
      QCOMPARE(m.headerData(grid->rowAt(0), Qt::Vertical, Qt::DisplayRole).toString(),
               FormatThousands(top + 1));
      QCOMPARE(m.index(grid->rowAt(0), 0).data().toString(), QString::number(top));
      QCOMPARE(grid->CurrentGridRow(), qint64{4320});
      // The status bar still describes the current cell, not the row that
      // took its place in the window.
      QCOMPARE(frame->Panel(7)->text(), described);
    }
    // A key goes on from the current cell, wherever the window is.
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    QCoreApplication::processEvents();
    QCOMPARE(grid->CurrentGridRow(), qint64{4321});

    // Copy, Mark and Delete Rows on rows past the first window.
    grid->SelectGridBlock(3500, 0, 3502, 0);
    frame->CopyActn();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("3500\r\n3501\r\n3502"));
    frame->MarkActn();
    QVERIFY(dd.GetCellValueMarked(3501, 0));
    QVERIFY(!dd.GetCellValueMarked(3499, 0));
    QVERIFY(!dd.GetCellValueMarked(3503, 0));
    frame->DeleteRowsActn();
    QCOMPARE(dd.RowCount(), qint64{n - 3});
    QCOMPARE(m.Rows(), qint64{n - 3});
    QCOMPARE(dd.GetCellValue(3499, 0), std::string("3499"));
    QCOMPARE(dd.GetCellValue(3500, 0), std::string("3503"));
    QCOMPARE(grid->CurrentGridRow(), qint64{3500});

    // Keys past the window's edges: Ctrl+End, Ctrl+Home, Page Down all the
    // way, one row at a time, and Down on the last row adds one.
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    QCOMPARE(grid->CurrentGridRow(), qint64{n - 4});
    QCOMPARE(m.index(grid->currentIndex().row(), 0).data().toString(), QStringLiteral("4999"));
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    QCoreApplication::processEvents();
    QCOMPARE(grid->CurrentGridRow(), qint64{0});
    std::int64_t was = 0;
    while (grid->CurrentGridRow() < n - 4) {
      QTest::keyClick(grid, Qt::Key_PageDown);
      QCoreApplication::processEvents();
      const std::int64_t now = grid->CurrentGridRow();
      QVERIFY2(now > was, qPrintable(QStringLiteral("stuck at %1").arg(now)));
      QCOMPARE(RowNumber(m, now), FormatThousands(now + 1));
      was = now;
    }
    for (int k = 0; k < 1500; ++k) QTest::keyClick(grid, Qt::Key_Up);
    QCoreApplication::processEvents();
    QCOMPARE(grid->CurrentGridRow(), qint64{n - 4 - 1500});
    QCOMPARE(CurrentText(*grid), QString::number(n - 4 - 1500));
    frame->GoToRow(n - 3);
    QTest::keyClick(grid, Qt::Key_Down);
    QCoreApplication::processEvents();
    QCOMPARE(dd.RowCount(), qint64{n - 2});
    QCOMPARE(grid->CurrentGridRow(), qint64{n - 3});
    QCOMPARE(RowNumber(m, n - 3), FormatThousands(n - 2));

    // Select All means every row, not only the window's.
    grid->selectAll();
    frame->CopyActn();
    QCOMPARE(QGuiApplication::clipboard()->text().count(QStringLiteral("\r\n")), n - 3);
  }

  void aSelectionOutsideTheWindowStaysSelected() {
    const int n = 5000;
    auto frame = Open(NumberedTable(n), 1000);
    TQvTableModel& m = *frame->Model();
    TDatArray& dd = frame->Document().DD();
    auto* grid = frame->findChild<TQvGrid*>();
    const auto block = [&] {
      std::int64_t t = -1, b = -1;
      int l = -1, r = -1;
      grid->SelectedBlock(t, l, b, r);
      return QStringLiteral("%1..%2 x %3..%4").arg(t).arg(b).arg(l).arg(r);
    };
    // Rows 10 to 20, then the window goes far away and comes back.
    grid->SelectGridBlock(10, 0, 20, 1);
    for (const int top : {4500, 2000, 0}) {
      grid->RowBar()->setValue(top);
      QCoreApplication::processEvents();
      QCOMPARE(block(), QStringLiteral("10..20 x 0..1"));
    }
    QVERIFY(grid->selectionModel()->isSelected(m.index(15, 1)));
    QVERIFY(!grid->selectionModel()->isSelected(m.index(21, 1)));
    // Shift+click far down from the current cell the window left behind:
    // the block spans several windows.
    grid->ShowCell(100, 0);
    grid->RowBar()->setValue(4000);
    QCoreApplication::processEvents();
    const int viewRow = grid->rowAt(grid->viewport()->height() / 2);
    const std::int64_t clicked = m.GridRow(viewRow);
    QVERIFY(clicked > 3500);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      grid->visualRect(m.index(viewRow, 1)).center());
    QCOMPARE(block(), QStringLiteral("100..%1 x 0..1").arg(clicked));
    frame->CopyActn();
    QCOMPARE(QGuiApplication::clipboard()->text().count(QStringLiteral("\r\n")),
             static_cast<int>(clicked - 100));
    QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("100\tk\r\n")));
    // Delete Rows takes every row of it.
    frame->DeleteRowsActn();
    QCOMPARE(dd.RowCount(), n - (clicked - 100 + 1));
    QCOMPARE(dd.GetCellValue(99, 0), std::string("99"));
    QCOMPARE(dd.GetCellValue(100, 0), std::to_string(clicked + 1));
    // Shift and Page Down across the window's edge, then Shift+Ctrl+End:
    // the block grows from where it started.
    grid->setFocus();
    grid->ShowCell(50, 0);
    for (int k = 0; k < 60; ++k) QTest::keyClick(grid, Qt::Key_PageDown, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    QVERIFY(grid->CurrentGridRow() > 1000);
    QCOMPARE(block(), QStringLiteral("50..%1 x 0..0").arg(grid->CurrentGridRow()));
    QTest::keyClick(grid, Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
    QCoreApplication::processEvents();
    QCOMPARE(block(), QStringLiteral("50..%1 x 0..1").arg(m.Rows() - 1));
    // A drag with the mouse over a window that moves meanwhile goes from
    // the cell it started on; so does a Shift+click after it.
    grid->ShowCell(300, 0);
    QCoreApplication::processEvents();
    const int pressRow = grid->rowAt(5);
    const std::int64_t pressed = m.GridRow(pressRow);
    QTest::mousePress(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid->visualRect(m.index(pressRow, 0)).center());
    // The move with the button held, as the view gets it.
    const auto dragTo = [&](int Row) {
      const QPoint at = grid->visualRect(m.index(Row, 1)).center();
      QMouseEvent move(QEvent::MouseMove, at, grid->viewport()->mapToGlobal(at), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(grid->viewport(), &move);
    };
    dragTo(pressRow + 4);
    QCOMPARE(block(), QStringLiteral("%1..%2 x 0..1").arg(pressed).arg(pressed + 4));
    const std::int64_t topBefore = m.WindowTop();
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    QVERIFY(m.WindowTop() != topBefore);
    const int overRow = grid->rowAt(grid->viewport()->height() / 2);
    const std::int64_t over = m.GridRow(overRow);
    dragTo(overRow);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                        grid->visualRect(m.index(overRow, 1)).center());
    QCOMPARE(block(), QStringLiteral("%1..%2 x 0..1").arg(pressed).arg(over));
    const int laterRow = std::max(overRow - 3, 0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      grid->visualRect(m.index(laterRow, 0)).center());
    QCOMPARE(block(), QStringLiteral("%1..%2 x 0..0").arg(pressed).arg(m.GridRow(laterRow)));
    // A plain click replaces the selection, the far parts too.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid->visualRect(m.index(grid->rowAt(5), 0)).center());
    const std::int64_t one = grid->CurrentGridRow();
    QCOMPARE(block(), QStringLiteral("%1..%1 x 0..0").arg(one));
  }

  void aFilteredWindowMapsToTheTableRowsShown() {
    const int n = 5000;
    auto frame = Open(NumberedTable(n), 1000);
    TQvTableModel& m = *frame->Model();
    TDatArray& dd = frame->Document().DD();
    auto* grid = frame->findChild<TQvGrid*>();
    frame->Action(QStringLiteral("Filter"))->trigger();
    TColumnFilter big;
    big.Kind = TFilterKind::LargerThan;
    big.Text = "2000";
    frame->SetColumnFilter(0, big);
    QCOMPARE(m.Rows(), qint64{2999});
    QCOMPARE(m.rowCount(), 1000);
    QVERIFY(grid->RowBar()->isVisible());
    // The 1,500th row shown is table row 3500, and keeps its number.
    frame->GoToRow(1500);
    QCOMPARE(grid->CurrentGridRow(), qint64{1499});
    QCOMPARE(CurrentText(*grid), QStringLiteral("3500"));
    QCOMPARE(RowNumber(m, 1499), QStringLiteral("3,501"));
    grid->SelectGridBlock(1499, 0, 1501, 1);
    frame->CopyActn();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("3500\tk\r\n3501\tk\r\n3502\tk"));
    frame->DeleteRowsActn();
    QCOMPARE(dd.RowCount(), qint64{n - 3});
    QCOMPARE(dd.GetCellValue(3499, 0), std::string("3499"));
    QCOMPARE(dd.GetCellValue(3500, 0), std::string("3503"));
    QCOMPARE(m.Rows(), qint64{2996});
    // The search walk lands on a row past the window and shows it.
    grid->ShowCell(0, 0);
    frame->SearchState().Mark("4500", false, 0);
    frame->SearchState().FEverSearched = true;
    frame->RepeatSearchActn();
    QCoreApplication::processEvents();
    QCOMPARE(CurrentText(*grid), QStringLiteral("4500"));
    QCOMPARE(m.TableRow(grid->CurrentGridRow()), qint64{4497});
    QCOMPARE(RowNumber(m, grid->CurrentGridRow()), QStringLiteral("4,498"));
  }
};

QTEST_MAIN(TQvGridRowsTest)
#include "tst_QvGridRows.moc"
