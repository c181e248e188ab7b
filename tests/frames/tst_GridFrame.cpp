// The grid frame's filter row, grouping and find dialog; the text editor's
// gutter with leading zeros; the grid preview painting its pages on a worker
// with Stop, and the text preview's printer hint.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <Qsci/qsciscintilla.h>

#include <atomic>
#include <thread>

#include "FilterRuleCases.h"
#include "GridFindDlg.h"
#include "GridFrameUn.h"
#include "MessageBoxes.h"
#include "PreviewFrm.h"
#include "PrintTools.h"
#include "TextEditorFrameUn.h"

using namespace vyro;

namespace {

// Fields of a small table: a number, a group-worthy text, a free text.
TGridTable People() {
  TGridTable t;
  t.Names = {"Id", "Team", "Name"};
  const char* const rows[][2] = {{"Red", "Ann"},    {"Blue", "bob"}, {"Red", "Carl"},
                                 {"Green", "Dora"}, {"Blue", "Ed"},  {"Red", "Fay"},
                                 {"", "Gus"},       {"Blue", "Anna"}};
  int id = 0;
  for (const auto& r : rows) {
    ++id;
    const int value = id * 10;
    t.Rows.push_back({TGridCell::Num(value, std::to_string(value)),
                      *r[0] ? TGridCell::Str(r[0]) : TGridCell::Null(), TGridCell::Str(r[1])});
  }
  return t;
}

QStringList Column(const QAbstractItemModel* M, int Col) {
  QStringList out;
  for (int r = 0; r < M->rowCount(); ++r) out << M->index(r, Col).data().toString();
  return out;
}

QStringList Names(const TGridTable& T) {
  QStringList out;
  for (const auto& r : T.Rows) out << QString::fromStdString(r[2].Text);
  return out;
}

void DropTitle(TGridFrame& G, int Column) {
  QMimeData mime;
  mime.setData(QString::fromLatin1(TFilterHeader::ColumnMime), QByteArray::number(Column));
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(G.GroupPanel(), &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(G.GroupPanel(), &drop);
}

QString PdfText(const QString& Pdf) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), Pdf, QStringLiteral("-")});
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

class TGridFrameTest : public QObject {
  Q_OBJECT

 private slots:
  void launcherThatFindsNoProgramSaysWhereTheFileIs() {
    QStringList errors;
    SetErrorHandler([&errors](QWidget*, const QString& m) { errors << m; });
    const QString file = QStringLiteral("/tmp/Tmp7.xlsx");
    const struct {
      const char* program;
      bool told;
    } launchers[] = {{"true", false}, {"false", true}, {"/nonexistent/opener", true}};
    for (const auto& l : launchers) {
      errors.clear();
      QString program = QStandardPaths::findExecutable(QString::fromLatin1(l.program));
      if (program.isEmpty()) program = QString::fromLatin1(l.program);
      LaunchOpener(nullptr, program, {file}, file);
      // The launcher ends (and is let go of) on its own.
      QTRY_VERIFY(qApp->findChildren<QProcess*>().isEmpty());
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCOMPARE(errors.size(), l.told ? 1 : 0);
      if (l.told)
        QCOMPARE(errors[0], QStringLiteral("No program opened the file. It is saved as:\n") + file);
    }
    SetErrorHandler({});
  }

