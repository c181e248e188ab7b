// The program vyro: start-up in the order the rest of the program relies on.
#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <cstdio>
#include <cstring>

#include "DMToolsUn.h"
#include "MUn.h"
#include "SingleCopy.h"
#include "keltools.h"

namespace {

// The user's separators and month names, taken once at start-up.
vyro::TFormatSettings FormatSettingsFromSystem() {
  const QLocale l = QLocale::system();
  vyro::TFormatSettings fs = vyro::EnglishFormatSettings();
  auto single = [](const QString& s, char fallback) {
    return s.size() == 1 && s[0].unicode() < 0x80 ? static_cast<char>(s[0].unicode()) : fallback;
  };
  fs.DecimalSeparator = single(l.decimalPoint(), '.');
  fs.ThousandSeparator = single(l.groupSeparator(), fs.DecimalSeparator == ',' ? '.' : ',');
  const QString time = l.timeFormat(QLocale::ShortFormat);
  for (QChar c : time)
    if (!c.isLetter() && c != u' ') {
      fs.TimeSeparator = single(QString(c), ':');
      break;
    }
  if (!l.amText().isEmpty()) fs.TimeAMString = l.amText().toStdString();
  if (!l.pmText().isEmpty()) fs.TimePMString = l.pmText().toStdString();
  for (int m = 0; m < 12; ++m) {
    fs.LongMonthNames[static_cast<size_t>(m)] =
        l.monthName(m + 1, QLocale::LongFormat).toStdString();
    fs.ShortMonthNames[static_cast<size_t>(m)] =
        l.monthName(m + 1, QLocale::ShortFormat).toStdString();
  }
  return fs;
}

constexpr const char* kHelp =
    "Usage: vyro [OPTION]... [FILE]...\n"
    "Opens each FILE, a QVD or QVX table, in a tab of its own.\n"
    "With the option \"Single Copy\" on, a window that already runs takes the\n"
    "files, and this start ends.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Settings live in vyro.ini next to the executable, or in the user's config\n"
    "folder when that folder is not writable; VYRO_SETTINGS_DIR names another.\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt starts: neither needs a display.
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--help") == 0 || std::strcmp(argv[k], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[k], "--version") == 0) {
      std::printf("vyro %s\n", VYRO_VERSION);
      return 0;
    }
  }
  vyro::SetFormatSettings(FormatSettingsFromSystem());
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vyro"));
  QApplication::setOrganizationName(QStringLiteral("Orvane"));
  QApplication::setApplicationVersion(QStringLiteral(VYRO_VERSION));
  vyro::TdmTools tools;
  // A running copy works in another folder: relative names go as full paths.
  QStringList args = QApplication::arguments().mid(1);
  for (QString& a : args)
    if (!a.isEmpty()) a = QFileInfo(a).absoluteFilePath();
  // A copy that already runs with "Single Copy" on takes the arguments.
  if (vyro::ForwardToRunningCopy(args)) return 0;
  // A file manager hands over several files: the first goes into the first
  // tab, the others get tabs of their own, all as one request.
  vyro::TMFrm frm(args);
  frm.show();
  return app.exec();
}
