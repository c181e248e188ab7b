// The program vyro: start-up in the order the rest of the program relies on.
#include <QApplication>
#include <QFileInfo>
#include <QLocale>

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

}  // namespace

int main(int argc, char** argv) {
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
  vyro::TMFrm frm(args.value(0));
  frm.show();
  return app.exec();
}
