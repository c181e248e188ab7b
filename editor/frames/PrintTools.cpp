/*
 * Prints tables and editor text, exports tables, and hands files to the desktop. A table is
 * measured by LayOutGrid and drawn page by page by PaintGridPage, either on a printer (RenderGrid)
 * or into pictures for the preview (MakeGridPages), so both look the same. Text goes through
 * TTextPrinter, whose formatPage adds the standard lines; RenderText prints it to a scratch file
 * first to learn the page count those lines may show. Exports write the file and then pass it to
 * OpenWithDesktop, which reports a failure in a message.
 */
#include "PrintTools.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLocale>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPicture>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTime>
#include <QUrl>

#include <Qsci/qsciprinter.h>
#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <cmath>

#include "MessageBoxes.h"
#include "PreviewFrm.h"
#include "keltools.h"

namespace vyro {

namespace {

// One opener for the whole program, kept in a function-local static so that it exists at first
// use. OpenWithDesktop tests it and, when it is set, uses it in place of the desktop's own means.
TDesktopOpener& Opener() {
  static TDesktopOpener opener;
  return opener;
}

void ReportNotOpened(QWidget* Parent, const QString& File, const QString& Saying) {
  ShowError(
      Parent,
      (Saying.isEmpty() ? QStringLiteral("No program opened the file. It is saved as:") : Saying) +
          QLatin1Char('\n') + QDir::toNativeSeparators(File));
}

// Fonts sized in the page's pixels, so that pages painted into pictures
// (on a worker) keep their size when replayed on the printer.
QFont PixelFont(const QString& Family, double Points, double Dpi) {
  // 8 points at 600 dpi become 8 * 600 / 72 = 66.7, rounded to 67 pixels. The size never drops to
  // 0, which Qt does not accept.
  QFont f(Family);
  f.setPixelSize(std::max(1, qRound(Points * Dpi / 72.0)));
  return f;
}

// A line without a size of its own (0 or less) takes the layout's header and footer size.
QFont PrintFont(const TPageLayout& L, int Points, double Dpi) {
  return PixelFont(QString::fromStdString(L.HeaderFooterFont),
                   Points > 0 ? Points : L.HeaderFooterPoints, Dpi);
}

// The header lines in their band above the top margin, the footer lines in
// theirs below the bottom margin, each line as high as its largest font.
void DrawPrintLines(QPainter& P, const TPageLayout& L, const QSizeF& Page, double Mm,
                    const TPrintTokens& Tokens) {
  // Mm is the number of dots in a millimetre. With a top margin of 20 and a header of 10, the
  // header band runs from 10 to 20 mm and ends where the body begins; the footer band starts where
  // the body ends.
  const std::vector<TPrintLine> lines = StandardPrintLines(LoginName());
  const double left = L.MarginLeft * Mm, width = Page.width() - (L.MarginLeft + L.MarginRight) * Mm;
  const QRectF header(left, (L.MarginTop - L.Header) * Mm, width, L.Header * Mm);
  const QRectF footer(left, Page.height() - L.MarginBottom * Mm, width, L.Footer * Mm);
  // Pen and font are put back at the end, so the caller's painting is not affected.
  P.save();
  if (L.ShadedHeader) {
    P.fillRect(header, QColor(0xEE, 0xEE, 0xEE));
    P.setPen(QColor(0xA0, 0xA0, 0xA0));
    P.drawRect(header);
  }
  P.setPen(Qt::black);
  for (TPrintPlace place : {TPrintPlace::Header, TPrintPlace::Footer}) {
    const QRectF band = place == TPrintPlace::Header ? header : footer;
    double y = band.top() + L.HeaderFooterInnerMargin * Mm;
    for (int line = 1; line <= 2; ++line) {
      // The height is taken over the left, centred and right entries together, and they are
      // aligned at the bottom, so different font sizes end level. A line without entries keeps
      // height 0 and takes no room. Mm * 25.4 turns dots per millimetre back into dpi.
      double h = 0;
      for (const TPrintLine& l : lines)
        if (l.Place == place && l.Line == line)
          h = std::max(h, QFontMetricsF(PrintFont(L, l.Points, Mm * 25.4)).height());
      for (const TPrintLine& l : lines) {
        if (l.Place != place || l.Line != line) continue;
        const QFont f = PrintFont(L, l.Points, Mm * 25.4);
        P.setFont(f);
        const QRectF r(band.left() + L.HeaderFooterIndent * Mm, y,
                       band.width() - 2 * L.HeaderFooterIndent * Mm, h);
        const Qt::Alignment a = l.Align == TPrintAlign::Right    ? Qt::AlignRight
                                : l.Align == TPrintAlign::Center ? Qt::AlignHCenter
                                                                 : Qt::AlignLeft;
        P.drawText(r, a | Qt::AlignBottom,
                   QString::fromStdString(ExpandPrintTokens(l.Text, Tokens)));
      }
      y += h;
    }
  }
  P.restore();
}

QSizeF PageSize(const QPrinter& Printer) { return Printer.paperRect(QPrinter::DevicePixel).size(); }

// The editor's printer: the standard lines on each page and the body within
// the margins. A first pass to a scratch file counts the pages.
class TTextPrinter : public QsciPrinter {
 public:
  TTextPrinter(const TPageLayout& L, TPrintTokens Tokens) : FL(L), FTokens(std::move(Tokens)) {
    // Coordinates then start at the paper's corner, and formatPage applies the margins itself.
    setFullPage(true);
    setWrapMode(QsciScintilla::WrapWord);
  }
  // The printing engine calls this for each page, also with Drawing false when it only measures.
  // Area must be set in both cases, since the text is wrapped to it, but painting is allowed only
  // when Drawing is true.
  void formatPage(QPainter& Painter, bool Drawing, QRect& Area, int PageNr) override {
    // Counted before the return below, so pages that are measured without being drawn count too;
    // CountTextPages reads the result.
    FPages = std::max(FPages, PageNr);
    const double mm = Painter.device()->logicalDpiX() / 25.4;
    const QSizeF page(Painter.device()->width(), Painter.device()->height());
    Area = QRectF(FL.MarginLeft * mm, FL.MarginTop * mm,
                  page.width() - (FL.MarginLeft + FL.MarginRight) * mm,
                  page.height() - (FL.MarginTop + FL.MarginBottom) * mm)
               .toRect();
    if (!Drawing) return;
    FTokens.PageNum = PageNr;
    DrawPrintLines(Painter, FL, page, mm, FTokens);
  }
  int Pages() const { return FPages; }
  void SetTokens(TPrintTokens Tokens) { FTokens = std::move(Tokens); }