  void filterCellsByTextAndComparison() {
    const QVariant n12(12.0), text(QStringLiteral("Beta"));
    const struct {
      const char* filter;
      QVariant value;
      const char* shown;
      bool passes;
    } cases[] = {
        {"", text, "Beta", true},
        {"ET", text, "Beta", true},
        {"x", text, "Beta", false},
        {"> 9", n12, "12", true},  // 12 > 9 by number
        {">=12", n12, "12", true},
        {"<12", n12, "12", false},
        {"<> 12", n12, "12", false},
        {"=12", n12, "12", true},
        {"= beta", text, "Beta", true},
        {"<>beta", text, "Beta", false},
        {"> 9", text, "Beta", false},  // a text is not above a number
        {"< C", text, "Beta", true},
        // Texts compare without letter case, as the table's own filter does.
        {"< C", QVariant(QStringLiteral("a")), "a", true},
        {"=", QVariant(QString()), "", true},
        {"<>", QVariant(QString()), "", false},
        {"1,000", QVariant(1000.0), "1,000", true},  // plain text match of the shown value
        {">999", QVariant(1000.0), "1,000", true},
    };
    for (const auto& c : cases)
      QVERIFY2(CellPassesFilter(QString::fromLatin1(c.filter), c.value,
                                QString::fromLatin1(c.shown)) == c.passes,
               c.filter);
    // The operator, then the program's one comparison: the table's filter
    // and this one agree on every case.
    for (const vyro::test::TFilterRuleCase& c : vyro::test::kFilterRuleCases) {
      const QString shown = QString::fromUtf8(c.Text);
      const QVariant value = c.CellNumber ? QVariant(*c.CellNumber) : QVariant(shown);
      const QString filter = QString::fromLatin1(c.Sign) + QString::fromUtf8(c.Operand);
      QVERIFY2(CellPassesFilter(filter, value, shown) == c.Passes,
               qPrintable(shown + QLatin1Char(' ') + filter));
    }
  }

  void filterRowSitsUnderTheTitlesAndFilters() {
    TGridFrame g;
    g.resize(700, 400);
    g.SetTable(People());
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    TFilterHeader* h = g.FilterHeader();
    QLineEdit* team = h->FilterEdit(1);
    QVERIFY(team && h->FilterEdit(2) && !h->FilterEdit(3));
    // Each edit lies under its title, below the title text, and follows it.
    const auto under = [&](int c) {
      QLineEdit* e = h->FilterEdit(c);
      return e->isVisible() && e->x() == h->sectionViewportPosition(c) &&
             e->width() == h->sectionSize(c) && e->y() >= h->QHeaderView::sizeHint().height() - 1 &&
             e->geometry().bottom() < h->height();
    };
    for (int c = 0; c < 3; ++c) QVERIFY(under(c));
    h->resizeSection(0, 300);
    QVERIFY(under(1) && under(2));
    QCOMPARE(team->x(), 300);
    h->resizeSection(2, 900);
    QScrollBar* across = g.TmpGrid()->horizontalScrollBar();
    QTRY_VERIFY(across->maximum() > 0);
    across->setValue(across->maximum());
    QTRY_VERIFY(h->offset() > 0);
    QVERIFY(under(0) && under(2));
    QVERIFY(h->FilterEdit(0)->x() < 0);

    // Typing filters while typed; filters of columns and the search panel
    // all apply; the export takes what is left.
    QTest::keyClicks(team, QStringLiteral("red"));
    QCOMPARE(Column(g.TmpGrid()->model(), 2), (QStringList{"Ann", "Carl", "Fay"}));
    QTest::keyClicks(h->FilterEdit(0), QStringLiteral(">20"));
    QCOMPARE(Column(g.TmpGrid()->model(), 2), (QStringList{"Carl", "Fay"}));
    QTest::keyClicks(g.SearchEdit(), QStringLiteral("AY"));
    QCOMPARE(Names(g.DisplayedTable()), QStringList{"Fay"});
    g.SearchEdit()->clear();
    h->ClearFilters();
    QCOMPARE(g.TmpGrid()->model()->rowCount(), 8);
    // Empty cells are asked for with "=".
    QTest::keyClicks(team, QStringLiteral("="));
    QCOMPARE(Names(g.DisplayedTable()), QStringList{"Gus"});
  }

