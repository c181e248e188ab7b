// The metadata dialog and what it stands on: F5 and its pages, the LOAD
// statement on the clipboard, the spreadsheet bridge's temporary workbooks,
// prints of the XML page and the field list read back from PDF, the grid
// frame's sorting, search and column fitting, and the preview window.
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <Qsci/qsciscintilla.h>

#include <functional>

#include "DMToolsUn.h"
#include "FieldPropDlgUn.h"
#include "GridFrameUn.h"
#include "LoadStatementFrmUn.h"
#include "MetadataUn.h"
#include "PreviewFrm.h"
#include "PrintTools.h"
#include "QVDLib.h"
#include "QvFrameUn.h"
#include "ShellTestSupport.h"
#include "TextEditorFrameUn.h"
#include "TextSearchDlg.h"
#include "keltools.h"

using namespace vyro;

static vyro::test::TIsolatedSettings gSettings;

namespace {

const char* const kMedium = "qvd/qvd4js_medium_Customers.qvd";  // 18484 x 13

// Runs Inspect on the next modal dialog once it is up, then closes it;
// Open is what opens it (and waits for it to close).
template <class Dialog>
void WithModal(const std::function<void()>& Open, const std::function<void(Dialog&)>& Inspect) {
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (!d) {
      QTimer::singleShot(20, [&] {
        if (auto* again = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
          seen = true;
          Inspect(*again);
          again->reject();
        }
      });
      return;
    }
    seen = true;
    Inspect(*d);
    d->reject();
  });
  Open();
  QVERIFY2(seen, "the dialog did not open");
}

QString PdfText(const QString& Pdf) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), Pdf, QStringLiteral("-")});
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

