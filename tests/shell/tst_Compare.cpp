// The compare tab: rows aligned by the match, the walk over the
// differences both ways, the summary, the key dialog's default, a table
// changed after the comparison, the worker's Cancel, and the tab in the
// main window.
#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include "CompareFrame.h"
#include "MUn.h"
#include "QvFrameUn.h"
#include "ShellTestSupport.h"

using namespace vyro;

static vyro::test::TIsolatedSettings* gIsolated = nullptr;

namespace {

// A table for a view: field names, then rows; "~" is NULL. The blank
// table's other fields stay NULL on both sides, so they compare equal.
struct TFixture {
  std::vector<std::string> Fields;
  std::vector<std::vector<std::string>> Rows;
};

void Fill(TQvFrame& F, const TFixture& T) {
  TQvDocument& d = F.Document();
  for (std::size_t c = 0; c < T.Fields.size(); ++c)
    d.RenameField(static_cast<std::int32_t>(c), T.Fields[c]);
  while (d.DD().RowCount() < static_cast<std::int64_t>(T.Rows.size())) d.AppendRow();
  const std::int64_t extra = d.DD().RowCount() - static_cast<std::int64_t>(T.Rows.size());
  if (extra > 0) d.DeleteRows(static_cast<std::int64_t>(T.Rows.size()), extra);
  for (std::size_t r = 0; r < T.Rows.size(); ++r)
    for (std::size_t c = 0; c < T.Rows[r].size(); ++c)
      if (T.Rows[r][c] != "~")
        d.SetCellText(static_cast<std::int64_t>(r), static_cast<std::int32_t>(c), T.Rows[r][c]);
}

using TStops = QList<QPoint>;  // x: column, y: row of the tab

QString Cell(TCompareFrame& C, int Side, int Row, int Col) {
  return C.Model(Side)->index(Row, Col).data().toString();
}

}  // namespace

Q_DECLARE_METATYPE(TFixture)

class TCompareTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TQvFrame> FA, FB;

  std::unique_ptr<TCompareFrame> Compared(const TFixture& A, const TFixture& B,
                                          std::vector<std::string> Key) {
    FA = std::make_unique<TQvFrame>();
    FB = std::make_unique<TQvFrame>();
    Fill(*FA, A);
    Fill(*FB, B);
    auto c = std::make_unique<TCompareFrame>(FA.get(), FB.get(), std::move(Key));
    return c;
  }

 private slots:
  void initTestCase() { gIsolated->Errors.clear(); }
  void cleanup() {
    FA.reset();
    FB.reset();
    gIsolated->Errors.clear();
  }

  void walkOverTheDifferences_data() {
    QTest::addColumn<TFixture>("a");
    QTest::addColumn<TFixture>("b");
    QTest::addColumn<QStringList>("key");
    QTest::addColumn<TStops>("stops");
    QTest::addColumn<QString>("summary");
    const TFixture a{{"id", "name", "qty"},
                     {{"1", "a", "10"}, {"2", "b", "20"}, {"3", "c", "30"}, {"4", "d", "40"}}};
    // Reordered; id 2 changes qty, id 4 name; id 3 is gone, id 5 new.
    const TFixture b{{"id", "name", "qty"},
                     {{"2", "b", "21"}, {"1", "a", "10"}, {"4", "D", "40"}, {"5", "e", "50"}}};
    QTest::newRow("by key: reordered, changed, removed, added")
        << a << b << QStringList{"id"} << TStops{{2, 1}, {0, 2}, {1, 3}, {0, 4}}
        << "same 1   changed 2   added 1   removed 1";
    // Without a key every row of the reordered table differs somewhere.
    QTest::newRow("in order: the same tables")
        << a << b << QStringList{} << TStops{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1},
                                             {0, 2}, {1, 2}, {2, 2}, {0, 3}, {1, 3}, {2, 3}}
        << "same 0   changed 4   added 0   removed 0";
    // Two changed cells in one row come left to right; the longer first
    // table's last rows are removed ones, each one stop.
    const TFixture shorter{{"id", "name", "qty"}, {{"1", "A", "11"}, {"2", "b", "20"}}};
    QTest::newRow("in order: a row with two changes, two removed rows")
        << a << shorter << QStringList{} << TStops{{1, 0}, {2, 0}, {0, 2}, {0, 3}}
        << "same 1   changed 1   added 0   removed 2";
    // A NULL against a value is a change.
    const TFixture nulls{{"id", "name"}, {{"1", "~"}, {"2", "x"}}};
    QTest::newRow("NULL is not a value")
        << nulls << TFixture{{"id", "name"}, {{"1", "x"}, {"2", "x"}}} << QStringList{"id"}
        << TStops{{1, 0}} << "same 1   changed 1   added 0   removed 0";
    QTest::newRow("equal tables: nowhere to go")
        << a << a << QStringList{"id"} << TStops{} << "same 4   changed 0   added 0   removed 0";
  }

  // F8 visits every changed cell and every added or removed row in the
  // tab's order and stops at the last; Shift+F8 walks the same way back.
  void walkOverTheDifferences() {
    QFETCH(TFixture, a);
    QFETCH(TFixture, b);
    QFETCH(QStringList, key);
    QFETCH(TStops, stops);
    QFETCH(QString, summary);
    std::vector<std::string> k;
    for (const QString& s : key) k.push_back(s.toStdString());
    auto c = Compared(a, b, k);
    QSignalSpy finished(c.get(), &TCompareFrame::Finished);
    QVERIFY(c->Start());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY2(c->SummaryLabel()->text().startsWith(summary), qPrintable(c->SummaryLabel()->text()));
    QCOMPARE(c->NextAction()->shortcut(), QKeySequence(Qt::Key_F8));
    QCOMPARE(c->PreviousAction()->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F8));
    // The tab opens on the first difference; the walk starts over from the top.
    c->View(0)->setCurrentIndex(QModelIndex());
    TStops seen;
    while (c->NextDifference()) {
      const QModelIndex i = c->View(0)->currentIndex();
      seen << QPoint(i.column(), i.row());
      // One current cell for both sides.
      QCOMPARE(c->View(1)->currentIndex().row(), i.row());
      QVERIFY(seen.size() <= stops.size());
    }
    QCOMPARE(seen, stops);
    TStops back;
    back << seen.value(seen.size() - 1);
    while (c->PreviousDifference()) {
      const QModelIndex i = c->View(0)->currentIndex();
      back.prepend(QPoint(i.column(), i.row()));
      QVERIFY(back.size() <= stops.size());
    }
    if (stops.isEmpty()) back.clear();
    QCOMPARE(back, stops);
  }

  // Matched rows stand side by side whatever their places; a removed row
  // has an empty, grey other side; changed cells stand out from the rest of
  // their row.
  void rowsAlignedByTheKeyAndTinted() {
    const TFixture a{{"id", "name"}, {{"1", "a"}, {"2", "b"}, {"3", "c"}}};
    const TFixture b{{"id", "name"}, {{"4", "d"}, {"2", "B"}, {"1", "a"}}};
    auto c = Compared(a, b, {"id"});
    QVERIFY(c->Start());
    QCOMPARE(c->Model(0)->rowCount(), 4);
    const auto bg = [&](int side, int row, int col) {
      return c->Model(side)->index(row, col).data(Qt::BackgroundRole).value<QBrush>().color();
    };
    // Row 0: id 1 beside B's third row.
    QCOMPARE(Cell(*c, 1, 0, 0), QStringLiteral("1"));
    QCOMPARE(c->Model(1)->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), "3");
    QVERIFY(!c->Model(0)->index(0, 1).data(Qt::BackgroundRole).isValid());
    // Row 1: id 2, its name changed.
    QCOMPARE(Cell(*c, 0, 1, 1), QStringLiteral("b"));
    QCOMPARE(Cell(*c, 1, 1, 1), QStringLiteral("B"));
    QVERIFY(bg(0, 1, 1) != bg(0, 1, 0));
    QCOMPARE(bg(0, 1, 1), bg(1, 1, 1));
    // Row 2: id 3 removed; B has nothing there.
    QCOMPARE(Cell(*c, 1, 2, 0), QString());
    QCOMPARE(c->Model(1)->headerData(2, Qt::Vertical, Qt::DisplayRole).toString(), QString());
    QVERIFY(bg(0, 2, 0) != bg(1, 2, 0));
    // Row 3: id 4 added, after the first table's rows.
    QCOMPARE(Cell(*c, 1, 3, 0), QStringLiteral("4"));
    QCOMPARE(Cell(*c, 0, 3, 0), QString());
    QVERIFY(bg(1, 3, 0) != bg(0, 2, 0));
    // The export's table: key, field, old, new, kind.
    const TGridTable t = c->Result()->DifferenceTable(*c->Compare());
    // A line per changed cell, and per compared field of a removed or added
    // row (the blank table's F3 and F4 too).
    QCOMPARE(t.Rows.size(), std::size_t{1 + 4 + 4});
    QCOMPARE(t.Rows[0][0].Text, "2");
    QCOMPARE(t.Rows[0][1].Text, "name");
    QCOMPARE(t.Rows[0][2].Text, "b");
    QCOMPARE(t.Rows[0][3].Text, "B");
    QCOMPARE(t.Rows[0][4].Text, "changed");
    QCOMPARE(t.Rows[1][0].Text, "3");
    QCOMPARE(t.Rows[1][2].Text, "3");
    QCOMPARE(t.Rows[1][3].Kind, TTypedCell::TKind::Empty);
    QCOMPARE(t.Rows[1][4].Text, "removed");
    QCOMPARE(t.Rows[6][1].Text, "name");
    QCOMPARE(t.Rows[6][2].Kind, TTypedCell::TKind::Empty);
    QCOMPARE(t.Rows[6][3].Text, "d");
    QCOMPARE(t.Rows[6][4].Text, "added");
  }

  void keyDialogDefault_data() {
    QTest::addColumn<TFixture>("a");
    QTest::addColumn<TFixture>("b");
    QTest::addColumn<QString>("key");  // empty: in order
    const TFixture unique{{"id", "name"}, {{"1", "x"}, {"2", "y"}, {"3", "z"}}};
    QTest::newRow("the first field unique in both") << unique << unique << "id";
    QTest::newRow("unique in one table only: the next field")
        << unique << TFixture{{"id", "name"}, {{"1", "x"}, {"1", "y"}, {"3", "z"}}} << "name";
    QTest::newRow("a NULL is no key")
        << unique << TFixture{{"id", "name"}, {{"1", "x"}, {"~", "y"}, {"3", "q"}}} << "name";
    QTest::newRow("a field of the first table only is passed")
        << unique << TFixture{{"code", "name"}, {{"1", "x"}, {"2", "y"}, {"3", "z"}}} << "name";
    QTest::newRow("none: in order")
        << unique << TFixture{{"id", "name"}, {{"1", "x"}, {"1", "x"}, {"3", "z"}}} << "";
  }

  void keyDialogDefault() {
    QFETCH(TFixture, a);
    QFETCH(TFixture, b);
    QFETCH(QString, key);
    FA = std::make_unique<TQvFrame>();
    FB = std::make_unique<TQvFrame>();
    Fill(*FA, a);
    Fill(*FB, b);
    const TDatArray& da = FA->Document().DD();
    const TDatArray& db = FB->Document().DD();
    TCompareKeyDlg dlg(CommonFields(da, db), DefaultCompareKey(da, db));
    QCOMPARE(dlg.InOrder()->isChecked(), key.isEmpty());
    QStringList checked;
    for (int i = 0; i < dlg.FieldList()->count(); ++i)
      if (dlg.FieldList()->item(i)->checkState() == Qt::Checked)
        checked << dlg.FieldList()->item(i)->text();
    QCOMPARE(checked, key.isEmpty() ? QStringList{} : QStringList{key});
    QCOMPARE(dlg.Key(), key.isEmpty() ? std::vector<std::string>{}
                                      : std::vector<std::string>{key.toStdString()});
    // "In order" is a choice whatever the default.
    dlg.InOrder()->setChecked(true);
    QVERIFY(dlg.Key().empty());
  }

  // An edit after the comparison: the tab reads no cell of the changed
  // table and says so; Compare Again brings it back.
  void aChangedTableMakesTheTabStale() {
    const TFixture a{{"id", "name"}, {{"1", "a"}, {"2", "b"}}};
    auto c = Compared(a, TFixture{{"id", "name"}, {{"1", "a"}, {"2", "c"}}}, {"id"});
    c->show();
    QVERIFY(c->Start());
    QCOMPARE(Cell(*c, 0, 1, 1), QStringLiteral("b"));
    FA->Document().DeleteRows(0, 2);
    QCOMPARE(Cell(*c, 0, 1, 1), QString());
    QVERIFY(!c->NextDifference());
    QTRY_VERIFY(c->findChild<QLabel*>(QStringLiteral("lbStale"))->isVisible());
    QVERIFY(!c->ExportAction()->isEnabled());
    c->AgainAction()->trigger();
    QVERIFY(c->SummaryLabel()->text().startsWith("same 0   changed 0   added 2   removed 0"));
    QTRY_VERIFY(!c->findChild<QLabel*>(QStringLiteral("lbStale"))->isVisible());
    // The first table's view has gone: the tab keeps nothing of it.
    FA.reset();
    QCOMPARE(Cell(*c, 1, 0, 0), QString());
    QVERIFY(!c->Start());
    QCOMPARE(gIsolated->Errors.size(), 1);
  }

  // On the thread pool: both tables are busy meanwhile, Cancel stops the
  // comparison and frees them; run through, it gives what it gives at once.
  void workerRunsWithCancel() {
    const TFixture a{{"id", "name"}, {{"1", "a"}, {"2", "b"}, {"3", "c"}}};
    const TFixture b{{"id", "name"}, {{"3", "c"}, {"2", "x"}}};
    auto c = Compared(a, b, {"id"});
    FA->SetInlineLimit(0);
    QSemaphore started, proceed;
    FA->Document().SetProgressHook([&] {
      started.release();
      proceed.acquire();
    });
    QSignalSpy finished(c.get(), &TCompareFrame::Finished);
    QVERIFY(c->Start());
    QTRY_VERIFY(started.available() > 0);
    QVERIFY(c->Working());
    QVERIFY(FB->Document().Busy());
    QVERIFY(FA->Document().Busy());
    c->CancelWork();
    proceed.release(100);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(!c->Working());
    QTRY_VERIFY(!FA->Working());
    QVERIFY(!FB->Document().Busy());
    QVERIFY(!c->Result());
    QVERIFY(gIsolated->Errors.isEmpty());

    FA->Document().SetProgressHook({});
    QVERIFY(c->Start());
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(finished.last().first().toBool(), true);
    QVERIFY(c->SummaryLabel()->text().startsWith("same 1   changed 1   added 0   removed 1"));
    QVERIFY(!FB->Document().Busy());
  }

  // "Compare with..." is a command of the view; the tab it makes sits
  // beside the documents, and a compared table's tab closes as any other.
  void theTabInTheMainWindow() {
    TMFrm w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TQvFrame* a = w.ActiveDocument();
    QVERIFY(a->Action(QStringLiteral("CompareWith")));
    Fill(*a, {{"id"}, {{"1"}, {"2"}}});
    w.AddPage();
    TQvFrame* b = w.QvFrame1;
    Fill(*b, {{"id"}, {{"2"}, {"3"}}});
    const std::vector<std::string> key{"id"};
    TCompareFrame* c = w.CompareTabs(a, b, &key);
    QVERIFY(c);
    QCOMPARE(w.PC()->currentWidget(), c);
    QCOMPARE(w.PC()->count(), 3);
    QVERIFY(c->SummaryLabel()->text().startsWith("same 1   changed 0   added 1   removed 1"));
    QVERIFY(!w.CompareTabs(a, a, &key));
    // "Save changes?" No: the tab goes.
    SetQuestionHandler(
        [](QWidget*, const QString&, QMessageBox::StandardButtons) { return QMessageBox::No; });
    const bool closed = w.CloseTab(w.PC()->indexOf(b));
    SetQuestionHandler([](QWidget*, const QString& m, QMessageBox::StandardButtons) {
      gIsolated->Errors << m;
      return QMessageBox::Cancel;
    });
    QVERIFY(closed);
    QCOMPARE(w.PC()->count(), 2);
    QVERIFY(!c->NextDifference());
    QVERIFY(w.CloseTab(w.PC()->indexOf(c)));
    QCOMPARE(w.PC()->count(), 1);
  }
};

int main(int argc, char** argv) {
  vyro::test::TIsolatedSettings isolated;
  gIsolated = &isolated;
  QApplication app(argc, argv);
  TCompareTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_Compare.moc"
