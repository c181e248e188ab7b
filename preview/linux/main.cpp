// vyro-thumbnailer: the file manager's picture of a QVD or QVX file, made
// without a display. A file it cannot read gives an exit status of 1 and no
// picture, so that the file manager shows its generic icon instead.
#include <unistd.h>

#include <QFile>
#include <QGuiApplication>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "FirstRecords.h"
#include "ThumbnailImage.h"
#include "keltools.h"

namespace {

// A file manager waits for the picture; whatever the input, the program ends
// by this time, without a picture and with exit status 1.
constexpr unsigned kTimeLimitSeconds = 10;
const char* gOutput = nullptr;

extern "C" void OutOfTime(int) {
  if (gOutput) ::unlink(gOutput);
  static const char message[] = "vyro-thumbnailer: out of time\n";
  [[maybe_unused]] const auto n = ::write(2, message, sizeof message - 1);
  ::_exit(1);
}

constexpr const char* kUsage =
    "Usage: vyro-thumbnailer [-s SIZE] INPUT OUTPUT\n"
    "Writes OUTPUT, a PNG picture of SIZE x SIZE pixels (default 256) showing the\n"
    "first records of the QVD or QVX file INPUT: the table name and record count,\n"
    "the field names and as many records and fields as fit.\n"
    "\n"
    "  -s, --size SIZE  width and height of the picture, 16 to 2048\n"
    "  -h, --help       show this help and exit\n"
    "      --version    show the version and exit\n"
    "\n"
    "Exit status: 0 when OUTPUT was written, 1 when INPUT cannot be read (no\n"
    "OUTPUT is written then), 2 for a wrong command line.\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "vyro-thumbnailer: %s\n%s", message.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int size = 256;
  std::string input, output;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("vyro-thumbnailer %s\n", VYRO_VERSION);
      return 0;
    }
    if (a == "-s" || a == "--size") {
      if (++k == argc) return UsageError(a + " needs a size");
      char* end = nullptr;
      const long v = std::strtol(argv[k], &end, 10);
      if (end == argv[k] || *end != '\0' || v < vyro::thumbnail::kMinSize ||
          v > vyro::thumbnail::kMaxSize)
        return UsageError(std::string("not a size from 16 to 2048: ") + argv[k]);
      size = static_cast<int>(v);
    } else if (input.empty()) {
      input = a;
    } else if (output.empty()) {
      output = a;
    } else {
      return UsageError("too many arguments");
    }
  }
  if (output.empty()) return UsageError("INPUT and OUTPUT are needed");
  gOutput = output.c_str();
  std::signal(SIGALRM, OutOfTime);
  ::alarm(kTimeLimitSeconds);

  // Fonts need a GUI application; the offscreen platform needs no display.
  // Qt's own notes (a missing runtime folder under a file manager's sandbox)
  // would only bury this program's one line of error.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  // Number and date texts as the command-line driver forms them.
  std::setlocale(LC_ALL, "");
  vyro::SetFormatSettings(vyro::FormatSettingsFromPosixLocale());
  std::setlocale(LC_NUMERIC, "C");

  QImage image;
  try {
    const vyro::TFirstRecords table =
        vyro::ReadFirstRecords(input, vyro::thumbnail::RowsThatFit(size),
                               vyro::thumbnail::kMaxTextBytes, vyro::thumbnail::kMaxHeaderBytes);
    image = vyro::thumbnail::RenderThumbnail(table, size);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vyro-thumbnailer: %s: %s\n", input.c_str(), e.what());
    return 1;
  }
  const QString target = QString::fromLocal8Bit(output.c_str());
  if (!image.save(target, "PNG")) {
    QFile::remove(target);
    std::fprintf(stderr, "vyro-thumbnailer: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
