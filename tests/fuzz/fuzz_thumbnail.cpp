// The thumbnailer whole: the first records of any bytes, as a QVD or a QVX
// file, painted at a size the input picks. The painter meets whatever the
// reader lets through: texts cut at any byte, names of any length, rows of
// any width.
#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "FirstRecords.h"
#include "FuzzInput.h"
#include "ThumbnailImage.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  // Never destroyed: at exit it would outlive the platform plugin it needs.
  static int qtArgc = 1;
  static QGuiApplication* app = new QGuiApplication(qtArgc, *argv);
  (void)argc;
  (void)app;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input's length picks the size, from the smallest thumbnail to a
  // large one, so that every input is a file as it stands (a sample seed
  // stays whole); its name lets the first bytes choose the reader.
  static constexpr int kSizes[] = {vyro::thumbnail::kMinSize, 48, 128, 256, 512};
  const int side = kSizes[size % std::size(kSizes)];
  const std::string path = vyro::fuzz::InputFile(data, size, ".bin");
  try {
    const vyro::TFirstRecords table =
        vyro::ReadFirstRecords(path, vyro::thumbnail::RowsThatFit(side),
                               vyro::thumbnail::kMaxTextBytes, vyro::thumbnail::kMaxHeaderBytes);
    const QImage image = vyro::thumbnail::RenderThumbnail(table, side);
    if (image.width() != side || image.height() != side) std::abort();
  } catch (const std::exception&) {
  }
  return 0;
}