  void groupingByDroppedTitles() {
    TGridFrame g;
    g.resize(700, 400);
    g.SetTable(People());
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QVERIFY(g.GroupPanel()->Hint()->isVisible());
    DropTitle(g, 1);
    QCOMPARE(g.GroupModel()->GroupColumns(), QList<int>{1});
    QVERIFY(!g.GroupPanel()->Hint()->isVisible());
    QAbstractItemModel* m = g.TmpGrid()->model();
    // Groups in value order, each above its rows, which keep the titles'
    // order; a group row spans the grid and shows its count.
    QCOMPARE(Column(m, 2), (QStringList{"", "Gus", "", "bob", "Ed", "Anna", "", "Dora", "", "Ann",
                                        "Carl", "Fay"}));
    QVERIFY(m->index(2, 0).data().toString().contains(QStringLiteral("Team: Blue  (3)")));
    QCOMPARE(g.TmpGrid()->columnSpan(2, 0), 3);
    QCOMPARE(g.TmpGrid()->columnSpan(3, 0), 1);
    // The record numbers stay those of the table; group rows have none.
    QCOMPARE(m->headerData(3, Qt::Vertical).toString(), QStringLiteral("2"));
    QCOMPARE(m->headerData(2, Qt::Vertical).toString(), QString());

    // Descending by the grouped column turns the groups round.
    g.TmpGrid()->sortByColumn(1, Qt::DescendingOrder);
    QVERIFY(m->index(0, 0).data().toString().contains(QStringLiteral("Red  (3)")));
    // Sorting another column orders the rows within their groups.
    g.TmpGrid()->sortByColumn(2, Qt::AscendingOrder);
    QCOMPARE(Column(m, 2).mid(0, 5), (QStringList{"", "Gus", "", "Anna", "Ed"}));

    // A click closes a group; its rows stay in prints and exports.
    const int blue = 2;
    QVERIFY(g.GroupModel()->IsGroupRow(blue));
    QTest::mouseClick(g.TmpGrid()->viewport(), Qt::LeftButton, {},
                      g.TmpGrid()->visualRect(m->index(blue, 0)).center());
    QVERIFY(g.GroupModel()->IsCollapsed(blue));
    QCOMPARE(m->rowCount(), 9);
    // Keys on a group row: Right opens, Left closes, Space toggles.
    g.TmpGrid()->setFocus();
    g.TmpGrid()->setCurrentIndex(m->index(blue, 0));
    const struct {
      Qt::Key key;
      bool collapsed;
    } keys[] = {{Qt::Key_Right, false},
                {Qt::Key_Right, false},
                {Qt::Key_Left, true},
                {Qt::Key_Space, false},
                {Qt::Key_Return, true}};
    for (const auto& k : keys) {
      QTest::keyClick(g.TmpGrid(), k.key);
      QCOMPARE(g.GroupModel()->IsCollapsed(blue), k.collapsed);
      QCOMPARE(g.TmpGrid()->currentIndex().row(), blue);
    }
    QCOMPARE(m->rowCount(), 9);
    QCOMPARE(Names(g.DisplayedTable()),
             (QStringList{"Gus", "Anna", "Ed", "bob", "Dora", "Ann", "Carl", "Fay"}));
    // A filter keeps the closed group closed and counts what is left.
    QTest::keyClicks(g.FilterHeader()->FilterEdit(2), QStringLiteral("a"));
    QCOMPARE(m->rowCount(), 7);  // Blue (closed), Green, Dora, Red, Ann, Carl, Fay
    QVERIFY(m->index(0, 0).data().toString().contains(QStringLiteral("Blue  (1)")));
    g.FilterHeader()->ClearFilters();

    // A second level nests; the panel's button drops a level.
    g.GroupBy(2);
    QCOMPARE(g.GroupModel()->GroupColumns(), (QList<int>{1, 2}));
    QVERIFY(m->index(1, 0).data().toString().startsWith(QStringLiteral("    ")));
    auto* first = g.GroupPanel()->findChild<QToolButton*>(QStringLiteral("Group0"));
    QVERIFY(first);
    first->click();
    QCOMPARE(g.GroupModel()->GroupColumns(), QList<int>{2});
    g.UngroupAll();
    QCOMPARE(m->rowCount(), 8);
    QCOMPARE(g.TmpGrid()->columnSpan(0, 0), 1);
  }