int PdfPages(const QString& Pdf) {
  QProcess p;
  p.start(QStringLiteral("pdfinfo"), {Pdf});
  p.waitForFinished(60000);
  const QString info = QString::fromUtf8(p.readAllStandardOutput());
  const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString PdfPath(const QString& Name) { return QDir(gSettings.Path()).filePath(Name); }

std::unique_ptr<QPrinter> PdfPrinter(const QString& Path, bool Landscape) {
  auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
  p->setOutputFormat(QPrinter::PdfFormat);
  p->setOutputFileName(Path);
  p->setPageSize(QPageSize(QPageSize::A4));
  p->setPageOrientation(Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  return p;
}

TGridTable Numbers(int Rows) {
  TGridTable t;
  t.Names = {"No", "Name"};
  for (int i = 0; i < Rows; ++i)
    t.Rows.push_back({TGridCell::Num(i + 1, std::to_string(i + 1)),
                      TGridCell::Str("row " + std::to_string(i + 1))});
  return t;
}

// Two rows of a date field whose records hold the readers' own texts
// ("2023-05-01 00:00:00.000") and of an interval held as plain numbers
// ("0.0625", "1.5"): neither text is what its field's format shows.
QString WriteFormatsFixture(const QString& Path) {
  TQvdFile w;
  w.SetFileName(Path.toStdString());
  w.TableName = "Formats";
  w.SetNumberOfFields(2);
  w.Fields[0].FieldName = "Day";
  w.Fields[0].FTypeName = "DATE";
  w.Fields[0].Fmt = "M/D/YYYY";
  w.Fields[0].IsDate = true;
  w.Fields[1].FieldName = "Span";
  w.Fields[1].FTypeName = "INTERVAL";
  w.Fields[1].Fmt = "h:mm:ss";
  w.Fields[1].ValFieldType = TKelFieldType::kftFloat;
  w.StartWriting();
  w.AssignFieldValueDual(0, "2023-05-01 00:00:00.000", 45047);
  w.AssignFieldValueString(1, "0.0625");
  w.WriteRecord();
  w.AssignFieldValueDual(0, "2023-05-02 00:00:00.000", 45048);
  w.AssignFieldValueString(1, "1.5");
  w.WriteRecord();
  w.NoOfRecords = 2;
  w.FinishWriting();
  return Path;
}

}  // namespace

class TMetadataTest : public QObject {
  Q_OBJECT
  TdmTools* FTools = nullptr;
  QStringList FErrors;
  QStringList FOpened;
  bool FOpens = true;

 private slots:
  void initTestCase() {
    FTools = new TdmTools(this);
    SetFormatSettings(EnglishFormatSettings());
    SetErrorHandler([this](QWidget*, const QString& m) { FErrors << m; });
    SetQuestionHandler([this](QWidget*, const QString& m, QMessageBox::StandardButtons) {
      FErrors << m;
      return QMessageBox::No;
    });
    SetDesktopOpener([this](const QString& f) {
      FOpened << f;
      return FOpens;
    });
  }
  void init() {
    FErrors.clear();
    FOpened.clear();
    FOpens = true;
  }

  void f5ShowsTheFileWithItsTotalAndThreePages() {
    VYRO_QSKIP_NO_TESTDATA();
    TQvFrame f;
    f.LoadData(vyro::test::Sample(QString::fromLatin1(kMedium)));
    vyro::test::WaitForWork(f);
    QString total, firstField, xmlStart, profileBefore, profileFiltered;
    int pages = 0, fieldRows = 0, fileRows = 0;
    bool tabsShown = false;
    WithModal<TMetadataDlgFrm>([&] { QTest::keyClick(f.Grid(), Qt::Key_F5); },
                               [&](TMetadataDlgFrm& d) {
                                 QTRY_VERIFY_WITH_TIMEOUT(d.FieldsDone(), 30000);
                                 total = d.TotalLabel()->text();
                                 pages = d.Pages()->count();
                                 tabsShown = d.Pages()->tabBar()->isVisible();
                                 auto* m = d.FieldsFrame()->Proxy();
                                 fieldRows = m->rowCount();
                                 firstField = m->index(0, 1).data().toString();
                                 fileRows = d.FileFrame()->Proxy()->rowCount();
                                 xmlStart = d.XmlFrame()->Text().left(5);
                                 // The profile names the current field, and
                                 // no field the filter row has hidden.
                                 auto* title =
                                     d.findChild<QLabel*>(QStringLiteral("TopValuesTitle"));
                                 profileBefore = title->text();
                                 QTest::keyClicks(d.FieldsFrame()->FilterHeader()->FilterEdit(1),
                                                  QStringLiteral("Gender"));
                                 profileFiltered = title->text();
                               });
    QCOMPARE(total, QStringLiteral("Total rows:  18,484"));
    QCOMPARE(pages, 3);
    QVERIFY(tabsShown);
    QCOMPARE(fieldRows, 13);
    QCOMPARE(firstField, QStringLiteral("CustomerKey"));
    QVERIFY(fileRows > 3);
    QCOMPARE(xmlStart, QStringLiteral("<?xml"));
    QVERIFY2(profileBefore.startsWith(QStringLiteral("CustomerKey:")), qPrintable(profileBefore));
    QVERIFY2(!profileFiltered.contains(QStringLiteral("CustomerKey")), qPrintable(profileFiltered));
  }

  // Closed before its counts are in, the dialog goes at once: the counting
  // is the document's job, which keeps the document busy (its fields
  // unchanged) until the worker has let go, and whose ending finds the
  // dialog gone. The view then takes commands again.
  void closedBeforeItsCountsTheDialogGoesAndTheDocumentWaits() {
    VYRO_QSKIP_NO_TESTDATA();
    TQvFrame f;
    f.SetInlineLimit(0);
    f.LoadData(vyro::test::Sample(QString::fromLatin1(kMedium)));
    vyro::test::WaitForWork(f);
    bool counting = false, busy = false;
    WithModal<TMetadataDlgFrm>([&] { QTest::keyClick(f.Grid(), Qt::Key_F5); },
                               [&](TMetadataDlgFrm& d) {
                                 counting = !d.FieldsDone();
                                 busy = f.Busy();
                               });
    // Busy exactly while the counts have not ended.
    QCOMPARE(busy, counting);
    vyro::test::WaitForWork(f);
    QVERIFY(!f.Busy());
    QVERIFY(f.Action(QStringLiteral("Sort"))->isEnabled());
  }

  void modifiedDocumentShowsOnlyTheFieldList() {
    // A new document holds nothing read from a file; the command is ignored
    // while a load runs.
    TQvFrame f;
    int pages = 0;
    bool tabsShown = true;
    QString total, statement;
    WithModal<TMetadataDlgFrm>([&] { f.Action(QStringLiteral("Metadata"))->trigger(); },
                               [&](TMetadataDlgFrm& d) {
                                 QTRY_VERIFY_WITH_TIMEOUT(d.FieldsDone(), 30000);
                                 pages = d.Pages()->count();
                                 tabsShown = d.Pages()->tabBar()->isVisibleTo(&d);
                                 total = d.TotalLabel()->text();
                                 statement = QString::fromStdString(d.LoadStatement);
                               });
    QCOMPARE(pages, 1);
    QVERIFY(!tabsShown);
    QCOMPARE(total, QStringLiteral("Total rows:  9"));
    QVERIFY(statement.endsWith(QStringLiteral("From \r\n[]\r\n(QVD);\r\n")));
  }

  void copyToClipboardPutsTheStatementThere() {
    QApplication::clipboard()->setText(QStringLiteral("before"));
    TMetadataDlgFrm d;
    d.LoadStatement = "[T]:\r\nLOAD \r\n[A],\r\n[B]\r\nFrom \r\n[C:\\d\\t.qvd]\r\n(QVD);\r\n";
    // Cancel leaves the clipboard alone.
    WithModal<TLoadStatementFrm>([&] { d.GenerateActn(); }, [](TLoadStatementFrm&) {});
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));

    QString message;
    bool editorHasIt = false;
    QTimer::singleShot(0, [&] {
      auto* s = qobject_cast<TLoadStatementFrm*>(QApplication::activeModalWidget());
      if (!s) return;
      editorHasIt = s->se()->Text().contains(QStringLiteral("[A],"));
      // An edit in the statement dialog is what goes to the clipboard.
      s->se()->Editor()->append(QStringLiteral("Store T into t2.qvd;"));
      QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          message = box->text();
          box->accept();
        }
      });
      s->OKBtn()->click();
    });
    d.GenerateActn();
    QVERIFY(editorHasIt);
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("[T]:\r\nLOAD \r\n[A],\r\n[B]\r\nFrom \r\n[C:\\d\\t.qvd]\r\n(QVD);\r\n"
                            "Store T into t2.qvd;\r\n"));
    QCOMPARE(message, QStringLiteral("The \"LOAD Statement\" is in the clipboard now\nSince it "
                                     "was very difficult and complex task,\nit is time to have "
                                     "a cup of tea"));
  }

  void excelButtonWritesTheNextFreeTemporaryWorkbook() {
    QTemporaryDir tmp;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.path().toUtf8());
    TQvFrame f;
    f.Action(QStringLiteral("Excel"))->trigger();
    vyro::test::WaitForWork(f);
    const QString one = QDir(tmp.path()).filePath(QStringLiteral("Tmp1.xlsx"));
    const QString two = QDir(tmp.path()).filePath(QStringLiteral("Tmp2.xlsx"));
    QVERIFY(QFileInfo::exists(one));
    QCOMPARE(FOpened, QStringList{one});
    // With nothing to open it, the user learns where the file is.
    FOpens = false;
    f.Action(QStringLiteral("Excel"))->trigger();
    vyro::test::WaitForWork(f);
    QVERIFY(QFileInfo::exists(one));
    QVERIFY(QFileInfo::exists(two));
    QCOMPARE(FOpened, (QStringList{one, two}));
    QCOMPARE(FErrors.size(), 1);
    QVERIFY2(FErrors[0].contains(two), qPrintable(FErrors[0]));
    // The frame's own button: the grid's rows, the same way.
    TGridFrame g;
    g.SetTable(Numbers(3));
    const QString three = ExportGridXLSX(&g, g.DisplayedTable());
    QCOMPARE(three, QDir(tmp.path()).filePath(QStringLiteral("Tmp3.xlsx")));
    QVERIFY(QFileInfo::exists(three));
    qputenv("TMPDIR", oldTmp);
  }

  void printsToPdfCarryTheHeaderAndFooter() {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
      QSKIP("pdftotext (poppler-utils) is needed");
    const QString login = QString::fromStdString(LoginName());
    // The XML page: 150 lines take three portrait pages.
    TTextEditorFrame xml;
    xml.SetXmlLexer();
    QString text = QStringLiteral("<?xml version=\"1.0\"?>\n<QvdTableHeader>\n");
    for (int i = 0; i < 148; ++i) text += QStringLiteral("  <Line>%1</Line>\n").arg(i);
    xml.SetText(text);
    const QString xmlPdf = PdfPath(QStringLiteral("xml.pdf"));
    auto p1 = PdfPrinter(xmlPdf, false);
    const int textPages = RenderText(*p1, *xml.Editor(), QStringLiteral("XML"));
    p1.reset();
    QCOMPARE(PdfPages(xmlPdf), textPages);
    QVERIFY2(textPages >= 2, qPrintable(QString::number(textPages)));
    const QString t1 = PdfText(xmlPdf);
    for (int pg = 1; pg <= textPages; ++pg) {
      QVERIFY(t1.contains(QStringLiteral("Page: %1 of %2").arg(pg).arg(textPages)));
      QVERIFY(t1.contains(QStringLiteral("%1/%2").arg(pg).arg(textPages)));
    }
    QVERIFY(t1.contains(QStringLiteral("Printed by ") + login));
    QVERIFY(t1.contains(QStringLiteral("Print Date: ")));
    QVERIFY(t1.contains(QStringLiteral("<Line>147</Line>")));
    QVERIFY(!t1.contains(QStringLiteral("$PAGENUM$")));

    // The field list: landscape; 100 rows need more than one page and each
    // page repeats the titles.
    const QString gridPdf = PdfPath(QStringLiteral("grid.pdf"));
    auto p2 = PdfPrinter(gridPdf, true);
    TGridTable fields = FieldListTable({});
    for (int i = 0; i < 100; ++i) {
      TFieldStatistics r;
      r.No = i + 1;
      r.Field = "Field" + std::to_string(i + 1);
      r.NumberOfValues = 1000 + i;
      fields.Rows.push_back(FieldListTable({r}).Rows[0]);
    }
    const int gridPages = RenderGrid(*p2, fields, QStringLiteral("Fields"));
    p2.reset();
    QCOMPARE(PdfPages(gridPdf), gridPages);
    QVERIFY2(gridPages >= 2, qPrintable(QString::number(gridPages)));
    const QString t2 = PdfText(gridPdf);
    QVERIFY2(t2.count(QStringLiteral("Unique Values")) == gridPages, qPrintable(t2));
    QVERIFY(t2.contains(QStringLiteral("Field100")));
    QVERIFY(t2.contains(QStringLiteral("1,099")));
    QVERIFY(t2.contains(QStringLiteral("Page: %1 of %1").arg(gridPages)));
    QVERIFY(t2.contains(QStringLiteral("Fields")));
    QVERIFY(t2.contains(QStringLiteral("Printed by ") + login));
  }

  // The status bar's description of the current cell and the printed field
  // list (its Min and Max) show a number as the grid does: in its field's
  // format, or with the option off as the file's records give it.
  void numbersOnTheStatusBarAndPrintedPagesFollowTheOption() {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
      QSKIP("pdftotext (poppler-utils) is needed");
    TQvFrame f;
    f.LoadData(WriteFormatsFixture(PdfPath(QStringLiteral("formats.qvd"))));
    vyro::test::WaitForWork(f);
    QVERIFY2(FErrors.isEmpty(), qPrintable(FErrors.join('\n')));
    f.Grid()->setCurrentIndex(f.Model()->index(1, 0));
    const struct {
      bool inFormat;
      QString day, dayMin, spanMax, notShown;
    } cases[] = {
        {true, "5/2/2023", "5/1/2023", "36:00:00", "00:00:00.000"},
        {false, "2023-05-02 00:00:00.000", "2023-05-01 00:00:00.000", "1.5", "5/1/2023"},
    };
    for (const auto& c : cases) {
      const QString what = c.inFormat ? QStringLiteral("on: ") : QStringLiteral("off: ");
      TVyroOptions o = f.Options();
      o.NumbersInFieldFormat = c.inFormat;
      f.SetOptions(o);
      // The option turned while a cell is current shows it anew.
      const QString status = f.Panel(7)->text();
      QVERIFY2(status.contains(c.day) && !status.contains(c.notShown), qPrintable(what + status));

      TGridTable fields;
      WithModal<TMetadataDlgFrm>([&] { f.Action(QStringLiteral("Metadata"))->trigger(); },
                                 [&](TMetadataDlgFrm& d) {
                                   QTRY_VERIFY_WITH_TIMEOUT(d.FieldsDone(), 30000);
                                   fields = d.FieldsFrame()->DisplayedTable();
                                 });
      const QString pdf =
          PdfPath(c.inFormat ? QStringLiteral("on.pdf") : QStringLiteral("off.pdf"));
      auto printer = PdfPrinter(pdf, true);
      QVERIFY(RenderGrid(*printer, fields, QStringLiteral("Fields")) == 1);
      printer.reset();
      const QString page = PdfText(pdf);
      QVERIFY2(page.contains(c.dayMin) && page.contains(c.spanMax) && !page.contains(c.notShown),
               qPrintable(what + page));
    }
  }

  void gridFrameSortsSearchesAndFits() {
    TGridFrame g;
    g.resize(600, 400);
    TGridTable t = Numbers(12);
    t.Rows[4][1] = TGridCell::Str("Beta");
    t.Rows[7][1] = TGridCell::Str("alpha");
    g.SetTable(t);
    QTableView* v = g.TmpGrid();
    // Numbers sort as numbers: 9 before 10.
    v->sortByColumn(0, Qt::AscendingOrder);
    QCOMPARE(g.Proxy()->index(8, 0).data().toString(), QStringLiteral("9"));
    QCOMPARE(g.Proxy()->index(9, 0).data().toString(), QStringLiteral("10"));
    v->sortByColumn(0, Qt::DescendingOrder);
    QCOMPARE(g.Proxy()->index(0, 0).data().toString(), QStringLiteral("12"));
    // Texts case-sensitively: "Beta" before "alpha".
    v->sortByColumn(1, Qt::AscendingOrder);
    QCOMPARE(g.Proxy()->index(0, 1).data().toString(), QStringLiteral("Beta"));
    QCOMPARE(g.Proxy()->index(1, 1).data().toString(), QStringLiteral("alpha"));
    // The search panel keeps the rows that hold the text while it is typed;
    // the export takes what is shown, in its order.
    QTest::keyClicks(g.SearchEdit(), QStringLiteral("ALP"));
    QCOMPARE(g.Proxy()->rowCount(), 1);
    QCOMPARE(g.DisplayedTable().Rows.size(), std::size_t{1});
    g.actIncSearch->setChecked(false);
    QCOMPARE(g.Proxy()->rowCount(), 12);
    QVERIFY(g.SearchPanel()->isHidden());
    // A very long text gets half the grid's width.
    t.Rows[0][1] = TGridCell::Str(std::string(2000, 'x'));
    g.SetTable(t);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    OptimizeGrid(v);
    QCOMPARE(v->columnWidth(1), v->viewport()->width() / 2);
    QVERIFY(v->columnWidth(0) < v->viewport()->width() / 2);
  }

  void textSearchRepeatsAndCollapsesWhenNothingIsLeft() {
    TTextEditorFrame f;
    f.SetText(QStringLiteral("alpha beta ALPHA\nGamma alpha"));
    TTextSearchState& s = TextSearchState();
    s = TTextSearchState();
    s.SearchText = QStringLiteral("alpha");
    QsciScintilla* e = f.Editor();
    e->setCursorPosition(0, 0);
    auto selection = [e] {
      int l1, i1, l2, i2;
      e->getSelection(&l1, &i1, &l2, &i2);
      return QStringLiteral("%1:%2-%3:%4").arg(l1).arg(i1).arg(l2).arg(i2);
    };
    QVERIFY(f.FindText(false));
    QCOMPARE(selection(), QStringLiteral("0:0-0:5"));
    QVERIFY(f.RepeatSearch());
    QCOMPARE(selection(), QStringLiteral("0:11-0:16"));  // case ignored
    QVERIFY(f.RepeatSearch());
    QCOMPARE(selection(), QStringLiteral("1:6-1:11"));
    // Nothing further: the selection collapses to its end.
    QVERIFY(!f.RepeatSearch());
    QVERIFY(!e->hasSelectedText());
    int line, index;
    e->getCursorPosition(&line, &index);
    QCOMPARE(QPoint(line, index), QPoint(1, 11));
    // Find Previous goes back; with case on, "ALPHA" no longer matches.
    s.CaseSensitive = true;
    QVERIFY(f.RepeatSearch(true));
    QCOMPARE(selection(), QStringLiteral("1:6-1:11"));
    QVERIFY(f.RepeatSearch(true));
    QCOMPARE(selection(), QStringLiteral("0:0-0:5"));
    s = TTextSearchState();
  }

  void previewWindowIsCaptionedAndPaged() {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    ApplyPageLayout(*printer, GridPageLayout());
    TPreviewFrm p(std::move(printer), QStringLiteral("Fields"), TPreviewFrm::TKind::Grid);
    const TGridTable t = Numbers(200);
    p.SetPaint([&](QPrinter& P) { RenderGrid(P, t, QStringLiteral("Fields")); });
    QCOMPARE(p.windowTitle(), QStringLiteral("Preview - Fields"));
    QCOMPARE(p.Printer().pageLayout().orientation(), QPageLayout::Landscape);
    QVERIFY(p.PreviewWidget()->pageCount() > 1);
    QCOMPARE(p.StatusLabel()->text(),
             QStringLiteral("Page 1 of %1").arg(p.PreviewWidget()->pageCount()));
    p.SetScale(QStringLiteral("200%"));
    QCOMPARE(p.PreviewWidget()->zoomFactor(), 2.0);
    QCOMPARE(p.findChild<QMenu*>(QStringLiteral("ScaleMenu"))->actions().size(), 10);

    // The text preview zooms by clicks: from the whole page to 100%, then
    // doubling to at most 400%; halving to at least 25%.
    TTextEditorFrame text;
    text.SetText(QStringLiteral("one\ntwo\n"));
    TPreviewFrm tp(MakeTextPrinter(QStringLiteral("XML")), QStringLiteral("XML"),
                   TPreviewFrm::TKind::Text);
    tp.SetPaint([&](QPrinter& P) { RenderText(P, *text.Editor(), QStringLiteral("XML")); });
    QCOMPARE(tp.StatusLabel()->text(), QStringLiteral(" Page: 1"));
    const struct {
      bool left;
      const char* scale;
    } clicks[] = {{true, "100%"},  {true, "200%"}, {true, "400%"}, {true, "400%"}, {false, "200%"},
                  {false, "100%"}, {false, "50%"}, {false, "25%"}, {false, "25%"}};
    for (const auto& c : clicks) {
      tp.ClickZoom(c.left);
      QCOMPARE(tp.Scale(), QString::fromLatin1(c.scale));
    }
  }

  // Help and "Vyro on the Web..." open the user guide shipped with the
  // program, no browser or network needed; when no program opens it the
  // user is told where it is, as for an exported workbook.
  // The field dialog's "Vyro on the Web..." opens the same guide as the table's.
  void fieldMetadataOpensTheShippedGuide() {
    TQvFrame f;
    f.Grid()->setCurrentIndex(f.Model()->index(0, 0));
    QTimer::singleShot(0, this, [] {
      auto* dlg = qobject_cast<TFieldPropDlgFrm*>(QApplication::activeModalWidget());
      if (!dlg) return;
      dlg->ProductBtn->click();
      dlg->accept();
    });
    QTimer guard;
    connect(&guard, &QTimer::timeout, this, [] {
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    guard.start(5000);
    f.FieldMetadataActn();
    QCOMPARE(FOpened.size(), 1);
    QVERIFY2(FOpened.first().endsWith(QStringLiteral("/guide/index.html")),
             qPrintable(FOpened.first()));
  }

  void helpOpensTheShippedGuideOrSaysWhereItIs_data() {
    QTest::addColumn<bool>("fromMetadata");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Help, opened") << false << true;
    QTest::newRow("Help, nothing opens it") << false << false;
    QTest::newRow("Vyro on the Web, nothing opens it") << true << false;
  }
  void helpOpensTheShippedGuideOrSaysWhereItIs() {
    QFETCH(bool, fromMetadata);
    QFETCH(bool, opens);
    FOpens = opens;
    if (fromMetadata) {
      TMetadataDlgFrm d;
      d.findChild<QPushButton*>(QStringLiteral("ProductBtn"))->click();
    } else {
      TQvFrame f;
      f.Action(QStringLiteral("Help"))->trigger();
    }
    QCOMPARE(FOpened.size(), 1);
    const QString guide = FOpened.first();
    QVERIFY2(guide.endsWith(QStringLiteral("/guide/index.html")), qPrintable(guide));
    QVERIFY2(QFileInfo::exists(guide), qPrintable(guide));
    QVERIFY(QFile(guide).open(QIODevice::ReadOnly));
    if (opens)
      QCOMPARE(FErrors, QStringList());
    else
      QCOMPARE(FErrors,
               QStringList{QStringLiteral("No program opened the user guide. It is here:\n") +
                           QDir::toNativeSeparators(guide)});
  }
};

QTEST_MAIN(TMetadataTest)
#include "tst_Metadata.moc"
