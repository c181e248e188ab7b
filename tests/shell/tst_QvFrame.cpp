// The document view over a loaded sample: what the grid shows, how edits,
// renames, moves and added rows reach the document, the status bar, loads
// and saves on the thread pool with Cancel, loading refusals, failed loads
// that leave the document as it was, and the questions about unsaved work.
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "DMToolsUn.h"
#include "LockKeys.h"
#include "MUn.h"
#include "QvFrameUn.h"
#include "QvTableModel.h"
#include "ShellTestSupport.h"
#include "keltools.h"

using namespace vyro;
using test::Text;

static vyro::test::TIsolatedSettings gSettings;

namespace {

const char* const kMedium = "qvd/qvd4js_medium_Customers.qvd";  // 18484 x 13
const char* const kSmall = "qvd/qvd4js_small_Products.qvd";     // 606 x 8

// A private copy of a sample: saving writes to the document's own file.
QString CopyOfSample(const char* rel, const QString& name) {
  const QString target = QDir(gSettings.Path()).filePath(name);
  QFile::remove(target);
  QFile::copy(vyro::test::Sample(QString::fromLatin1(rel)), target);
  QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
  return target;
}

int Column(TQvFrame& f, const char* name) {
  for (int c = 0; c < f.Model()->columnCount(); ++c)
    if (f.Model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == QLatin1String(name))
      return c;
  return -1;
}

Qt::Alignment Align(TQvFrame& f, int r, int c) {
  return f.Model()->index(r, c).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
}

}  // namespace

class TQvFrameTest : public QObject {
  Q_OBJECT
  TdmTools* FTools = nullptr;
  QStringList FErrors;
  QStringList FQuestions;
  QMessageBox::StandardButton FAnswer = QMessageBox::No;

  std::unique_ptr<TQvFrame> Loaded(const char* rel, bool partial = false) {
    return LoadedFile(vyro::test::Sample(QString::fromLatin1(rel)), partial);
  }
  std::unique_ptr<TQvFrame> LoadedFile(const QString& name, bool partial = false) {
    auto f = std::make_unique<TQvFrame>();
    f->SetPartial(partial);
    f->LoadData(name);
    vyro::test::WaitForWork(*f);
    return f;
  }

 private slots:
  void initTestCase() {
    FTools = new TdmTools(this);
    SetFormatSettings(EnglishFormatSettings());
    SetErrorHandler([this](QWidget*, const QString& m) { FErrors << m; });
    SetQuestionHandler([this](QWidget*, const QString& text, QMessageBox::StandardButtons) {
      FQuestions << text;
      return FAnswer;
    });
  }
  void init() {
    gSettings.Reset();
    FErrors.clear();
    FQuestions.clear();
  }

  void newDocumentIsABlankTable() {
    TQvFrame f;
    QCOMPARE(f.Model()->columnCount(), 4);
    QCOMPARE(f.Model()->rowCount(), 9);
    QCOMPARE(f.Model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("F1"));
    QVERIFY(Text(f, 0, 0).isEmpty());
    QVERIFY(!f.HasUnsavedEdits());
    const char* texts[8] = {"Run", "00:00:00", "0", "0", "", "", "Not Loaded", ""};
    for (int i = 0; i < 8; ++i) QCOMPARE(f.Panel(i)->text(), QString::fromLatin1(texts[i]));
    QCOMPARE(f.Panel(1)->toolTip(), QStringLiteral("Time Taken"));
    QCOMPARE(f.Panel(2)->toolTip(), QStringLiteral("Records Per Second"));
    QCOMPARE(f.Panel(3)->toolTip(), QStringLiteral("Records Loaded"));
    QVERIFY(f.ProgressBar());
    QCOMPARE(f.findChild<QToolButton*>(QStringLiteral("tbPartial"))->toolTip(),
             QStringLiteral("Load 1000 Records Only"));
    QCOMPARE(f.findChild<QToolButton*>(QStringLiteral("tbReload"))->toolTip(),
             QStringLiteral("Reload Data"));
    QVERIFY(f.findChild<QToolButton*>(QStringLiteral("tbSaveAs")));
    QVERIFY(f.findChild<QToolButton*>(QStringLiteral("tbExcel"))->isEnabled());
    QVERIFY(f.findChild<QToolButton*>(QStringLiteral("tbMetadata"))->isEnabled());
  }

  // Panels 4 and 5 follow the lock keys while the view shows, each its own key;
  // the filter's count has a panel of its own.
  void lockKeyPanels() {
    TLockKeys keys{true, false};
    SetLockKeyReader([&keys] { return std::optional<TLockKeys>(keys); });
    const auto restore = qScopeGuard([] { SetLockKeyReader({}); });
    TQvFrame f;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QTRY_COMPARE(f.Panel(4)->text(), QStringLiteral("NUM"));
    QCOMPARE(f.Panel(5)->text(), QString());
    keys = {false, true};
    QTRY_COMPARE(f.Panel(5)->text(), QStringLiteral("CAPS"));
    QCOMPARE(f.Panel(4)->text(), QString());
    f.Action(QStringLiteral("Filter"))->trigger();
    TColumnFilter none;
    none.Kind = TFilterKind::Equal;
    none.Text = "x";
    f.SetColumnFilter(0, none);
    QTRY_COMPARE(f.FilterPanel()->text(), QStringLiteral("0 of 9 rows"));
    QVERIFY(f.FilterPanel()->isVisible());
    QCOMPARE(f.Panel(5)->text(), QStringLiteral("CAPS"));
    // Where the window system tells nothing, the panels say nothing.
    SetLockKeyReader([] { return std::optional<TLockKeys>(); });
    QTRY_COMPARE(f.Panel(5)->text(), QString());
  }