  void findDialogStepsThroughMatches() {
    TGridFrame g;
    g.resize(700, 400);
    g.SetTable(People());
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    g.TmpGrid()->setFocus();
    QTest::keyClick(g.TmpGrid(), Qt::Key_F, Qt::ControlModifier);
    TGridFindDlg* d = g.FindDialog();
    QVERIFY(d && d->isVisible());
    QCOMPARE(d->LookInBox()->count(), 4);  // all columns and the three titles

    // Each step: the options, then the cell that becomes current (the
    // table's row and column), or none.
    const struct {
      const char* text;
      int lookIn;  // combo index
      int match, direction;
      bool matchCase;
      int row, col;  // -1: not found
    } steps[] = {
        {"an", 0, 0, 0, false, 0, 2},     // "Ann"
        {"an", 0, 0, 0, false, 7, 2},     // "Anna" (row 8)
        {"an", 0, 0, 0, false, 0, 2},     // all: round to the start
        {"Ann", 0, 1, 1, false, -1, -1},  // whole field, down from "Anna": none below
        {"ann", 0, 1, 0, true, -1, -1},   // whole field, case: none at all
        {"B", 3, 2, 0, false, 1, 2},      // from beginning, in Name: "bob"
        {"B", 3, 2, 0, true, -1, -1},     // with case: no name starts with "B"
        {"30", 1, 1, 0, false, 2, 0},     // whole field in Id
    };
    int n = 0;
    for (const auto& s : steps) {
      ++n;
      d->TextBox()->setEditText(QString::fromLatin1(s.text));
      d->LookInBox()->setCurrentIndex(s.lookIn);
      d->MatchBox()->setCurrentIndex(s.match);
      d->DirectionBox()->setCurrentIndex(s.direction);
      d->CaseBox()->setChecked(s.matchCase);
      const QModelIndex before = g.TmpGrid()->currentIndex();
      QTest::mouseClick(d->FindButton(), Qt::LeftButton);
      const QModelIndex now = g.TmpGrid()->currentIndex();
      if (s.row < 0) {
        QVERIFY2(now == before, qPrintable(QString::number(n)));
        QCOMPARE(d->Note()->text(),
                 QStringLiteral("\"%1\" was not found.").arg(QString::fromLatin1(s.text)));
      } else {
        QVERIFY2(
            g.SourceRow(now) == s.row && now.column() == s.col,
            qPrintable(
                QStringLiteral("step %1: %2,%3").arg(n).arg(g.SourceRow(now)).arg(now.column())));
        QVERIFY(d->Note()->text().isEmpty());
      }
    }
    // The history holds each text once, the latest first.
    QCOMPARE(d->TextBox()->itemText(0), QStringLiteral("30"));
    QCOMPARE(d->TextBox()->count(), 5);  // 30, B, ann, Ann, an
    // Up goes back from the current cell and does not wrap round.
    const TGridFindOptions up{QStringLiteral("an"), -1, TGridFindOptions::TMatch::AnyPart,
                              TGridFindOptions::TDirection::Up, false};
    g.TmpGrid()->setCurrentIndex(g.TmpGrid()->model()->index(0, 2));
    QVERIFY(!g.FindNext(up));
    g.TmpGrid()->setCurrentIndex(g.TmpGrid()->model()->index(7, 1));
    QVERIFY(g.FindNext(up));
    QCOMPARE(g.SourceRow(g.TmpGrid()->currentIndex()), 0);

    // A match inside a closed group opens that group.
    g.GroupBy(1);
    g.GroupModel()->SetAllCollapsed(true);
    g.TmpGrid()->setCurrentIndex({});
    QVERIFY(g.FindNext({QStringLiteral("dora"), -1, TGridFindOptions::TMatch::WholeField,
                        TGridFindOptions::TDirection::All, false}));
    const QModelIndex hit = g.TmpGrid()->currentIndex();
    QCOMPARE(hit.data().toString(), QStringLiteral("Dora"));
    QVERIFY(!g.GroupModel()->IsCollapsed(hit.row() - 1));
    QVERIFY(g.GroupModel()->IsCollapsed(0));
  }

