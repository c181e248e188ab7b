// What the grid and text frames share: printing and previewing a table or
// an editor's text with the standard header and footer lines, exporting a
// table to a file the user names or to a temporary workbook, fitting a
// grid's columns, and opening a file with the desktop's program for it.
#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "GridTable.h"
#include "PrintLayout.h"

class QPainter;
class QPrinter;
class QPicture;
class QTableView;
class QWidget;
class QsciScintilla;

namespace vyro {

// The tokens' values now: the title, the page count, today's date and the
// time in the locale's short forms.
TPrintTokens PrintTokensNow(const QString& Title, int PageCount);

// Sets the printer's paper orientation for the layout (landscape for grids).
void ApplyPageLayout(QPrinter& Printer, const TPageLayout& Layout);

// Where a grid's cells fall on its pages, for one resolution and paper size
// (in the paper's pixels): landscape margins, column widths, rows per page.
struct TGridPageLayout {
  TPageLayout L;
  double Mm = 0;  // pixels per millimetre
  QSizeF Page;
  QRectF Body;
  QFont Font, Bold;
  double Pad = 0, Total = 0, Scale = 1, RowH = 0;
  std::vector<double> W;
  std::size_t PerPage = 1;
  int Pages = 1;
};
// Stop, when given and set on the way, ends the measuring with no pages.
TGridPageLayout LayOutGrid(const TGridTable& T, double Resolution, const QSizeF& Page,
                           const std::atomic<bool>* Stop = nullptr);
// One page: the header and footer lines, the titles row, the page's rows.
// Paints on a printer or into a picture, on any thread.
void PaintGridPage(QPainter& P, const TGridPageLayout& G, const TGridTable& T, TPrintTokens& Tokens,
                   int Page);

// Paints the table on the printer's pages; returns the pages printed. The
// printer must not be printing yet. Stop, when given and set on the way,
// ends the print after the page in hand (aborted where the printer can).
int RenderGrid(QPrinter& Printer, const TGridTable& T, const QString& Title,
               const std::atomic<bool>* Stop = nullptr);

struct TPageJob;
struct TPageGeometry;
// The grid's pages as pictures, added to the job one by one; stops after
// the page in hand once the job is told to stop.
void MakeGridPages(TPageJob& Job, const TGridTable& T, const QString& Title,
                   const TPageGeometry& Geometry);
// Paints the editor's text (its colours, line numbers, wrapped lines) on the
// printer's pages; returns the page count.
int RenderText(QPrinter& Printer, QsciScintilla& Editor, const QString& Title);

// The printer a text preview paints on: RenderText pages it itself.
std::unique_ptr<QPrinter> MakeTextPrinter(const QString& Title);

// The print set-up dialog, then the print (landscape).
void PrintGrid(QWidget* Parent, const TGridTable& T, const QString& Title);
class TPreviewFrm;
// Gives the preview the grid's pages, painted on a worker.
void StartGridPreview(TPreviewFrm& Preview, const TGridTable& T, const QString& Title);
// The preview window, maximised, captioned "Preview - " + Title.
void PrintPreviewGrid(QWidget* Parent, const TGridTable& T, const QString& Title);
// The print dialog, then the print.
void PrintSynEdit(QsciScintilla* Se, const QString& Title);
void PreviewSynEdit(QsciScintilla* Se, const QString& Title);

// The save dialog (CSV, TAB, XLS, XLSX, RTF, HTML by its filter), the file,
// then the question whether to open it.
void ExportGrid(QWidget* Parent, const TGridTable& T);
// The table in the next free "Tmp<n>.xlsx" of the temporary folder, opened
// with the desktop's program; the file's name ("" when it failed).
QString ExportGridXLSX(QWidget* Parent, const TGridTable& T);

// Every column fitted to its content (all rows); a column wider than the
// grid then takes half the grid's width.
void OptimizeGrid(QTableView* Grid);

// Opens the file with the desktop's program for it; when nothing opens it,
// tells the user where the file is (on X11 desktops once xdg-open has said
// so by its exit code), with NotOpened before the path when given. Tests
// replace the opener; an empty one restores the desktop's.
using TDesktopOpener = std::function<bool(const QString& File)>;
void SetDesktopOpener(TDesktopOpener Opener);
bool OpenWithDesktop(QWidget* Parent, const QString& File, const QString& NotOpened = {});
// Runs a launcher that exits with 0 once a program has the file (or ends
// with it) and with another code when none took it; then the user is told
// where the file is.
void LaunchOpener(QWidget* Parent, const QString& Program, const QStringList& Arguments,
                  const QString& File, const QString& NotOpened = {});

// The user guide shipped with the program (HTML): installed under
// share/vyro/guide beside the program's bin folder, else in a guide folder
// beside the program, else in the source tree's docs; the installed place
// when none is there.
QString UserGuidePath();
// Help and "Vyro on the Web...": the guide opened by the desktop, so that
// no web browser or network is needed; when nothing opens it the user is
// told where it is.
bool OpenUserGuide(QWidget* Parent);

}  // namespace vyro
