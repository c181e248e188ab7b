/*
 * Prints, previews and exports grids and editor text. RenderGrid measures and paints a table page
 * by page with a QPainter, while RenderText drives a QsciPrinter subclass that sets each page's
 * body area; both draw the same header and footer lines. Both need the page total before the first
 * page is drawn: the grid computes it from row heights, the text from a counting run to a scratch
 * PDF. The print and preview functions set up a printer and hand it to these two, so paper and
 * preview share one drawing path. Exported files go to a replaceable opener shared by the whole
 * process.
 */
#include "PrintTools.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLocale>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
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

// Returned by reference so that SetDesktopOpener can replace the stored function. The static is
// built at the first call, so it does not depend on the order in which other statics are set up.
TDesktopOpener& Opener() {
  static TDesktopOpener opener = [](const QString& File) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(File));
  };
  return opener;
}

// Points of 0 or less select the layout's own header and footer size.
QFont PrintFont(const TPageLayout& L, int Points) {
  QFont f(QString::fromStdString(L.HeaderFooterFont));
  f.setPointSizeF(Points > 0 ? Points : L.HeaderFooterPoints);
  return f;
}

// The header lines in their band above the top margin, the footer lines in
// theirs below the bottom margin, each line as high as its largest font.
void DrawPrintLines(QPainter& P, const TPageLayout& L, const QSizeF& Page, double Mm,
                    const TPrintTokens& Tokens) {
  const std::vector<TPrintLine> lines = StandardPrintLines(LoginName());
  // Mm is device units per millimetre, so a layout length times Mm is a device coordinate. At 600
  // dpi Mm is about 23.6, and a 10 mm margin becomes about 236 units.
  const double left = L.MarginLeft * Mm, width = Page.width() - (L.MarginLeft + L.MarginRight) * Mm;
  // The band ends exactly where the body begins: with a top margin of 20 mm and a header of 8 mm
  // it runs from 12 to 20 mm.
  const QRectF header(left, (L.MarginTop - L.Header) * Mm, width, L.Header * Mm);
  const QRectF footer(left, Page.height() - L.MarginBottom * Mm, width, L.Footer * Mm);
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
    // Entries with the same place and line number share one row, so left, centred and right texts
    // stand side by side. Only line numbers 1 and 2 are drawn.
    for (int line = 1; line <= 2; ++line) {
      double h = 0;
      // The row's height must be known before its first text is drawn, because texts in different
      // sizes are aligned to the row's bottom. A row without entries keeps height 0 and takes no
      // space.
      for (const TPrintLine& l : lines)
        if (l.Place == place && l.Line == line)
          h = std::max(h, QFontMetricsF(PrintFont(L, l.Points), P.device()).height());
      for (const TPrintLine& l : lines) {
        if (l.Place != place || l.Line != line) continue;
        const QFont f = PrintFont(L, l.Points);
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

double MmOf(const QPrinter& Printer) { return Printer.resolution() / 25.4; }

// The whole sheet, not the printable area: margins are measured from the paper's edge, which fits
// the full page mode set on the printers.
QSizeF PageSize(const QPrinter& Printer) { return Printer.paperRect(QPrinter::DevicePixel).size(); }

// The editor's printer: the standard lines on each page and the body within
// the margins. A first pass to a scratch file counts the pages.
class TTextPrinter : public QsciPrinter {
 public:
  TTextPrinter(const TPageLayout& L, TPrintTokens Tokens) : FL(L), FTokens(std::move(Tokens)) {
    setFullPage(true);
    setWrapMode(QsciScintilla::WrapWord);
  }
  // Area is set on each call, because the text is fitted into it even when a page is only being
  // measured. Header and footer are added only when Drawing is true.
  void formatPage(QPainter& Painter, bool Drawing, QRect& Area, int PageNr) override {
    // Pages are numbered from 1, so the highest number seen is the page count that CountTextPages
    // reads.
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
  // Lets RenderText put in the real page total after counting; a printer made for a dialog or
  // preview starts with a total of 1.
  void SetTokens(TPrintTokens Tokens) { FTokens = std::move(Tokens); }

 private:
  TPageLayout FL;
  TPrintTokens FTokens;
  int FPages = 0;
};

// Printing shows line numbers whatever the editor shows.
struct TLineNumbersForPrint {
  QsciScintilla& E;
  int OldWidth;
  explicit TLineNumbersForPrint(QsciScintilla& Editor)
      : E(Editor), OldWidth(Editor.marginWidth(0)) {
    E.setMarginLineNumbers(0, true);
    E.setMarginWidth(0, QStringLiteral("00000"));
  }
  ~TLineNumbersForPrint() { E.setMarginWidth(0, OldWidth); }
};

// The pages the text takes on the printer's paper, by printing it to a
// scratch file.
int CountTextPages(const QPrinter& Printer, QsciScintilla& Editor, const QString& Title) {
  // Declared before the printer, so it is destroyed after it, and the scratch file is removed once
  // the printer has let go of it.
  QTemporaryDir dir;
  TTextPrinter count(TextPageLayout(), PrintTokensNow(Title, 1));
  count.setOutputFormat(QPrinter::PdfFormat);
  count.setOutputFileName(dir.path() + QStringLiteral("/count.pdf"));
  // Paper and resolution must equal the target's, or lines would wrap at other places and the
  // count would not fit the real print.
  count.setPageLayout(Printer.pageLayout());
  count.setResolution(Printer.resolution());
  count.printRange(&Editor);
  // Empty text or a failed run still gives a total of 1.
  return std::max(1, count.Pages());
}

}  // namespace

// PageNum is not set here; the renderers set it as each page begins.
TPrintTokens PrintTokensNow(const QString& Title, int PageCount) {
  TPrintTokens t;
  t.PageCount = PageCount;
  t.Title = Title.toStdString();
  const QLocale loc;
  t.Date = loc.toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
  t.Time = loc.toString(QTime::currentTime(), QLocale::ShortFormat).toStdString();
  return t;
}

// The margins are not passed to the printer. The renderers apply them while drawing.
void ApplyPageLayout(QPrinter& Printer, const TPageLayout& Layout) {
  Printer.setPageOrientation(Layout.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  Printer.setCopyCount(Layout.Copies);
  Printer.setFullPage(true);
}

// Returns the number of pages. Throws std::runtime_error when painting cannot begin or a further
// page is refused; PrintGrid turns that into a message.
int RenderGrid(QPrinter& Printer, const TGridTable& T, const QString& Title) {
  const TPageLayout L = GridPageLayout();
  Printer.setFullPage(true);
  QPainter p;
  if (!p.begin(&Printer)) throw std::runtime_error("The printer cannot print.");
  const double mm = MmOf(Printer);
  const QSizeF page = PageSize(Printer);
  const QRectF body(L.MarginLeft * mm, L.MarginTop * mm,
                    page.width() - (L.MarginLeft + L.MarginRight) * mm,
                    page.height() - (L.MarginTop + L.MarginBottom) * mm);
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSizeF(8);
  QFont bold = font;
  bold.setBold(true);
  // Measured against the printer, since metrics for the screen would be in another resolution than
  // the page.
  const QFontMetricsF fm(font, &Printer), fmb(bold, &Printer);
  const double pad = 1.5 * mm;
  const std::size_t cols = T.Names.size();
  std::vector<double> w(cols);
  // A column is as wide as its widest text or its bold heading, plus padding, but at most 40
  // percent of the body. Rows may be shorter than the heading; their absent cells count as empty.
  for (std::size_t c = 0; c < cols; ++c) {
    w[c] = fmb.horizontalAdvance(QString::fromStdString(T.Names[c]));
    for (const auto& row : T.Rows)
      if (c < row.size())
        w[c] = std::max(w[c], fm.horizontalAdvance(QString::fromStdString(row[c].Text)));
    // The slack covers the painter's whole-pixel metrics, which may round
    // a text wider than measured here.
    w[c] = std::min(std::ceil(w[c] + 2 * pad + mm), body.width() * 0.4);
  }
  double total = 0;
  for (double x : w) total += x;
  // A table wider than the page is drawn smaller rather than cut.
  const double scale = total > body.width() ? body.width() / total : 1.0;
  const double rowH = fm.height() + pad;
  // The body height is divided by the scale because rows are laid out before scaling. With a
  // height of 1000, a scale of 0.5 and rows of 100, the room is 2000, and less one heading row
  // that holds 19 rows. The minimum of 1 keeps the division below from having a zero divisor.
  const auto perPage = std::max<std::size_t>(
      1, static_cast<std::size_t>(std::floor((body.height() / scale - rowH) / rowH)));
  const std::size_t n = T.Rows.size();
  // Rounds up: 40 rows at 19 per page give (40 + 18) / 19 = 3 pages. An empty table still prints
  // one page with its headings.
  const int pages = static_cast<int>(std::max<std::size_t>(1, (n + perPage - 1) / perPage));
  TPrintTokens tok = PrintTokensNow(Title, pages);
  for (int pg = 0; pg < pages; ++pg) {
    // The first page exists once painting has begun, so a new one is asked for only between pages
    // and no blank page trails.
    if (pg > 0 && !Printer.newPage()) throw std::runtime_error("The printer cannot print.");
    tok.PageNum = pg + 1;
    // Drawn before the painter is moved and scaled, so header and footer keep their size when a
    // wide table is shrunk.
    DrawPrintLines(p, L, page, mm, tok);
    p.save();
    p.translate(body.topLeft());
    p.scale(scale, scale);
    // Headings and data rows share this; the two callables supply a column's text and alignment. y
    // is in unscaled units from the top of the body, and the painter's current font must be set
    // beforehand.
    auto drawRow = [&](double y, auto cellText, auto cellRight, const QColor& fill) {
      double x = 0;
      p.fillRect(QRectF(0, y, total, rowH), fill);
      for (std::size_t c = 0; c < cols; ++c) {
        const QRectF r(x, y, w[c], rowH);
        p.setPen(QColor(0xB0, 0xB0, 0xB0));
        p.drawRect(r);
        p.setPen(Qt::black);
        const QRectF tr = r.adjusted(pad, 0, -pad, 0);
        // Text that does not fit, as in a column held to the 40 percent limit, ends in an
        // ellipsis.
        const QString s =
            p.fontMetrics().elidedText(cellText(c), Qt::ElideRight, static_cast<int>(tr.width()));
        p.drawText(tr, Qt::AlignVCenter | (cellRight(c) ? Qt::AlignRight : Qt::AlignLeft), s);
        x += w[c];
      }
    };
    p.setFont(bold);
    drawRow(
        0, [&](std::size_t c) { return QString::fromStdString(T.Names[c]); },
        [](std::size_t) { return false; }, QColor(0xE4, 0xE4, 0xE4));
    p.setFont(font);
    const std::size_t first = static_cast<std::size_t>(pg) * perPage;
    for (std::size_t r = first; r < std::min(n, first + perPage); ++r) {
      const auto& row = T.Rows[r];
      // The 1 added leaves the top row to the headings. The shade follows the row's index in the
      // table, not on the page, so the banding runs on across page breaks.
      drawRow(
          rowH * static_cast<double>(r - first + 1),
          [&](std::size_t c) {
            return c < row.size() ? QString::fromStdString(row[c].Text) : QString();
          },
          [&](std::size_t c) { return T.AlignRight(r, c); },
          r % 2 ? QColor(0xFF, 0xFB, 0xF0) : QColor(Qt::white));
    }
    p.restore();
  }
  p.end();
  return pages;
}

int RenderText(QPrinter& Printer, QsciScintilla& Editor, const QString& Title) {
  // Must come before the counting: the line number margin takes width from the text and so changes
  // the wrapping and the page total.
  TLineNumbersForPrint numbers(Editor);
  const int pages = CountTextPages(Printer, Editor, Title);
  // A printer from MakeTextPrinter or PrintSynEdit can print the text itself and keeps all its
  // settings.
  if (auto* text = dynamic_cast<TTextPrinter*>(&Printer)) {
    text->SetTokens(PrintTokensNow(Title, pages));
    text->printRange(&Editor);
    return pages;
  }
  // Any other printer: ours prints, then its pages go to that printer's file.
  TTextPrinter printer(TextPageLayout(), PrintTokensNow(Title, pages));
  // A QPrinter cannot be copied, so the settings are carried over one by one.
  printer.setOutputFormat(Printer.outputFormat());
  printer.setOutputFileName(Printer.outputFileName());
  printer.setPrinterName(Printer.printerName());
  printer.setPageLayout(Printer.pageLayout());
  printer.setResolution(Printer.resolution());
  printer.setCopyCount(Printer.copyCount());
  printer.printRange(&Editor);
  return pages;
}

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

void PrintPreviewGrid(QWidget* Parent, const TGridTable& T, const QString& Title) {
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  ApplyPageLayout(*printer, GridPageLayout());
  TPreviewFrm preview(std::move(printer), Title, TPreviewFrm::TKind::Grid, Parent);
  // T is held by reference, which holds because exec returns only after the preview has closed.
  preview.SetPaint([&T, Title](QPrinter& P) { RenderGrid(P, T, Title); });
  preview.exec();
}

void PrintSynEdit(QsciScintilla* Se, const QString& Title) {
  TTextPrinter printer(TextPageLayout(), PrintTokensNow(Title, 1));
  QPrintDialog dlg(&printer, Se);
  if (dlg.exec() != QDialog::Accepted) return;
  RenderText(printer, *Se, Title);
}

// Handed out as a plain QPrinter; RenderText finds the text printer again by its dynamic type.
std::unique_ptr<QPrinter> MakeTextPrinter(const QString& Title) {
  return std::make_unique<TTextPrinter>(TextPageLayout(), PrintTokensNow(Title, 1));
}

void PreviewSynEdit(QsciScintilla* Se, const QString& Title) {
  TPreviewFrm preview(MakeTextPrinter(Title), Title, TPreviewFrm::TKind::Text, Se);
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
  // An unknown filter gives -1 + 1 = 0, which the clamp turns into 1, the .csv format. The fourth
  // filter gives 3 + 1 = 4 and so .xlsx. The filters, the extensions and the format values must
  // therefore keep one order.
  const int index = static_cast<int>(filters.indexOf(selected)) + 1;
  static const char* const ext[] = {".csv", ".tab", ".xls", ".xlsx", ".rtf", ".html"};
  const auto format = static_cast<TGridExportFormat>(std::clamp(index, 1, 6));
  const QString want = QString::fromLatin1(ext[static_cast<int>(format) - 1]);
  // "sales.v2" saved as .csv becomes "sales.v2.csv", while "REPORT.CSV" stays as it is.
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

// The name comes back even when no program opened the file; an empty string means that writing
// failed.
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

// Fits each column to its contents, then cuts those wider than the visible area to half of it.
// With 800 pixels visible, a column of 1200 becomes 400 and one of 700 stays. The view needs a
// model.
void OptimizeGrid(QTableView* Grid) {
  Grid->resizeColumnsToContents();
  const int half = Grid->viewport()->width() / 2;
  for (int c = 0; c < Grid->model()->columnCount(); ++c)
    if (Grid->columnWidth(c) > Grid->viewport()->width()) Grid->setColumnWidth(c, half);
}

void SetDesktopOpener(TDesktopOpener Opener_) { Opener() = std::move(Opener_); }

// A refusal by the opener is not fatal: the user is told where the file lies, so it can be found
// by hand.
bool OpenWithDesktop(QWidget* Parent, const QString& File) {
  if (Opener()(File)) return true;
  ShowError(Parent, QStringLiteral("No program opened the file. It is saved as:\n") +
                        QDir::toNativeSeparators(File));
  return false;
}

}  // namespace vyro
