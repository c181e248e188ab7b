// The grid takes any table the engine accepts: a table of empty records may
// claim 2,147,483,647 of them in a few bytes. The grid shows as many rows as
// a view can hold, says how many it leaves out, and never crashes.
#include <QHeaderView>
#include <QScrollBar>
#include <QtTest>

#include "../formats/QvdFixture.h"
#include "DMToolsUn.h"
#include "QvFrameUn.h"
#include "QvGrid.h"
#include "QvTableModel.h"
#include "ShellTestSupport.h"
#include "keltools.h"

using namespace vyro;

static vyro::test::TIsolatedSettings gSettings;

class TQvGridRowsTest : public QObject {
  Q_OBJECT
  TdmTools* FTools = nullptr;
  QStringList FErrors;

 private slots:
  void initTestCase() {
    FTools = new TdmTools(this);
    SetFormatSettings(EnglishFormatSettings());
    SetErrorHandler([this](QWidget*, const QString& m) { FErrors << m; });
  }

  void tablesOfEmptyRecordsBeyondTheGridsRows_data() {
    QTest::addColumn<qint64>("records");
    QTest::newRow("2,147,483,647") << qint64{2147483647};
    QTest::newRow("100,000,000") << qint64{100000000};
    QTest::newRow("just the limit") << qint64{TQvTableModel::kMaxRows};
  }
  void tablesOfEmptyRecordsBeyondTheGridsRows() {
    QFETCH(qint64, records);
    FErrors.clear();
    // Two fields of one symbol each: width 0, records of no bytes.
    std::string bytes = test::BuildQvd(
        "T", {{"a", 0, 0, 0, {test::SymText("only")}}, {"b", 0, 0, 0, {test::SymInt(7)}}}, 0, {});
    const std::string from = "<NoOfRecords>0</NoOfRecords>";
    bytes.replace(bytes.find(from), from.size(),
                  "<NoOfRecords>" + std::to_string(records) + "</NoOfRecords>");
    const QString file = QDir(gSettings.Path()).filePath(QStringLiteral("empty-records.qvd"));
    {
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    TQvFrame frame;
    frame.resize(900, 600);
    frame.show();
    frame.LoadData(file);
    frame.WaitForWork();
    TQvTableModel& m = *frame.Model();
    if (m.columnCount() != 2) {
      // The engine may refuse a table before the grid sees it: then with a
      // message, and the blank table stays.
      QCOMPARE(FErrors.size(), 1);
      QCOMPARE(m.rowCount(), 9);
      QVERIFY(records > TQvTableModel::kMaxRows);
      return;
    }
    QCOMPARE(m.rowCount(), TQvTableModel::kMaxRows);
    const int last = m.rowCount() - 1;
    QCOMPARE(m.index(0, 0).data().toString(), QStringLiteral("only"));
    QCOMPARE(m.index(last, 1).data().toString(), QStringLiteral("7"));
    QCOMPARE(m.headerData(last, Qt::Vertical, Qt::DisplayRole).toString(),
             QStringLiteral("10,000,000"));
    // The grid paints its first and its last rows.
    auto* grid = frame.findChild<TQvGrid*>();
    QVERIFY(grid);
    grid->scrollToBottom();
    QCoreApplication::processEvents();
    QVERIFY(grid->rowAt(grid->viewport()->height() - 2) > last - 100);
    if (records > TQvTableModel::kMaxRows) {
      QCOMPARE(m.RowsLeftOut(), records - TQvTableModel::kMaxRows);
      QCOMPARE(FErrors.size(), 1);
      QVERIFY2(FErrors[0].startsWith(QStringLiteral("The grid shows the first 10,000,000 of ")),
               qPrintable(FErrors[0]));
    } else {
      QCOMPARE(m.RowsLeftOut(), qint64{0});
      QVERIFY(FErrors.isEmpty());
    }
  }
};

QTEST_MAIN(TQvGridRowsTest)
#include "tst_QvGridRows.moc"
