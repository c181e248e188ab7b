/*
 * Finds the program's settings file and gives access to it through QSettings, using a plain ini
 * format whose reader and writer are here. OpenSettings works out the path anew on each call, so a
 * changed path affects only stores opened afterwards. Values read from the file arrive as text,
 * which is why the Read helpers parse strings and fall back to the caller's default.
 */
#include "VyroSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>
#include <QStringList>
#include <QTextStream>

namespace vyro {

namespace {

// An empty path means no override. The static inside the function is made on first use, so it does
// not depend on the order in which other statics are set up.
QString& OverridePath() {
  static QString path;
  return path;
}

// Sections are the first component of a key; keys without one would belong
// to the default section, which the program never writes.
bool ReadIni(QIODevice& device, QSettings::SettingsMap& map) {
  QTextStream in(&device);
  in.setEncoding(QStringConverter::Utf8);
  QString section;
  while (!in.atEnd()) {
    const QString raw = in.readLine();
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
    if (line.startsWith(u'[') && line.endsWith(u']')) {
      section = line.mid(1, line.size() - 2).trimmed();
      continue;
    }
    // Only the first equals sign splits the line: "a=b=c" gives key "a" and value "b=c". A line
    // without one is skipped.
    const qsizetype eq = raw.indexOf(u'=');
    if (eq < 0) continue;
    const QString key = raw.left(eq).trimmed();
    if (key.isEmpty()) continue;
    // Taken from the untrimmed line, so blanks around a value survive reading and writing.
    // ReadBool and ReadInt trim for themselves.
    const QString value = raw.mid(eq + 1);
    // A key that occurs twice in a section keeps its last value.
    map.insert(section.isEmpty() ? key : section + u'/' + key, value);
  }
  return true;
}

bool WriteIni(QIODevice& device, const QSettings::SettingsMap& map) {
  QMap<QString, QStringList> sections;
  QStringList order;
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    // Only the first slash separates the section: "A/b/c" goes to section "A" as key "b/c", and
    // ReadIni joins them back to the same name.
    const qsizetype slash = it.key().indexOf(u'/');
    const QString section = slash < 0 ? QString() : it.key().left(slash);
    const QString key = slash < 0 ? it.key() : it.key().mid(slash + 1);
    if (!sections.contains(section)) order << section;
    QString value;
    // A bool's own toString would give "true" in lower case, not the file's "TRUE".
    if (it.value().typeId() == QMetaType::Bool)
      value = it.value().toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    else
      value = it.value().toString();
    // A line break inside a value would split it into a bogus key on reading.
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    sections[section] << key + u'=' + value;
  }
  QTextStream out(&device);
  out.setEncoding(QStringConverter::Utf8);
  bool first = true;
  for (const QString& section : order) {
    if (!first) out << "\n";
    first = false;
    if (!section.isEmpty()) out << '[' << section << "]\n";
    for (const QString& line : sections[section]) out << line << '\n';
  }
  // The text is buffered, so a failed write shows in the status only after the flush.
  out.flush();
  return out.status() == QTextStream::Ok;
}

QSettings::Format PlainIniFormat() {
  // Each registration takes another of QSettings' few custom format slots, so the static does it
  // once per run.
  static const QSettings::Format format =
      QSettings::registerFormat(QStringLiteral("ini"), &ReadIni, &WriteIni, Qt::CaseSensitive);
  return format;
}

// An existing file is judged by its own permission; only when there is none does the folder
// matter, as the file must then be created in it.
bool FolderWritable(const QString& folder, const QString& file) {
  const QFileInfo fi(file);
  if (fi.exists()) return fi.isWritable();
  return QFileInfo(folder).isWritable();
}

}  // namespace

QString SettingsFilePath() {
  // Setting an empty path brings back the normal search.
  if (!OverridePath().isEmpty()) return OverridePath();
  const QString name = QStringLiteral("vyro.ini");
  const QString envDir = qEnvironmentVariable("VYRO_SETTINGS_DIR");
  if (!envDir.isEmpty()) return QDir(envDir).filePath(name);
  const QString exeDir = QCoreApplication::applicationDirPath();
  const QString beside = QDir(exeDir).filePath(name);
  if (!exeDir.isEmpty() && FolderWritable(exeDir, beside)) return beside;
  QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config/vyro");
  // The config folder may not exist yet on a first run.
  QDir().mkpath(config);
  return QDir(config).filePath(name);
}

void SetSettingsFilePath(const QString& Path) { OverridePath() = Path; }

std::unique_ptr<QSettings> OpenSettings() {
  return std::make_unique<QSettings>(SettingsFilePath(), PlainIniFormat());
}

std::unique_ptr<QSettings> OpenUserRegistry() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QStringLiteral("Orvane"));
}

// Numbers are not accepted as booleans: "1" and "0" give Default, as a missing key does.
bool ReadBool(const QSettings& S, const QString& Key, bool Default) {
  const QString v = S.value(Key).toString().trimmed().toUpper();
  if (v == u"TRUE" || v == u"YES" || v == u"Y") return true;
  if (v == u"FALSE" || v == u"NO" || v == u"N") return false;
  return Default;
}

void WriteBool(QSettings& S, const QString& Key, bool Value) {
  S.setValue(Key, Value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

int ReadInt(const QSettings& S, const QString& Key, int Default) {
  bool ok = false;
  const int v = S.value(Key).toString().trimmed().toInt(&ok);
  // The whole text must be a number that fits an int; "12 pt" or an empty value gives Default.
  return ok ? v : Default;
}

QString ReadString(const QSettings& S, const QString& Key, const QString& Default) {
  const QVariant v = S.value(Key);
  // A key present with an empty value gives the empty text, not Default.
  return v.isValid() ? v.toString() : Default;
}

}  // namespace vyro