 private:
  TPageLayout FL;
  TPrintTokens FTokens;
  int FPages = 0;
};

// Printing shows line numbers whatever the editor shows: the printing
// engine prints only a line-number margin, not the editor's text margin.
struct TLineNumbersForPrint {
  // The editor is referred to and not owned, so it must outlive this object. The destructor
  // restores the margin on every way out, an exception included.
  QsciScintilla& E;
  QsciScintilla::MarginType OldType;
  int OldWidth;
  explicit TLineNumbersForPrint(QsciScintilla& Editor)
      : E(Editor), OldType(Editor.marginType(0)), OldWidth(Editor.marginWidth(0)) {
    E.setMarginType(0, QsciScintilla::NumberMargin);
    // Wide enough for five digits; this width is taken from the text's line on paper.
    E.setMarginWidth(0, QStringLiteral("00000"));
  }
  ~TLineNumbersForPrint() {
    E.setMarginType(0, OldType);
    E.setMarginWidth(0, OldWidth);
  }
};

// The pages the text takes on the printer's paper, by printing it to a
// scratch file.
int CountTextPages(const QPrinter& Printer, QsciScintilla& Editor, const QString& Title) {
  // Declared before the printer, so the printer is destroyed first and the folder is then removed
  // together with its scratch file.
  QTemporaryDir dir;
  TTextPrinter count(TextPageLayout(), PrintTokensNow(Title, 1));
  count.setOutputFormat(QPrinter::PdfFormat);
  count.setOutputFileName(dir.path() + QStringLiteral("/count.pdf"));
  // Paper and resolution must match the real printer's, or lines would wrap elsewhere and the
  // count would be wrong.
  count.setPageLayout(Printer.pageLayout());
  count.setResolution(Printer.resolution());
  count.printRange(&Editor);
  return std::max(1, count.Pages());
}

}  // namespace

// Date and time are read once for a run, so its pages agree even when printing passes midnight.
// The page number is left to the painting, which sets it for each page.
TPrintTokens PrintTokensNow(const QString& Title, int PageCount) {
  TPrintTokens t;
  t.PageCount = PageCount;
  t.Title = Title.toStdString();
  const QLocale loc;
  t.Date = loc.toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
  t.Time = loc.toString(QTime::currentTime(), QLocale::ShortFormat).toStdString();
  return t;
}

// Full page mode puts the origin at the paper's edge, as the margins in LayOutGrid expect.
void ApplyPageLayout(QPrinter& Printer, const TPageLayout& Layout) {
  Printer.setPageOrientation(Layout.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  Printer.setCopyCount(Layout.Copies);
  Printer.setFullPage(true);
}

// Widths and heights are worked out in the device's dots before Scale is applied; PaintGridPage
// scales when drawing. Stop may be null, and then the measuring runs to its end.
TGridPageLayout LayOutGrid(const TGridTable& T, double Resolution, const QSizeF& Page,
                           const std::atomic<bool>* Stop) {
  TGridPageLayout g;
  g.L = GridPageLayout();
  g.Mm = Resolution / 25.4;
  g.Page = Page;
  const TPageLayout& L = g.L;
  const double mm = g.Mm;
  g.Body = QRectF(L.MarginLeft * mm, L.MarginTop * mm,
                  Page.width() - (L.MarginLeft + L.MarginRight) * mm,
                  Page.height() - (L.MarginTop + L.MarginBottom) * mm);
  // The size is in pixels of the given resolution, so a page painted into a picture matches one
  // painted straight on the printer.
  g.Font = PixelFont(QStringLiteral("Tahoma"), 8, Resolution);
  g.Bold = g.Font;
  g.Bold.setBold(true);
  const QFontMetricsF fm(g.Font), fmb(g.Bold);
  g.Pad = 1.5 * mm;
  const std::size_t cols = T.Names.size();
  g.W.assign(cols, 0);
  // A column is as wide as its heading or widest cell, plus the padding and a millimetre, but at
  // most 40% of the body. Text that does not fit is shortened with an ellipsis in PaintGridPage.
  for (std::size_t c = 0; c < cols; ++c) {
    double& w = g.W[c];
    w = fmb.horizontalAdvance(QString::fromStdString(T.Names[c]));
    for (std::size_t r = 0; r < T.Rows.size(); ++r) {
      // Measuring a long table takes a while: a stop is heeded on the way.
      if (Stop && r % 1024 == 0 && *Stop) {
        // Zero pages is the sign of a stop, as a finished layout has at least one. The other
        // fields are then incomplete and must not be used for painting.
        g.Pages = 0;
        return g;
      }
      // A row may have fewer cells than there are headings; the missing ones add no width.
      if (c < T.Rows[r].size())
        w = std::max(w, fm.horizontalAdvance(QString::fromStdString(T.Rows[r][c].Text)));
    }
    // The slack covers the painter's whole-pixel metrics, which may round
    // a text wider than measured here.
    w = std::min(std::ceil(w + 2 * g.Pad + mm), g.Body.width() * 0.4);
  }
  // Three columns at the 40% limit make 1.2 times the body's width, which gives a scale of 0.83.
  g.Total = 0;
  for (double x : g.W) g.Total += x;
  // A table wider than the page is drawn smaller rather than cut.
  g.Scale = g.Total > g.Body.width() ? g.Body.width() / g.Total : 1.0;
  g.RowH = fm.height() + g.Pad;
  // The rows are counted in unscaled dots, less one for the heading. A body 1000 high at scale 0.8
  // with rows of 50 gives (1250 - 50) / 50 = 24 rows. The minimum of 1 keeps the division below
  // valid.
  g.PerPage = std::max<std::size_t>(
      1, static_cast<std::size_t>(std::floor((g.Body.height() / g.Scale - g.RowH) / g.RowH)));
  const std::size_t n = T.Rows.size();
  // Rounds up: 49 rows at 24 a page give (49 + 23) / 24 = 3 pages. An empty table still gets one
  // page, with the heading alone.
  g.Pages = static_cast<int>(std::max<std::size_t>(1, (n + g.PerPage - 1) / g.PerPage));
  return g;
}

void PaintGridPage(QPainter& P, const TGridPageLayout& G, const TGridTable& T, TPrintTokens& Tokens,
                   int Page) {
  // Page counts from 0, the printed number from 1.
  Tokens.PageNum = Page + 1;
  DrawPrintLines(P, G.L, G.Page, G.Mm, Tokens);
  // The header and footer lines are drawn before this at full size. The restore at the end keeps
  // the table's shift and scale from reaching the next page's lines.
  P.save();
  P.translate(G.Body.topLeft());
  P.scale(G.Scale, G.Scale);
  const std::size_t cols = T.Names.size();
  // cellText and cellRight are called with a column number, so the heading and the data rows share
  // this drawing. The fill goes first, as it would cover the frames and texts.
  auto drawRow = [&](const QFont& font, double y, auto cellText, auto cellRight,
                     const QColor& fill) {
    P.setFont(font);
    const QFontMetricsF fm(font);
    double x = 0;
    P.fillRect(QRectF(0, y, G.Total, G.RowH), fill);
    for (std::size_t c = 0; c < cols; ++c) {
      const QRectF r(x, y, G.W[c], G.RowH);
      P.setPen(QColor(0xB0, 0xB0, 0xB0));
      P.drawRect(r);
      P.setPen(Qt::black);
      const QRectF tr = r.adjusted(G.Pad, 0, -G.Pad, 0);
      const QString s = fm.elidedText(cellText(c), Qt::ElideRight, tr.width());
      P.drawText(tr, Qt::AlignVCenter | (cellRight(c) ? Qt::AlignRight : Qt::AlignLeft), s);
      x += G.W[c];
    }
  };
  // Repeated at the top of each page, which is why the data rows start one row height further
  // down.
  drawRow(
      G.Bold, 0, [&](std::size_t c) { return QString::fromStdString(T.Names[c]); },
      [](std::size_t) { return false; }, QColor(0xE4, 0xE4, 0xE4));
  const std::size_t n = T.Rows.size();
  // With 24 rows a page, page index 2 starts at row 48.
  const std::size_t first = static_cast<std::size_t>(Page) * G.PerPage;
  // The last page may be short. The stripes follow the row's number in the table and not its place
  // on the page.
  for (std::size_t r = first; r < std::min(n, first + G.PerPage); ++r) {
    const auto& row = T.Rows[r];
    drawRow(
        G.Font, G.RowH * static_cast<double>(r - first + 1),
        [&](std::size_t c) {
          return c < row.size() ? QString::fromStdString(row[c].Text) : QString();
        },
        [&](std::size_t c) { return T.AlignRight(r, c); },
        r % 2 ? QColor(0xFF, 0xFB, 0xF0) : QColor(Qt::white));
  }
  P.restore();
}

// Returns the number of pages painted: fewer than the layout's when stopped, and 0 when the stop
// came during measuring. Throws when the printer cannot begin or go on to a new page.
int RenderGrid(QPrinter& Printer, const TGridTable& T, const QString& Title,
               const std::atomic<bool>* Stop) {
  Printer.setFullPage(true);
  const TGridPageLayout g = LayOutGrid(T, Printer.resolution(), PageSize(Printer), Stop);
  // Leaving before the painter begins means that a stopped measuring starts no print job.
  if (g.Pages == 0) return 0;
  QPainter p;
  if (!p.begin(&Printer)) throw std::runtime_error("The printer cannot print.");
  TPrintTokens tok = PrintTokensNow(Title, g.Pages);
  for (int pg = 0; pg < g.Pages; ++pg) {
    if (Stop && *Stop) {
      // A printer that can drops the job; a file keeps the pages printed.
      Printer.abort();
      p.end();
      return pg;
    }
    if (pg > 0 && !Printer.newPage()) throw std::runtime_error("The printer cannot print.");
    PaintGridPage(p, g, T, tok, pg);
  }
  p.end();
  return g.Pages;
}

// Runs on the preview's worker and shares nothing but Job with the window. Total is set once the
// layout is known, which is when the window can show a progress range; a stopped layout sets it to
// 0 and the loop is skipped.
void MakeGridPages(TPageJob& Job, const TGridTable& T, const QString& Title,
                   const TPageGeometry& Geometry) {
  const TGridPageLayout g = LayOutGrid(T, Geometry.Resolution, Geometry.Paper, &Job.Cancel);
  Job.Total = g.Pages;
  TPrintTokens tok = PrintTokensNow(Title, g.Pages);
  for (int pg = 0; pg < g.Pages && !Job.Cancel; ++pg) {
    QPicture page;
    QPainter p(&page);
    PaintGridPage(p, g, T, tok, pg);
    // The painter has to finish before the picture is complete; after Add the window may read it
    // at once.
    p.end();
    Job.Add(std::move(page));
  }
}

int RenderText(QPrinter& Printer, QsciScintilla& Editor, const QString& Title) {
  // Set before counting, because the number margin narrows the text and so changes the wrapping
  // and the page count.
  TLineNumbersForPrint numbers(Editor);
  const int pages = CountTextPages(Printer, Editor, Title);
  // Printers from MakeTextPrinter and PrintSynEdit arrive here with a page count of 1 in their
  // tokens; the real one replaces it before printing.
  if (auto* text = dynamic_cast<TTextPrinter*>(&Printer)) {
    text->SetTokens(PrintTokensNow(Title, pages));
    text->printRange(&Editor);
    return pages;
  }
  // Any other printer: ours prints, then its pages go to that printer's file.
  TTextPrinter printer(TextPageLayout(), PrintTokensNow(Title, pages));
  // A QPrinter cannot be copied, so the settings that matter are carried over one by one.
  printer.setOutputFormat(Printer.outputFormat());
  printer.setOutputFileName(Printer.outputFileName());
  printer.setPrinterName(Printer.printerName());
  printer.setPageLayout(Printer.pageLayout());
  printer.setResolution(Printer.resolution());
  printer.setCopyCount(Printer.copyCount());
  printer.printRange(&Editor);
  return pages;
}

// Accepting the page set-up starts the printing. It runs on the calling thread without a stop
// flag, so the call returns when the pages are done.
void PrintGrid(QWidget* Parent, const TGridTable& T, const QString& Title) {
  QPrinter printer(QPrinter::HighResolution);
  ApplyPageLayout(printer, GridPageLayout());
  QPageSetupDialog setup(&printer, Parent);
  if (setup.exec() != QDialog::Accepted) return;
  try {
    RenderGrid(printer, T, Title);
  } catch (const std::exception& e) {
    ShowError(Parent, QString::fromUtf8(e.what()));
  }
}

// Returns as soon as the worker has been started, so the caller's table is free to change. Both
// functions share one constant copy.
void StartGridPreview(TPreviewFrm& Preview, const TGridTable& T, const QString& Title) {
  // The worker paints from its own copy, which outlives the window if need be.
  auto table = std::make_shared<const TGridTable>(T);
  Preview.SetPageMaker(
      [table, Title](TPageJob& Job, const TPageGeometry& G) {
        MakeGridPages(Job, *table, Title, G);
      },
      [table, Title](QPrinter& P, const std::atomic<bool>& Stop) {
        RenderGrid(P, *table, Title, &Stop);
      });
}

void PrintPreviewGrid(QWidget* Parent, const TGridTable& T, const QString& Title) {
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  // Must come before StartGridPreview, which reads the paper's size from the printer when the
  // first job starts.
  ApplyPageLayout(*printer, GridPageLayout());
  TPreviewFrm preview(std::move(printer), Title, TPreviewFrm::TKind::Grid, Parent);
  StartGridPreview(preview, T, Title);
  preview.exec();
}

void PrintSynEdit(QsciScintilla* Se, const QString& Title) {
  TTextPrinter printer(TextPageLayout(), PrintTokensNow(Title, 1));
  QPrintDialog dlg(&printer, Se);
  // The pages are counted after the dialog, since another paper or printer chosen there changes
  // the count.
  if (dlg.exec() != QDialog::Accepted) return;
  RenderText(printer, *Se, Title);
}

std::unique_ptr<QPrinter> MakeTextPrinter(const QString& Title) {
  return std::make_unique<TTextPrinter>(TextPageLayout(), PrintTokensNow(Title, 1));
}

void PreviewSynEdit(QsciScintilla* Se, const QString& Title) {
  TPreviewFrm preview(MakeTextPrinter(Title), Title, TPreviewFrm::TKind::Text, Se);
  // The function keeps a bare pointer to the editor, which has to live as long as the window; exec
  // returns when that closes. The editor is a widget, so this painting stays on the window's
  // thread and uses no page maker.
  preview.SetPaint([Se, Title](QPrinter& P) { RenderText(P, *Se, Title); });
  preview.exec();
}

void ExportGrid(QWidget* Parent, const TGridTable& T) {
  QStringList filters;
  for (const std::string& f : GridExportFilters()) filters << QString::fromStdString(f);
  QString selected = filters.first();
  QString name = QFileDialog::getSaveFileName(Parent, QStringLiteral("Export Grid"), QString(),
                                              filters.join(QStringLiteral(";;")), &selected);
  if (name.isEmpty()) return;
  // The chosen filter's position, from 1, is the format's value. The filters, the extensions below
  // and TGridExportFormat must therefore keep the same order. A filter not found gives -1 + 1 = 0,
  // which is raised to 1, the .csv format.
  const int index = static_cast<int>(filters.indexOf(selected)) + 1;
  static const char* const ext[] = {".csv", ".tab", ".xls", ".xlsx", ".rtf", ".html"};
  const auto format = static_cast<TGridExportFormat>(std::clamp(index, 1, 6));
  const QString want = QString::fromLatin1(ext[static_cast<int>(format) - 1]);
  // Adds the extension and does not replace another: "report.txt" saved as a workbook becomes
  // "report.txt.xlsx", while "REPORT.XLSX" stays as it is.
  if (!name.endsWith(want, Qt::CaseInsensitive)) name += want;
  try {
    ExportGridTable(T, name.toStdString(), format,
                    QFileInfo(name).completeBaseName().toStdString());
  } catch (const std::exception& e) {
    ShowError(Parent, QString::fromUtf8(e.what()));
    return;
  }
  if (AskQuestion(Parent,
                  QStringLiteral("File is saved.\rWould you like to open file \"") + name +
                      QStringLiteral("\" ?"),
                  QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
    OpenWithDesktop(Parent, name);
}

// Returns the temporary file's name even when no program opened it, and an empty string when
// writing failed. The file is left in place, as the program opening it needs it.
QString ExportGridXLSX(QWidget* Parent, const TGridTable& T) {
  const QString name = QString::fromStdString(UniqueTempFileName("Tmp", ".xlsx", true));
  try {
    WriteTypedWorkbook(T, name.toStdString(), true);
  } catch (const std::exception& e) {
    ShowError(Parent, QString::fromUtf8(e.what()));
    return {};
  }
  OpenWithDesktop(Parent, name);
  return name;
}

// Needs a grid with its model set. In a viewport of 800 pixels, a column that would take 900 is
// cut to 400, while one of 700 keeps its width.
void OptimizeGrid(QTableView* Grid) {
  Grid->resizeColumnsToContents();
  const int half = Grid->viewport()->width() / 2;
  for (int c = 0; c < Grid->model()->columnCount(); ++c)
    if (Grid->columnWidth(c) > Grid->viewport()->width()) Grid->setColumnWidth(c, half);
}

void SetDesktopOpener(TDesktopOpener Opener_) { Opener() = std::move(Opener_); }

// Does not wait for the program: success or failure comes later through the two signals, which
// need a running event loop.
void LaunchOpener(QWidget* Parent, const QString& Program, const QStringList& Arguments,
                  const QString& File, const QString& NotOpened) {
  // Owned by the application: at its end the launcher is let go of, while
  // the program it started goes on.
  auto* p = new QProcess(qApp);
  p->setProgram(Program);
  p->setArguments(Arguments);
  p->setStandardOutputFile(QProcess::nullDevice());
  p->setStandardErrorFile(QProcess::nullDevice());
  // The widget may be closed before the program ends; the guarded pointer is then null instead of
  // dangling.
  const QPointer<QWidget> parent(Parent);
  QObject::connect(p, &QProcess::finished, p,
                   [p, parent, File, NotOpened](int Code, QProcess::ExitStatus Status) {
                     if (Code != 0 || Status != QProcess::NormalExit)
                       ReportNotOpened(parent.data(), File, NotOpened);
                     p->deleteLater();
                   });
  // A program that never started sends no finished signal, so it is reported here. Other errors
  // are left to the handler above, which keeps a crash from being reported twice.
  QObject::connect(p, &QProcess::errorOccurred, p,
                   [p, parent, File, NotOpened](QProcess::ProcessError E) {
                     if (E != QProcess::FailedToStart) return;
                     ReportNotOpened(parent.data(), File, NotOpened);
                     p->deleteLater();
                   });
  p->start();
}

// True means that the file was handed on, not that it was opened: with xdg-open the call returns
// at once, and a failure shows its message afterwards.
bool OpenWithDesktop(QWidget* Parent, const QString& File, const QString& NotOpened) {
  if (Opener()) {
    if (Opener()(File)) return true;
    ReportNotOpened(Parent, File, NotOpened);
    return false;
  }
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  // The desktop services start xdg-open and call that a success even when
  // it then finds no program for the file; its exit code tells.
  const QString xdg = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (!xdg.isEmpty()) {
    LaunchOpener(Parent, xdg, {File}, File, NotOpened);
    return true;
  }
#endif
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(File))) return true;
  ReportNotOpened(Parent, File, NotOpened);
  return false;
}

// Takes the first place that has the page. When none has it, the installed path is returned all
// the same, so that the message in OpenUserGuide can name a location.
QString UserGuidePath() {
  const QString page = QStringLiteral("guide/index.html");
  const QDir exe(QCoreApplication::applicationDirPath());
  // Installed (share/vyro beside bin), a folder copied whole, the source tree.
  const QStringList places{exe.filePath(QStringLiteral("../share/vyro/") + page),
                           exe.filePath(page), QStringLiteral(VYRO_DOCS_DIR "/") + page};
  for (const QString& p : places)
    if (QFileInfo::exists(p)) return QDir::cleanPath(p);
  return QDir::cleanPath(places.first());
}

bool OpenUserGuide(QWidget* Parent) {
  return OpenWithDesktop(Parent, UserGuidePath(),
                         QStringLiteral("No program opened the user guide. It is here:"));
}

}  // namespace vyro