  void gridOfALoadedSample() {
    VYRO_QSKIP_NO_TESTDATA();
    auto f = Loaded(kMedium);
    QVERIFY2(FErrors.isEmpty(), qPrintable(FErrors.join('\n')));
    QCOMPARE(f->Model()->rowCount(), 18484);
    QCOMPARE(f->Model()->columnCount(), 13);
    QCOMPARE(f->Panel(0)->text(), QStringLiteral("Done!"));
    QCOMPARE(f->Panel(3)->text(), QStringLiteral("18,484"));
    QCOMPARE(f->Panel(6)->text(), QStringLiteral("Full Load"));
    QCOMPARE(f->ProgressBar()->maximum(), 18484);
    // Row numbers with the thousands separator.
    QCOMPARE(f->Model()->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(),
             QStringLiteral("1"));
    QCOMPARE(f->Model()->headerData(1233, Qt::Vertical, Qt::DisplayRole).toString(),
             QStringLiteral("1,234"));
    QCOMPARE(f->Model()->headerData(18483, Qt::Vertical, Qt::DisplayRole).toString(),
             QStringLiteral("18,484"));
    const int key = Column(*f, "CustomerKey"), first = Column(*f, "FirstName"),
              birth = Column(*f, "BirthDate"), title = Column(*f, "Title");
    QVERIFY(key >= 0 && first >= 0 && birth >= 0 && title >= 0);
    QCOMPARE(Text(*f, 0, key), QStringLiteral("11000"));
    QCOMPARE(Text(*f, 0, first), QStringLiteral("Jon"));
    QCOMPARE(Text(*f, 1, first), QStringLiteral("Eugene"));
    // A DATE field without a mask shows its numbers as dates; the option off
    // shows the texts the file's records give, and on again the dates.
    QCOMPARE(Text(*f, 0, birth), QStringLiteral("1966-04-08"));
    TVyroOptions o = f->Options();
    o.NumbersInFieldFormat = false;
    f->SetOptions(o);
    QCOMPARE(Text(*f, 0, birth), QStringLiteral("1966-04-08 00:00:00.000"));
    o.NumbersInFieldFormat = true;
    f->SetOptions(o);
    QCOMPARE(Text(*f, 0, birth), QStringLiteral("1966-04-08"));
    QVERIFY(Text(*f, 0, title).isEmpty());  // null
    // Alignment: dates centred, integers right, texts left.
    QCOMPARE(Align(*f, 0, birth), Qt::Alignment(Qt::AlignCenter));
    QCOMPARE(Align(*f, 0, key), Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(Align(*f, 0, first), Qt::AlignLeft | Qt::AlignVCenter);
    // The hint names the field and describes the value.
    const QString hint = f->Model()->index(0, first).data(Qt::ToolTipRole).toString();
    QVERIFY2(
        hint.startsWith(QStringLiteral("<b>Field Name: FirstName</b><hr><b>Value:</b> Jon<br/>")),
        qPrintable(hint));
    QVERIFY(hint.contains(QStringLiteral("<b>Length:</b> 3<br/>")));
    // Selecting a cell shows its description in panel 7.
    f->Grid()->setCurrentIndex(f->Model()->index(0, first));
    QCOMPARE(f->Panel(7)->text(), f->Model()->index(0, first).data(Qt::StatusTipRole).toString());
    QVERIFY(!f->Panel(7)->text().isEmpty());
  }

  // A long value shows as the start of its text with an ellipsis, in the
  // status panel and in the cell's hint; no window takes the value's width.
  void longCellKeepsTheWindowsWidth_data() {
    QTest::addColumn<int>("length");
    QTest::newRow("300 characters") << 300;
    QTest::newRow("5 million characters") << 5'000'000;
  }
  void longCellKeepsTheWindowsWidth() {
    QFETCH(int, length);
    TQvFrame f;
    f.resize(900, 500);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const int minimum = f.minimumSizeHint().width();
    const QModelIndex cell = f.Model()->index(0, 0);
    // Lines in the value must not make the panel taller either.
    const QString value = QStringLiteral("ab\ncd") + QString(length - 5, QLatin1Char('x'));
    QVERIFY(f.Model()->setData(cell, value, Qt::EditRole));
    f.Grid()->setCurrentIndex(cell);
    QApplication::processEvents();
    const QString shown = f.Panel(7)->text();
    QCOMPARE(shown.size(), kStatusTextChars + 1);
    QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown.right(10)));
    QVERIFY(!shown.contains(QLatin1Char('\n')));
    QVERIFY(f.Model()->index(0, 0).data(Qt::StatusTipRole).toString().size() > length);
    QCOMPARE(f.width(), 900);
    QCOMPARE(f.minimumSizeHint().width(), minimum);
    QVERIFY(f.Panel(7)->height() < 3 * f.Panel(7)->fontMetrics().height());
    const QString hint = cell.data(Qt::ToolTipRole).toString();
    QVERIFY2(hint.size() < 1000, qPrintable(hint.left(100)));
    QVERIFY(hint.contains(QStringLiteral("<b>Length:</b> %1<br/>").arg(length)));
    // The grid lays out no more of the text than a column can show.
    QStyleOptionViewItem option;
    option.initFrom(f.Grid());
    QVERIFY(f.Grid()->itemDelegateForIndex(cell)->sizeHint(option, cell).width() < 20000);
  }

  void hintCountsSpaces_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("counts");
    QTest::newRow("inner text") << QStringLiteral("  ab ") << QStringLiteral("5|2|1");
    QTest::newRow("spaces only") << QStringLiteral("   ") << QStringLiteral("3|3|3");
    QTest::newRow("empty") << QString() << QStringLiteral("0|0|0");
    QTest::newRow("tab is not a space") << QStringLiteral("\tx") << QStringLiteral("2|0|0");
  }
  void hintCountsSpaces() {
    QFETCH(QString, text);
    QFETCH(QString, counts);
    const QStringList n = counts.split(u'|');
    const QString hint = CellHint(QStringLiteral("F"), text, QStringLiteral("String"));
    QVERIFY(hint.contains(QStringLiteral("<b>Length:</b> %1<br/>").arg(n[0])));
    QVERIFY(hint.contains(QStringLiteral("<b>Leading Spaces:</b> %1<br/>").arg(n[1])));
    QVERIFY(hint.endsWith(QStringLiteral("<b>Trailing Spaces:</b> %1").arg(n[2])));
    QVERIFY(hint.contains(QStringLiteral("<b>Type:</b> String<br/>")));
  }

  void markedValueIsGreenInItsColumnOnly() {
    VYRO_QSKIP_NO_TESTDATA();
    auto f = Loaded(kSmall);
    const int color = Column(*f, "Color"), name = Column(*f, "ProductName");
    TDatArray& dd = f->Document().DD();
    const std::int32_t id = dd.GetCellValueID(0, color);
    QVERIFY(id >= 0);
    dd.FP()[static_cast<size_t>(color)]->Values.data[static_cast<size_t>(id)]->Selected = true;
    int green = 0;
    for (int r = 0; r < f->Model()->rowCount(); ++r) {
      const QVariant bg = f->Model()->index(r, color).data(Qt::BackgroundRole);
      const bool same = Text(*f, r, color) == Text(*f, 0, color) && !Text(*f, r, color).isEmpty();
      QCOMPARE(bg.isValid(), same);
      if (bg.isValid()) {
        QCOMPARE(bg.value<QBrush>().color(), QColor(0, 128, 0));
        ++green;
      }
      QVERIFY(!f->Model()->index(r, name).data(Qt::BackgroundRole).isValid());
    }
    QVERIFY(green > 1);
  }

  // A text the field's kind of number does not take: the user decides
  // whether it goes in as text; No leaves the cell.
  void textInANumericFieldIsAsked() {
    VYRO_QSKIP_NO_TESTDATA();
    auto f = Loaded(kMedium);
    const int key = Column(*f, "CustomerKey");
    const QModelIndex cell = f->Model()->index(5, key);
    const QString before = cell.data().toString();
    FAnswer = QMessageBox::No;
    f->Model()->setData(cell, QStringLiteral("abc"), Qt::EditRole);
    QCOMPARE(FQuestions,
             QStringList({QStringLiteral(
                 "'abc' is not a whole number. Store it as text in field CustomerKey?")}));
    QVERIFY(FErrors.isEmpty());
    QCOMPARE(cell.data().toString(), before);
    QVERIFY(!f->HasUnsavedEdits());
    FAnswer = QMessageBox::Yes;
    QVERIFY(f->Model()->setData(cell, QStringLiteral("abc"), Qt::EditRole));
    FAnswer = QMessageBox::No;
    QCOMPARE(cell.data().toString(), QStringLiteral("abc"));
    QVERIFY(f->HasUnsavedEdits());
    QVERIFY(f->Document().Undo());
    // A good value goes in, and the description of the current cell follows.
    f->Grid()->setCurrentIndex(cell);
    QVERIFY(f->Model()->setData(cell, QStringLiteral("42"), Qt::EditRole));
    QCOMPARE(cell.data().toString(), QStringLiteral("42"));
    QCOMPARE(f->Panel(7)->text(), QStringLiteral("32 bit Integer: 42"));
    QVERIFY(f->HasUnsavedEdits());
  }

  // Fit to content sizes a QVX document's columns by their values as it does
  // a QVD document's: the same table as either gets the same widths.
  void fitSizesQvxColumnsAsQvdOnes() {
    VYRO_QSKIP_NO_TESTDATA();
    const QString qvd = CopyOfSample(kSmall, QStringLiteral("fit.qvd"));
    const QString qvx = QDir(gSettings.Path()).filePath(QStringLiteral("fit.qvx"));
    QFile::remove(qvx);
    QCOMPARE(
        QProcess::execute(QStringLiteral(VYRO_CLI_PATH), {QStringLiteral("convert"), qvd, qvx}), 0);
    QList<int> widths[2];
    const QString files[2] = {qvd, qvx};
    for (int i = 0; i < 2; ++i) {
      auto f = LoadedFile(files[i]);
      QCOMPARE(f->Model()->columnCount(), 8);
      f->FitActn();
      for (int c = 0; c < f->Model()->columnCount(); ++c) widths[i] << f->Grid()->columnWidth(c);
    }
    QCOMPARE(widths[1], widths[0]);
    // A name shorter than its values: the values decide.
    const int name = Column(*LoadedFile(qvd), "ProductName");
    QVERIFY(name >= 0);
    const QFontMetrics fm(TQvFrame().Grid()->font());
    QVERIFY(widths[1][name] >
            fm.horizontalAdvance(QString(int(strlen("ProductName")) + 3, QLatin1Char('0'))) + 5);
  }

  void headerRenameColumnMoveAndAddedRow() {
    VYRO_QSKIP_NO_TESTDATA();
    auto f = Loaded(kSmall);
    f->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.get()));
    auto* grid = f->Grid();
    // Rename through the header cell's editor.
    static_cast<QHeaderView*>(grid->horizontalHeader())->sectionDoubleClicked(1);
    auto* editor = grid->findChild<QLineEdit*>(QStringLiteral("HeaderEditor"));
    QVERIFY(editor && editor->isVisible());
    QCOMPARE(editor->text(), QStringLiteral("ProductSubcategoryKey"));
    editor->setText(QStringLiteral("Sub"));
    emit editor->editingFinished();
    QCOMPARE(f->Document().DD().FP()[1]->FieldName, std::string("Sub"));
    // A rename is unsaved work, but no change of the data.
    QVERIFY(f->HasUnsavedEdits());
    QVERIFY(!f->Document().ModifiedData());
    // Widths travel with their columns.
    grid->setColumnWidth(0, 211);
    grid->setColumnWidth(1, 57);
    grid->setColumnWidth(2, 93);
    // Moving A B C: the first column to place 3 gives B C A.
    const QString a = Text(*f, 0, 0), b = Text(*f, 0, 1), c = Text(*f, 0, 2);
    grid->horizontalHeader()->moveSection(0, 2);
    QCOMPARE(Text(*f, 0, 0), b);
    QCOMPARE(Text(*f, 0, 1), c);
    QCOMPARE(Text(*f, 0, 2), a);
    QCOMPARE(f->Model()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("ProductKey"));
    QCOMPARE(grid->horizontalHeader()->visualIndex(0), 0);  // the header keeps no order
    QCOMPARE(grid->columnWidth(0), 57);
    QCOMPARE(grid->columnWidth(1), 93);
    QCOMPARE(grid->columnWidth(2), 211);
    QVERIFY(f->Document().ModifiedData());
    // Down on the last row appends a row of nulls.
    std::vector<std::int32_t> nulls;
    for (TQvdField* fld : f->Document().DD().FP()) nulls.push_back(fld->NumberOfNulls);
    const int rows = f->Model()->rowCount();
    grid->setFocus();
    grid->setCurrentIndex(f->Model()->index(rows - 1, 3));
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(f->Model()->rowCount(), rows + 1);
    QCOMPARE(grid->currentIndex().row(), rows);
    for (int col = 0; col < f->Model()->columnCount(); ++col)
      QVERIFY(Text(*f, rows, col).isEmpty());
    for (size_t i = 0; i < nulls.size(); ++i)
      QCOMPARE(f->Document().DD().FP()[i]->NumberOfNulls, nulls[i] + 1);
    // Down elsewhere only moves.
    grid->setCurrentIndex(f->Model()->index(0, 0));
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(f->Model()->rowCount(), rows + 1);
  }

  void partialAndReload() {
    VYRO_QSKIP_NO_TESTDATA();
    auto f = Loaded(kMedium, true);
    QCOMPARE(f->Model()->rowCount(), 1000);
    QCOMPARE(f->Panel(6)->text(), QStringLiteral("Partial Load"));
    f->Action(QStringLiteral("Partial"))->trigger();  // up: the whole file
    vyro::test::WaitForWork(*f);
    QVERIFY(!f->Partial());
    QCOMPARE(f->Model()->rowCount(), 18484);
    QCOMPARE(f->Panel(6)->text(), QStringLiteral("Full Load"));
    const QModelIndex cell = f->Model()->index(0, Column(*f, "FirstName"));
    QVERIFY(f->Model()->setData(cell, QStringLiteral("Jonathan"), Qt::EditRole));
    // Each command that would drop the edit asks first; Cancel keeps it.
    FAnswer = QMessageBox::Cancel;
    f->Action(QStringLiteral("Reload"))->trigger();
    f->Action(QStringLiteral("Partial"))->trigger();
    f->OpenFile(vyro::test::Sample(QString::fromLatin1(kSmall)));
    QVERIFY(!f->Busy());
    const QString question =
        QStringLiteral("Save changes to %1?").arg(vyro::test::Sample(QString::fromLatin1(kMedium)));
    QCOMPARE(FQuestions, QStringList({question, question, question}));
    QCOMPARE(cell.data().toString(), QStringLiteral("Jonathan"));
    QVERIFY(!f->Partial());
    // No drops it.
    FAnswer = QMessageBox::No;
    f->Action(QStringLiteral("Reload"))->trigger();
    vyro::test::WaitForWork(*f);
    QCOMPARE(f->Model()->index(0, Column(*f, "FirstName")).data().toString(),
             QStringLiteral("Jon"));
    QVERIFY(!f->HasUnsavedEdits());
    // Nothing unsaved: no question.
    f->Action(QStringLiteral("Reload"))->trigger();
    vyro::test::WaitForWork(*f);
    QCOMPARE(FQuestions.size(), 4);
  }

  void failedLoadKeepsTheTable() {
    VYRO_QSKIP_NO_TESTDATA();
    const QString good = CopyOfSample(kSmall, QStringLiteral("good.qvd"));
    const QString damaged = CopyOfSample("qvd/qvd4js_damaged.qvd", QStringLiteral("damaged.qvd"));
    const QString empty = QDir(gSettings.Path()).filePath(QStringLiteral("empty.qvd"));
    QFile(empty).open(QIODevice::WriteOnly);
    auto f = LoadedFile(good);
    f->Grid()->setCurrentIndex(f->Model()->index(0, 2));
    QVERIFY(f->Model()->setData(f->Model()->index(0, 2), QStringLiteral("Mine"), Qt::EditRole));
    const QString described = f->Panel(7)->text();
    QCOMPARE(described, QStringLiteral("String: Mine"));
    QSignalSpy renamed(f.get(), &TQvFrame::FileChanged);
    QSignalSpy opened(f.get(), &TQvFrame::FileLoaded);
    QSignalSpy finished(f.get(), &TQvFrame::LoadFinished);
    const QByteArray damagedBytes = [&] {
      QFile in(damaged);
      return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }();
    for (const QString& bad : {damaged, empty}) {
      f->LoadData(bad);
      vyro::test::WaitForWork(*f);
      QCOMPARE(FErrors.size(), 1);
      if (bad == empty) QCOMPARE(FErrors.front(), empty + QStringLiteral(" is empty"));
      FErrors.clear();
      // The document is exactly what it was: name, table, edit, status texts.
      QVERIFY(!f->LoadingData());
      QCOMPARE(f->Filename(), good);
      QCOMPARE(f->Model()->rowCount(), 606);
      QCOMPARE(Text(*f, 0, 2), QStringLiteral("Mine"));
      QVERIFY(f->HasUnsavedEdits());
      QCOMPARE(f->Panel(0)->text(), QStringLiteral("Done!"));
      QCOMPARE(f->Panel(3)->text(), QStringLiteral("606"));
      QCOMPARE(f->Panel(6)->text(), QStringLiteral("Full Load"));
      QCOMPARE(f->Panel(7)->text(), described);
      QVERIFY(!f->CancelButton()->isVisible());
    }
    QCOMPARE(renamed.count(), 0);
    QCOMPARE(opened.count(), 0);
    QCOMPARE(finished.count(), 2);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    // Save writes the good file; the damaged one is untouched.
    QVERIFY(f->SaveActn());
    vyro::test::WaitForWork(*f);
    QVERIFY(!f->HasUnsavedEdits());
    QFile in(damaged);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), damagedBytes);
    auto reread = LoadedFile(good);
    QCOMPARE(Text(*reread, 0, 2), QStringLiteral("Mine"));

    // A new view whose first load fails stays the blank, nameless document.
    TQvFrame blank;
    blank.LoadData(damaged);
    vyro::test::WaitForWork(blank);
    QCOMPARE(FErrors.size(), 1);
    QVERIFY(blank.Filename().isEmpty());
    QCOMPARE(blank.Model()->columnCount(), 4);
    QCOMPARE(blank.Panel(0)->text(), QStringLiteral("Run"));
    QCOMPARE(blank.Panel(1)->text(), QStringLiteral("00:00:00"));
    QCOMPARE(blank.Panel(3)->text(), QStringLiteral("0"));
    QCOMPARE(blank.Panel(6)->text(), QStringLiteral("Not Loaded"));
    QVERIFY(blank.ProgressBar()->maximum() > 0);  // a bar, not a busy indicator
  }

  // A loaded file starts at its first cell, described in the status bar,
  // not where the old table was scrolled.
  // A paste large enough for the thread pool asks on the window's thread,
  // once, and the answer holds for every piece.
  void aPasteOnTheWorkerAsksOnce() {
    VYRO_QSKIP_NO_TESTDATA();
    auto f = Loaded(kMedium);
    f->SetInlineLimit(0);
    const int key = Column(*f, "CustomerKey");
    QGuiApplication::clipboard()->setText(QStringLiteral("abc\r\n77\r\nxyz"));
    f->Grid()->setCurrentIndex(f->Model()->index(0, key));
    FAnswer = QMessageBox::Yes;
    f->PasteActn();
    vyro::test::WaitForWork(*f);
    FAnswer = QMessageBox::No;
    QCOMPARE(
        FQuestions,
        QStringList({QStringLiteral(
            "'abc' is not a whole number in field CustomerKey. Store all such values as text?")}));
    QCOMPARE(Text(*f, 0, key), QStringLiteral("abc"));
    QCOMPARE(Text(*f, 1, key), QStringLiteral("77"));
    QCOMPARE(Text(*f, 2, key), QStringLiteral("xyz"));
  }

  // A view closed while its job runs goes at once: the job is cancelled and
  // ends on its own, holding the document until it does. A worker waiting
  // for the answer to a question gets none (the question goes with the
  // view), a load's reports after that reach no one, and the document is
  // freed once the worker has let go (ASan: nothing touches the view).
  void aViewClosedWhileItsJobRunsGoesAtOnce() {
    VYRO_QSKIP_NO_TESTDATA();
    auto f = Loaded(kMedium);
    f->SetInlineLimit(0);
    const int key = Column(*f, "CustomerKey");
    QGuiApplication::clipboard()->setText(QStringLiteral("abc\r\n77\r\nxyz"));
    f->Grid()->setCurrentIndex(f->Model()->index(0, key));
    FAnswer = QMessageBox::Yes;
    f->PasteActn();
    QVERIFY(f->Working());
    std::weak_ptr<const TQvDocument> doc = f->HeldDocument();
    f.reset();
    QTRY_VERIFY(doc.expired());
    QVERIFY(FQuestions.isEmpty());

    for (const char* sample : {kMedium, "qvd/qvd4js_large_InternetSales.qvd"}) {
      auto g = std::make_unique<TQvFrame>();
      g->LoadData(vyro::test::Sample(QString::fromLatin1(sample)));
      QVERIFY(g->Working());
      doc = g->HeldDocument();
      g.reset();
      QTRY_VERIFY_WITH_TIMEOUT(doc.expired(), 60000);
    }
  }

  void anotherFileStartsAtItsFirstCell() {
    VYRO_QSKIP_NO_TESTDATA();
    auto f = Loaded(kMedium);
    f->resize(800, 600);
    f->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.get()));
    f->GoToRow(5000);
    f->Grid()->setCurrentIndex(f->Model()->index(f->Grid()->currentIndex().row(), 9));
    QVERIFY(f->Grid()->verticalScrollBar()->value() > 0);
    const QString old = f->Panel(7)->text();
    f->LoadData(vyro::test::Sample(QString::fromLatin1(kSmall)));
    vyro::test::WaitForWork(*f);
    QCOMPARE(f->Grid()->currentIndex(), f->Model()->index(0, 0));
    QCOMPARE(f->Grid()->verticalScrollBar()->value(), 0);
    QCOMPARE(f->Grid()->horizontalScrollBar()->value(), 0);
    QCOMPARE(f->Panel(7)->text(), f->Model()->index(0, 0).data(Qt::StatusTipRole).toString());
    QVERIFY(!f->Panel(7)->text().isEmpty());
    QVERIFY(f->Panel(7)->text() != old);
  }

  // The partial-load question is for loads that left rows out.
  void partialQuestionOnlyWhenRowsWereLeftOut() {
    VYRO_QSKIP_NO_TESTDATA();
    auto f = LoadedFile(CopyOfSample(kSmall, QStringLiteral("short.qvd")), true);
    QCOMPARE(f->Model()->rowCount(), 606);  // the whole file, though "Partial" is down
    QVERIFY(f->Partial());
    QVERIFY(f->SaveActn());
    vyro::test::WaitForWork(*f);
    QVERIFY(FQuestions.isEmpty());
    QVERIFY2(FErrors.isEmpty(), qPrintable(FErrors.join('\n')));
  }

  // A load runs on the pool: the window keeps the old table, the commands
  // wait, and Cancel leaves the document as it was.
  void loadRunsOffTheWindowAndCancels() {
    VYRO_QSKIP_NO_TESTDATA();
    TMFrm w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.AddPage();
    TQvFrame* f = w.ActiveDocument();
    f->SetPartial(false);
    const QString small = vyro::test::Sample(QString::fromLatin1(kSmall));
    f->LoadData(small);
    vyro::test::WaitForWork(*f);
    const QString first = Text(*f, 0, 2);
    QSignalSpy finished(f, &TQvFrame::LoadFinished);
    const QString name = vyro::test::Sample(QString::fromLatin1(kMedium));
    f->LoadData(name);
    // LoadData returned at once: the load runs, the old table is on screen.
    QVERIFY(f->LoadingData());
    QVERIFY(f->CancelButton()->isVisible());
    QCOMPARE(Text(*f, 0, 2), first);
    QVERIFY(!f->Model()->setData(f->Model()->index(0, 2), QStringLiteral("x"), Qt::EditRole));
    w.NewTab();  // refused: the active document is loading
    QCOMPARE(w.PC()->count(), 2);
    f->LoadData(small);  // a second load does nothing
    f->CancelButton()->click();
    vyro::test::WaitForWork(*f);
    QCOMPARE(finished.count(), 1);
    QVERIFY(FErrors.isEmpty());  // a cancel is no error
    QCOMPARE(f->Model()->rowCount(), 606);
    QCOMPARE(Text(*f, 0, 2), first);
    QCOMPARE(f->Filename(), small);
    QVERIFY(!f->CancelButton()->isVisible());
    // Uncancelled, the same load fills the grid.
    f->LoadData(name);
    vyro::test::WaitForWork(*f);
    QCOMPARE(f->Model()->rowCount(), 18484);
    QCOMPARE(Text(*f, 0, 0), QStringLiteral("11000"));
    QCOMPARE(f->Filename(), name);
    // Closing a tab that loads stops the load and closes the tab.
    f->LoadData(small);
    QVERIFY(f->LoadingData());
    QVERIFY(w.CloseTab(1));
    QTRY_COMPARE(w.PC()->count(), 1);
  }

  void saveAsForcesTheFiltersExtension_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("written");
    QTest::newRow("SQL over a typed .txt") << "/d/a.txt" << 6 << "/d/a.sql";
    QTest::newRow("no extension") << "/d/a" << 1 << "/d/a.qvd";
    QTest::newRow("last extension only") << "/d/a.b.c" << 7 << "/d/a.b.xml";
    QTest::newRow("xlsx") << "/d/x.qvd" << 5 << "/d/x.xlsx";
    QTest::newRow("qvx") << "/d/x.qvd" << 2 << "/d/x.qvx";
    QTest::newRow("csv") << "/d/x.qvd" << 8 << "/d/x.csv";
    QTest::newRow("parquet, the last") << "/d/x.qvd" << 12 << "/d/x.parquet";
    QTest::newRow("past the last") << "/d/x" << 13 << "/d/x.qvd";
  }
  void saveAsForcesTheFiltersExtension() {
    QFETCH(QString, typed);
    QFETCH(int, filter);
    QFETCH(QString, written);
    QCOMPARE(ForceExtension(typed, filter), written);
    // The data formats follow the first seven, in their order.
    QCOMPARE(SaveFilters().size(), 12);
    QCOMPARE(SaveFilters().at(6), QStringLiteral("XML File (*.xml)"));
    QCOMPARE(SaveFilters().at(10), QStringLiteral("SQLite Database (*.sqlite *.db)"));
  }

  // A typed extension of a format the dialog offers chooses it; any other
  // name takes the filter's extension.
  void saveAsName_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("written");
    QTest::newRow("qvx typed under QVD") << "/d/x.qvx" << 1 << "/d/x.qvx";
    QTest::newRow("any case") << "/d/x.XLSX" << 1 << "/d/x.XLSX";
    QTest::newRow("txt typed under SQL") << "/d/a.txt" << 6 << "/d/a.txt";
    QTest::newRow("no extension") << "/d/a" << 2 << "/d/a.qvx";
    QTest::newRow("another extension") << "/d/a.dat" << 1 << "/d/a.qvd";
    QTest::newRow("last extension only") << "/d/a.qvd.bak" << 7 << "/d/a.qvd.xml";
    QTest::newRow("db typed under CSV") << "/d/a.db" << 8 << "/d/a.db";
    QTest::newRow("jsonl typed under QVD") << "/d/a.jsonl" << 1 << "/d/a.jsonl";
  }
  void saveAsName() {
    QFETCH(QString, typed);
    QFETCH(int, filter);
    QFETCH(QString, written);
    QCOMPARE(SaveAsName(typed, filter), written);
  }

  // A name the dialog never confirmed is asked about before it is replaced.
  void saveAsAsksBeforeReplacingANameTheDialogDidNotConfirm() {
    VYRO_QSKIP_NO_TESTDATA();
    const QString source = CopyOfSample(kSmall, QStringLiteral("replace.qvd"));
    const QString dir = QFileInfo(source).absolutePath();
    const QString other = CopyOfSample(kSmall, QStringLiteral("x.qvd"));
    auto f = LoadedFile(source);
    // The dialog confirmed x.qvd itself: its own question was enough.
    QVERIFY(f->ConfirmSaveAsName(other, 1));
    // x (no extension) under QVD becomes x.qvd, which exists.
    FAnswer = QMessageBox::No;
    QVERIFY(!f->ConfirmSaveAsName(dir + QStringLiteral("/x"), 1));
    QCOMPARE(FQuestions, QStringList({QStringLiteral("Replace %1?").arg(other)}));
    FAnswer = QMessageBox::Yes;
    QVERIFY(f->ConfirmSaveAsName(dir + QStringLiteral("/x"), 1));
    FAnswer = QMessageBox::No;
    // A name that does not exist needs no question.
    FQuestions.clear();
    QVERIFY(f->ConfirmSaveAsName(dir + QStringLiteral("/fresh"), 1));
    QVERIFY(FQuestions.isEmpty());
  }

  // Another program wrote the file after it was opened: Save asks, and the
  // window shows a bar with Reload.
  void aFileChangedOnDiskIsAskedAboutAndShown() {
    VYRO_QSKIP_NO_TESTDATA();
    const QString source = CopyOfSample(kSmall, QStringLiteral("scheduled.qvd"));
    const QString newer = CopyOfSample(kMedium, QStringLiteral("newer.qvd"));
    auto f = LoadedFile(source);
    f->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.get()));
    f->CheckFileOnDisk();
    QVERIFY(!f->ChangedBar()->isVisible());
    QVERIFY(f->Model()->setData(f->Model()->index(0, 2), QStringLiteral("Mine"), Qt::EditRole));
    // A scheduled reload writes the file anew (by a rename, as writers do).
    QVERIFY(QFile::remove(source));
    QVERIFY(QFile::rename(newer, source));
    const QByteArray theirs = [&] {
      QFile in(source);
      return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }();
    f->CheckFileOnDisk();
    QVERIFY(f->ChangedBar()->isVisible());
    QVERIFY(f->findChild<QLabel*>(QStringLiteral("ChangedText"))->text().contains(source));
    // Cancel keeps both the file and the edits.
    FAnswer = QMessageBox::Cancel;
    QVERIFY(!f->SaveActn());
    QCOMPARE(FQuestions, QStringList({QStringLiteral(
                             "scheduled.qvd was changed by another program after it was opened. "
                             "Overwrite it?")}));
    vyro::test::WaitForWork(*f);
    QFile in(source);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), theirs);
    in.close();
    QVERIFY(f->HasUnsavedEdits());
    // Overwrite saves, and the file is the document's again.
    FAnswer = QMessageBox::Yes;
    QVERIFY(f->SaveActn());
    vyro::test::WaitForWork(*f);
    FAnswer = QMessageBox::No;
    QVERIFY(!f->HasUnsavedEdits());
    QVERIFY(!f->ChangedBar()->isVisible());
    QVERIFY(!f->Document().FileChangedOnDisk());
    auto reread = LoadedFile(source);
    QCOMPARE(Text(*reread, 0, 2), QStringLiteral("Mine"));
    // The bar's Reload reads what the other program wrote.
    QVERIFY(QFile::remove(source));
    QVERIFY(QFile::copy(vyro::test::Sample(QString::fromLatin1(kMedium)), source));
    f->CheckFileOnDisk();
    QVERIFY(f->ChangedBar()->isVisible());
    f->findChild<QToolButton*>(QStringLiteral("ChangedReload"))->click();
    vyro::test::WaitForWork(*f);
    QCOMPARE(f->Model()->Rows(), 18484);
    QVERIFY(!f->ChangedBar()->isVisible());
  }

  // An open cell editor is written before a command, a save or a close.
  void anOpenEditorIsCommittedFirst() {
    VYRO_QSKIP_NO_TESTDATA();
    const QString source = CopyOfSample(kSmall, QStringLiteral("editing.qvd"));
    auto f = LoadedFile(source);
    f->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.get()));
    auto typeInto = [&](int row, int col, const QString& text) {
      const QModelIndex cell = f->Model()->index(row, col);
      f->Grid()->setCurrentIndex(cell);
      f->Grid()->edit(cell);
      auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      QVERIFY(editor);
      editor->setText(text);
    };
    typeInto(0, 2, QStringLiteral("Typed"));
    QVERIFY(f->SaveActn());
    vyro::test::WaitForWork(*f);
    QCOMPARE(Text(*f, 0, 2), QStringLiteral("Typed"));
    QVERIFY(!f->HasUnsavedEdits());
    auto reread = LoadedFile(source);
    QCOMPARE(Text(*reread, 0, 2), QStringLiteral("Typed"));
    // Closing asks about the edit that was still in the editor.
    typeInto(2, 2, QStringLiteral("Late"));
    FAnswer = QMessageBox::Cancel;
    FQuestions.clear();
    bool mayClose = true;
    f->ConfirmClose([&mayClose](bool Ok) { mayClose = Ok; });
    QVERIFY(!mayClose);
    FAnswer = QMessageBox::No;
    QCOMPARE(FQuestions.size(), 1);
    QCOMPARE(Text(*f, 2, 2), QStringLiteral("Late"));
    // A command (Sort) takes the new text into account.
    typeInto(1, 2, QStringLiteral("AAA first"));
    f->SortActn();
    QCOMPARE(Text(*f, 0, 2), QStringLiteral("AAA first"));
  }

  // A read-only file is not replaced: Save says so and offers Save As, and
  // the work stays unsaved.
  void saveOverAReadOnlyFileOffersSaveAs() {
    VYRO_QSKIP_NO_TESTDATA();
    const QString source = CopyOfSample(kSmall, QStringLiteral("readonly.qvd"));
    QFile::setPermissions(source, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    const QByteArray before = [&] {
      QFile f(source);
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    auto f = LoadedFile(source);
    QVERIFY(f->Model()->setData(f->Model()->index(0, 2), QStringLiteral("Changed"), Qt::EditRole));
    QString offered;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
      if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        offered = d->windowTitle() + QLatin1Char('|') + d->selectedFiles().value(0);
        d->reject();
      }
    });
    poll.start(20);
    QVERIFY(f->SaveActn());
    vyro::test::WaitForWork(*f);
    QCOMPARE(FErrors, QStringList{source + QStringLiteral(" is read-only")});
    QTRY_COMPARE(offered, QStringLiteral("Save As|") + source);
    QFile after(source);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), before);
    QVERIFY(f->HasUnsavedEdits());
    QCOMPARE(QDir(QFileInfo(source).absolutePath())
                 .entryList({QStringLiteral("readonly*")}, QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("readonly.qvd")});
    QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner);
  }

  void saveAsQvdSwitchesToTheNewFileTextDoesNot() {
    VYRO_QSKIP_NO_TESTDATA();
    const QString source = CopyOfSample(kSmall, QStringLiteral("products.qvd"));
    auto f = LoadedFile(source);
    QVERIFY(f->Model()->setData(f->Model()->index(0, 2), QStringLiteral("Changed"), Qt::EditRole));
    // An export keeps the document's own name and its unsaved state.
    const QString dir = QFileInfo(source).absolutePath();
    QVERIFY(f->SaveAsTo(dir + QStringLiteral("/export"), 3));
    vyro::test::WaitForWork(*f);
    QVERIFY(QFile::exists(dir + QStringLiteral("/export.txt")));
    QCOMPARE(f->Filename(), source);
    QVERIFY(f->HasUnsavedEdits());
    // A QVD Save As switches to the new file and keeps what the document
    // held: history, marks, the current cell. Nothing is read back.
    f->Grid()->setCurrentIndex(f->Model()->index(3, 1));
    f->MarkActn();
    f->Grid()->setCurrentIndex(f->Model()->index(7, 4));
    QSignalSpy renamed(f.get(), &TQvFrame::FileChanged);
    QSignalSpy loads(f.get(), &TQvFrame::LoadFinished);
    QVERIFY(f->SaveAsTo(dir + QStringLiteral("/saved"), 1));
    vyro::test::WaitForWork(*f);
    const QString saved = dir + QStringLiteral("/saved.qvd");
    QCOMPARE(f->Filename(), saved);
    QCOMPARE(renamed.count(), 1);
    QCOMPARE(loads.count(), 0);
    QVERIFY(!f->HasUnsavedEdits());
    QVERIFY(!f->Partial());
    QCOMPARE(f->Model()->rowCount(), 606);
    QCOMPARE(Text(*f, 0, 2), QStringLiteral("Changed"));
    QVERIFY(f->Model()->index(3, 1).data(Qt::BackgroundRole).isValid());
    QCOMPARE(f->Grid()->currentIndex(), f->Model()->index(7, 4));
    QVERIFY(f->Document().CanUndo());
    QVERIFY2(FErrors.isEmpty(), qPrintable(FErrors.join('\n')));
    // The new file is the one on disk now: no question before the next save.
    QVERIFY(!f->Document().FileChangedOnDisk());
    f->UndoActn();  // the mark, which a save does not write
    QVERIFY(!f->HasUnsavedEdits());
    f->UndoActn();  // the edit
    QVERIFY(f->HasUnsavedEdits());
  }

  void savingAPartialLoadAsksFirst() {
    VYRO_QSKIP_NO_TESTDATA();
    const QString source = CopyOfSample(kMedium, QStringLiteral("customers.qvd"));
    const QByteArray before = [&] {
      QFile in(source);
      return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }();
    auto f = LoadedFile(source, true);
    FAnswer = QMessageBox::No;
    QVERIFY(!f->SaveActn());
    QCOMPARE(FQuestions,
             QStringList({QStringLiteral("The file was only partually loaded, continue?")}));
    QFile in(source);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), before);
    in.close();
    // Yes writes the loaded rows only.
    FAnswer = QMessageBox::Yes;
    QVERIFY(f->SaveActn());
    vyro::test::WaitForWork(*f);
    f->Action(QStringLiteral("Partial"))->trigger();  // reload in full
    vyro::test::WaitForWork(*f);
    QCOMPARE(f->Model()->rowCount(), 1000);
    QCOMPARE(Text(*f, 999, Column(*f, "CustomerKey")), QStringLiteral("11999"));
    FAnswer = QMessageBox::No;
  }

  void duplicateFieldNamesStopASave() {
    VYRO_QSKIP_NO_TESTDATA();
    const QString source = CopyOfSample(kSmall, QStringLiteral("dup.qvd"));
    auto f = LoadedFile(source);
    f->Grid()->setCurrentIndex(f->Model()->index(3, 5));
    QVERIFY(f->Model()->setHeaderData(4, Qt::Horizontal, QStringLiteral("Color"), Qt::EditRole));
    QVERIFY(!f->SaveAsTo(QFileInfo(source).absolutePath() + QStringLiteral("/dup2.qvd"), 1));
    QCOMPARE(FErrors,
             QStringList({QStringLiteral("Field: Color is duplicated, Please currect it first!")}));
    QCOMPARE(f->Grid()->currentIndex().column(), 3);
    QVERIFY(!QFile::exists(QFileInfo(source).absolutePath() + QStringLiteral("/dup2.qvd")));
  }

  void answeringYesSavesBeforeTheTabCloses() {
    VYRO_QSKIP_NO_TESTDATA();
    const QString source = CopyOfSample(kSmall, QStringLiteral("closing.qvd"));
    TMFrm w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.DropFiles({source});
    vyro::test::WaitForWork(*w.Document(0));
    w.AddPage();
    TQvFrame* f = w.Document(0);
    QVERIFY(f->Model()->setData(f->Model()->index(1, 2), QStringLiteral("Kept"), Qt::EditRole));
    FAnswer = QMessageBox::Yes;
    QVERIFY(w.CloseTab(0));
    QTRY_COMPARE(w.PC()->count(), 1);
    FAnswer = QMessageBox::No;
    auto reread = LoadedFile(source);
    QCOMPARE(Text(*reread, 1, 2), QStringLiteral("Kept"));
  }

  // Closing the window: Yes starts the save, the window stays while it
  // runs and closes by itself once it has succeeded.
  void answeringYesSavesBeforeTheWindowCloses() {
    VYRO_QSKIP_NO_TESTDATA();
    const QString source = CopyOfSample(kSmall, QStringLiteral("closingwindow.qvd"));
    TMFrm w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.DropFiles({source});
    vyro::test::WaitForWork(*w.Document(0));
    TQvFrame* f = w.Document(0);
    QVERIFY(f->Model()->setData(f->Model()->index(1, 2), QStringLiteral("Kept"), Qt::EditRole));
    FAnswer = QMessageBox::Yes;
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    QVERIFY(f->Document().SavingData());
    QTRY_VERIFY(!w.isVisible());
    FAnswer = QMessageBox::No;
    auto reread = LoadedFile(source);
    QCOMPARE(Text(*reread, 1, 2), QStringLiteral("Kept"));
  }

  void unsavedEditsAreAskedAboutOnClose() {
    VYRO_QSKIP_NO_TESTDATA();
    TMFrm w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString name = vyro::test::Sample(QString::fromLatin1(kSmall));
    w.DropFiles({name});
    vyro::test::WaitForWork(*w.Document(0));
    w.AddPage();
    QVERIFY(w.CloseTab(1));  // nothing edited: no question
    QVERIFY(FQuestions.isEmpty());
    TQvFrame* f = w.Document(0);
    w.AddPage();
    QVERIFY(f->Model()->setData(f->Model()->index(0, 2), QStringLiteral("Changed"), Qt::EditRole));
    FAnswer = QMessageBox::Cancel;
    QVERIFY(!w.CloseTab(0));
    QCOMPARE(FQuestions, QStringList({QStringLiteral("Save changes to %1?").arg(name)}));
    QVERIFY(!w.close());  // the window asks too, and stays
    QCOMPARE(FQuestions.size(), 2);
    FAnswer = QMessageBox::No;
    QVERIFY(w.CloseTab(0));
    QCOMPARE(w.PC()->count(), 1);
    QVERIFY(w.close());
    QCOMPARE(FQuestions.size(), 3);
  }
};

QTEST_MAIN(TQvFrameTest)
#include "tst_QvFrame.moc"
