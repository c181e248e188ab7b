// Grid benchmark: opens a file in the editor's document view (a shown
// TQvFrame, as in a tab of the window) and times what a user does on a long
// table: the open until the grid shows the first screen, Ctrl+End, dragging
// the scroll bar over every row to random places, Go to Row, Page Down and
// an edit, each with the repaint of the grid. Moving the row window must
// cost the rows in sight, not the rows of the table.
//
//   QT_QPA_PLATFORM=offscreen grid_bench FILE [--moves N]
//
// Prints wall and CPU time per phase and the peak resident memory against
// the file size. Linux only for the memory figures.
#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>

#include "BenchSupport.h"
#include "DMToolsUn.h"
#include "QvFrameUn.h"
#include "QvGrid.h"
#include "QvTableModel.h"

using namespace vyro;
using namespace vyro::bench;

namespace {

struct TPhase {
  double Wall = NowSeconds(), Cpu0 = CpuSeconds();
  void Print(const char* Name, double FileMiB, int Times = 1) const {
    const double wall = NowSeconds() - Wall, cpu = CpuSeconds() - Cpu0;
    std::printf("%-12s %9.3f ms wall, %9.3f ms CPU%s, peak RSS %.0f MiB = %.2f x file\n", Name,
                wall * 1e3 / Times, cpu * 1e3 / Times, Times > 1 ? " each" : "", PeakMiB(),
                PeakMiB() / FileMiB);
  }
};

void Key(QWidget* W, int K, Qt::KeyboardModifiers M = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, K, M);
  QCoreApplication::sendEvent(W, &press);
  QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform says at every change of a size hint that it
  // cannot pass it on.
  qInstallMessageHandler([](QtMsgType Type, const QMessageLogContext&, const QString& Text) {
    if (Type != QtDebugMsg && !Text.contains(QStringLiteral("propagateSizeHints")))
      std::fprintf(stderr, "%s\n", qPrintable(Text));
  });
  QApplication app(argc, argv);
  if (argc < 2) {
    std::cerr << "usage: grid_bench FILE [--moves N]\n";
    return 2;
  }
  const QString file = QString::fromLocal8Bit(argv[1]);
  int moves = 200;
  for (int i = 2; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--moves") moves = std::max(1, std::stoi(argv[i + 1]));
  const double fileMiB =
      static_cast<double>(std::filesystem::file_size(argv[1])) / (1024.0 * 1024.0);
  TdmTools tools;
  TQvFrame frame;
  frame.resize(1200, 800);
  frame.show();
  QCoreApplication::processEvents();
  auto* grid = frame.findChild<TQvGrid*>();
  TQvTableModel& m = *frame.Model();

  TPhase open;
  frame.LoadData(file);
  // The load ends in a continuation on this thread: let the events run until it has.
  while (frame.Working()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  grid->viewport()->repaint();
  open.Print("open", fileMiB);
  const std::int64_t rows = m.Rows();
  std::printf("rows %lld, window %d rows, scroll bar over every row: %s\n",
              static_cast<long long>(rows), m.rowCount(),
              grid->RowBar()->isVisible() ? "yes" : "no");
  if (rows == 0) return 1;
  grid->setFocus();
  grid->ShowCell(0, 0);

  TPhase end;
  Key(grid, Qt::Key_End, Qt::ControlModifier);
  grid->viewport()->repaint();
  end.Print("ctrl+end", fileMiB);
  std::printf("current row %lld of %lld\n", static_cast<long long>(grid->CurrentGridRow() + 1),
              static_cast<long long>(rows));

  std::mt19937 rng(7);
  std::uniform_int_distribution<int> at(0, grid->RowBar()->maximum());
  TPhase drag;
  for (int i = 0; i < moves; ++i) {
    grid->RowBar()->setValue(at(rng));
    QCoreApplication::processEvents();
    grid->viewport()->repaint();
  }
  drag.Print("bar moves", fileMiB, moves);

  const std::int64_t target = std::min<std::int64_t>(73456789, rows);
  TPhase go;
  frame.GoToRow(target);
  grid->viewport()->repaint();
  go.Print("go to row", fileMiB);
  std::printf("current row %lld\n", static_cast<long long>(grid->CurrentGridRow() + 1));

  TPhase pages;
  for (int i = 0; i < moves; ++i) {
    Key(grid, Qt::Key_PageDown);
    grid->viewport()->repaint();
  }
  pages.Print("page down", fileMiB, moves);

  TPhase edit;
  m.setData(grid->currentIndex(), QStringLiteral("grid_bench"), Qt::EditRole);
  grid->viewport()->repaint();
  edit.Print("edit", fileMiB);
  return 0;
}