  void gutterNumbersCarryLeadingZeros() {
    TTextEditorFrame f;
    f.resize(500, 300);
    QStringList lines;
    for (int i = 0; i < 12; ++i) lines << QStringLiteral("line %1").arg(i + 1);
    f.SetText(lines.join(QLatin1Char('\n')));
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QsciScintilla* e = f.Editor();
    QTRY_COMPARE(f.GutterText(0), QStringLiteral("0001"));
    QCOMPARE(f.GutterText(11), QStringLiteral("0012"));
    // A longer text widens the numbers; only the lines on screen carry text.
    lines.clear();
    for (int i = 0; i < 12345; ++i) lines << QStringLiteral("x");
    f.SetText(lines.join(QLatin1Char('\n')));
    QTRY_COMPARE(f.GutterText(0), QStringLiteral("00001"));
    QVERIFY(f.GutterText(5000).isEmpty());
    e->setFirstVisibleLine(12340);
    QTRY_COMPARE(f.GutterText(12344), QStringLiteral("12345"));
    QCOMPARE(f.GutterText(12340), QStringLiteral("12341"));
    // Lines put in at the top renumber what is below them on screen.
    e->setFirstVisibleLine(0);
    e->setCursorPosition(0, 0);
    e->insert(QStringLiteral("a\nb\nc\n"));
    QTRY_COMPARE(f.GutterText(3), QStringLiteral("00004"));
    QCOMPARE(f.GutterText(0), QStringLiteral("00001"));
    QCOMPARE(f.GutterText(5), QStringLiteral("00006"));
    // Back to a short text: four digits again.
    f.SetText(QStringLiteral("one\ntwo"));
    QTRY_COMPARE(f.GutterText(1), QStringLiteral("0002"));
    QCOMPARE(e->marginType(0), QsciScintilla::TextMarginRightJustified);
  }

  void previewStopsItsWorkerAndKeepsWhatWasMade() {
    std::atomic<int> allowed{0};
    const TPageMaker slow = [&allowed](TPageJob& Job, const TPageGeometry& G) {
      Job.Total = 50;
      for (int pg = 0; pg < 50; ++pg) {
        while (allowed.load() <= pg && !Job.Cancel)
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (Job.Cancel) return;
        QPicture page;
        QPainter p(&page);
        p.drawRect(QRectF(QPointF(0, 0), G.Paper / 2));
        p.end();
        Job.Add(std::move(page));
      }
    };
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    ApplyPageLayout(*printer, GridPageLayout());
    TPreviewFrm p(std::move(printer), QStringLiteral("Fields"), TPreviewFrm::TKind::Grid);
    p.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p));
    p.SetPageMaker(slow, {});
    QVERIFY(p.Printing());
    QVERIFY(p.StopButton()->isEnabled() && !p.CloseButton()->isEnabled());
    allowed = 3;
    QTRY_COMPARE(p.PagesMade(), 3);
    QTRY_COMPARE(p.PageCount(), 3);  // shown while the rest is made
    p.GoToPage(3);
    QCOMPARE(p.StatusLabel()->text(), QStringLiteral("Page 3 of 3"));
    p.GoToPage(1);
    // Esc stops the pages rather than closing; what was made is shown.
    QTest::keyClick(&p, Qt::Key_Escape);
    QTRY_VERIFY(!p.Printing());
    QVERIFY(p.isVisible());
    QCOMPARE(p.PagesMade(), 3);
    QCOMPARE(p.PagesTotal(), 50);
    QCOMPARE(p.PageCount(), 3);
    QCOMPARE(p.StatusLabel()->text(), QStringLiteral("Page 1 of 3"));
    QVERIFY(!p.StopButton()->isEnabled() && p.CloseButton()->isEnabled());
    // Closing while pages are made stops them, then closes.
    allowed = 1;
    p.SetPageMaker(slow, {});
    QTRY_COMPARE(p.PagesMade(), 1);
    p.close();
    QTRY_VERIFY(!p.isVisible());
    QVERIFY(!p.Printing());
  }

  // Closing the preview while its worker paints never waits for it: the
  // window goes (or, closed by the user, stays until the job has stopped)
  // and the worker ends on its own with the job, the printer and the table
  // it holds. The worker here holds on until the test lets it go, whether
  // told to stop or not.
  void previewClosedWhileItsWorkerRunsGoesWithoutWaiting() {
    struct TGate {
      std::atomic<bool> Open{false}, Ended{false};
      void Wait() {
        for (int i = 0; i < 20000 && !Open; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
    const auto page = [](const TPageGeometry& G) {
      QPicture pic;
      QPainter p(&pic);
      p.drawRect(QRectF(QPointF(0, 0), G.Paper / 2));
      p.end();
      return pic;
    };
    const auto maker = [page](std::shared_ptr<TGate> Gate) {
      return [Gate, page](TPageJob& Job, const TPageGeometry& G) {
        Job.Total = 2;
        Job.Add(page(G));
        Gate->Wait();
        Job.Add(page(G));
        Gate->Ended = true;
      };
    };
    const auto preview = [] {
      auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
      ApplyPageLayout(*printer, GridPageLayout());
      return std::make_unique<TPreviewFrm>(std::move(printer), QStringLiteral("Fields"),
                                           TPreviewFrm::TKind::Grid);
    };

    // Closed by the user: Stop, then the window closes once the job ends.
    auto gate = std::make_shared<TGate>();
    auto p = preview();
    p->show();
    p->SetPageMaker(maker(gate), {});
    QTRY_COMPARE(p->PagesMade(), 1);
    p->close();
    QVERIFY(p->isVisible() && p->Printing() && !gate->Ended);
    gate->Open = true;
    QTRY_VERIFY(!p->isVisible());
    QVERIFY(gate->Ended);

    // Destroyed while the pages are made.
    gate = std::make_shared<TGate>();
    p = preview();
    p->SetPageMaker(maker(gate), {});
    QTRY_COMPARE(p->PagesMade(), 1);
    p.reset();
    QVERIFY(!gate->Ended);
    gate->Open = true;
    QTRY_VERIFY(gate->Ended);

    // Destroyed while it prints: the worker prints on the window's printer.
    QTemporaryDir dir;
    gate = std::make_shared<TGate>();
    p = preview();
    p->Printer().setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = dir.filePath(QStringLiteral("late.pdf"));
    p->Printer().setOutputFileName(pdf);
    p->SetPageMaker([](TPageJob&, const TPageGeometry&) {},
                    [gate](QPrinter& P, const std::atomic<bool>&) {
                      gate->Wait();
                      QPainter painter(&P);
                      painter.drawText(QPointF(100, 100), QStringLiteral("late page"));
                      painter.end();
                      gate->Ended = true;
                    });
    QTRY_VERIFY(!p->Printing());
    p->PrintDirect();
    QVERIFY(p->Printing());
    p.reset();
    QVERIFY(!gate->Ended);
    gate->Open = true;
    QTRY_VERIFY(gate->Ended);
    // The printer, freed by the worker, has finished its file.
    QTRY_VERIFY(QFileInfo(pdf).size() > 0);
  }

  void previewPagesFromTheWorkerPrintLikeTheGrid() {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
      QSKIP("pdftotext (poppler-utils) is needed");
    TGridTable t;
    t.Names = {"No", "Name"};
    for (int i = 1; i <= 300; ++i)
      t.Rows.push_back(
          {TGridCell::Num(i, std::to_string(i)), TGridCell::Str("row " + std::to_string(i))});
    QTemporaryDir dir;
    QPrinter direct(QPrinter::HighResolution);
    ApplyPageLayout(direct, GridPageLayout());
    direct.setOutputFormat(QPrinter::PdfFormat);
    direct.setOutputFileName(dir.filePath(QStringLiteral("direct.pdf")));
    const int pages = RenderGrid(direct, t, QStringLiteral("Fields"));
    QVERIFY(pages >= 3);

    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    ApplyPageLayout(*printer, GridPageLayout());
    TPreviewFrm p(std::move(printer), QStringLiteral("Fields"), TPreviewFrm::TKind::Grid);
    StartGridPreview(p, t, QStringLiteral("Fields"));
    QTRY_VERIFY_WITH_TIMEOUT(!p.Printing(), 60000);
    QCOMPARE(p.PagesMade(), pages);
    QCOMPARE(p.PageCount(), pages);
    p.SetScale(QStringLiteral("200%"));
    QCOMPARE(p.ZoomFactor(), 2.0);
    // The pictures replayed on a printer give the same texts.
    QPrinter out(QPrinter::HighResolution);
    ApplyPageLayout(out, GridPageLayout());
    out.setOutputFormat(QPrinter::PdfFormat);
    const QString replayed = dir.filePath(QStringLiteral("replayed.pdf"));
    out.setOutputFileName(replayed);
    p.ReplayPages(out);
    const QString text = PdfText(replayed);
    for (int pg = 1; pg <= pages; ++pg)
      QVERIFY(text.contains(QStringLiteral("Page: %1 of %2").arg(pg).arg(pages)));
    QCOMPARE(text.count(QStringLiteral("Name")), pages);
    for (const char* s : {"row 150", "row 300", "Printed by", "Fields"})
      QVERIFY2(text.contains(QString::fromLatin1(s)), s);

    // Print from the preview prints on a worker: the whole grid, on the
    // window's printer.
    const QString printed = dir.filePath(QStringLiteral("printed.pdf"));
    p.Printer().setOutputFormat(QPrinter::PdfFormat);
    p.Printer().setOutputFileName(printed);
    p.PrintDirect();
    QVERIFY(p.Printing());
    QCOMPARE(p.StatusLabel()->text(), QStringLiteral("Printing..."));
    QTRY_VERIFY_WITH_TIMEOUT(!p.Printing(), 60000);
    QVERIFY(p.CloseButton()->isEnabled());
    QVERIFY(PdfText(printed).contains(QStringLiteral("Page: %1 of %1").arg(pages)));
    QCOMPARE(p.PageCount(), pages);
    const QString again = dir.filePath(QStringLiteral("again.pdf"));
    p.Printer().setOutputFileName(again);
    p.PrintDirect(true);
    QTRY_VERIFY_WITH_TIMEOUT(!p.Printing(), 60000);
    QVERIFY(PdfText(again).contains(QStringLiteral("Page: %1 of %1").arg(pages)));

    // The text preview names the printer on its Print button.
    TPreviewFrm tp(MakeTextPrinter(QStringLiteral("XML")), QStringLiteral("XML"),
                   TPreviewFrm::TKind::Text);
    tp.SetPrintHint(QStringLiteral("Office Laser"));
    QCOMPARE(tp.PrintButton()->toolTip(), QStringLiteral("Print (Office Laser)"));
    QCOMPARE(tp.PrintButton()->statusTip(), QStringLiteral("Print the document on Office Laser"));
    tp.SetPrintHint({});
    QCOMPARE(tp.PrintButton()->toolTip(), QStringLiteral("Print"));
  }
};

QTEST_MAIN(TGridFrameTest)
#include "tst_GridFrame.moc"
