// The editor's own save killed at random moments: a child process of this
// program loads a table into a document view and saves it over a target
// with the backup option on, as Save As does, and is killed while it saves.
// After every kill the target is there under its name, either the old file
// byte for byte or the whole new table, and when the new table is in place
// a dated backup holds the old bytes.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>
#include <cstdio>

#include "QvFrameUn.h"
#include "ShellTestSupport.h"

using namespace vyro;

static vyro::test::TIsolatedSettings gSettings;

namespace {

const char* const kSource = "qvd/qvd4js_medium_Customers.qvd";  // 18484 x 13
const char* const kOld = "qvd/qvd4js_small_Products.qvd";

QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The cells of a QVD file as vyro-cli prints them: what two saves of one
// table agree on (the header holds the time of writing).
QByteArray Cells(const QString& path) {
  QProcess cat;
  cat.start(QStringLiteral(VYRO_CLI_PATH), {QStringLiteral("cat"), path});
  if (!cat.waitForFinished(120000) || cat.exitCode() != 0) return "unreadable";
  return cat.readAllStandardOutput();
}

// The child: load SOURCE, then say so and save it as TARGET.
int SaveInChild(const QString& source, const QString& target) {
  TQvFrame f;
  TVyroOptions o = f.Options();
  o.Backup = true;
  f.SetOptions(o);
  f.LoadData(source);
  vyro::test::WaitForWork(f);
  std::fputs("saving\n", stdout);
  std::fflush(stdout);
  if (!f.SaveAsTo(target, 1)) return 3;
  vyro::test::WaitForWork(f);
  std::fputs("saved\n", stdout);
  std::fflush(stdout);
  return gSettings.Errors.isEmpty() ? 0 : 4;
}

}  // namespace

class TSaveKilledTest : public QObject {
  Q_OBJECT

  QTemporaryDir FDir;

  // Runs the child over Target; kills it DelayUs after it starts saving
  // (never, when negative). Returns the microseconds the save ran (without
  // the child's exit).
  qint64 RunChild(const QString& Target, qint64 DelayUs) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--save-child"), vyro::test::Sample(QString::fromLatin1(kSource)), Target});
    if (!child.waitForStarted(60000)) return -1;
    while (!child.canReadLine())
      if (!child.waitForReadyRead(120000)) return -1;
    QElapsedTimer clock;
    clock.start();
    if (DelayUs >= 0) {
      QThread::usleep(static_cast<unsigned long>(DelayUs));
      child.kill();
      child.waitForFinished(120000);
      return clock.nsecsElapsed() / 1000;
    }
    child.readLine();
    while (!child.canReadLine())
      if (!child.waitForReadyRead(120000)) return -1;
    const qint64 span = clock.nsecsElapsed() / 1000;
    child.waitForFinished(120000);
    return span;
  }

 private slots:
  void aKilledSaveLeavesTheOldOrTheNewFileAndItsBackup() {
    VYRO_QSKIP_NO_TESTDATA();
    const QString ref = FDir.filePath(QStringLiteral("ref.qvd"));
    const qint64 span = RunChild(ref, -1);
    QVERIFY(span > 0);
    const QByteArray fresh = Cells(ref);
    const QString target = FDir.filePath(QStringLiteral("out/T.qvd"));
    QVERIFY(QDir(FDir.path()).mkpath(QStringLiteral("out")));
    QFile::copy(vyro::test::Sample(QString::fromLatin1(kOld)), target);
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    int old = 0, now = 0;
    for (int k = 0; k < 16; ++k) {
      const QByteArray before = Bytes(target);
      QDir out(FDir.filePath(QStringLiteral("out")));
      for (const QString& b : out.entryList({QStringLiteral("*.bak")}, QDir::Files)) out.remove(b);
      RunChild(target, QRandomGenerator::global()->bounded(span + span / 5 + 1));
      const QByteArray after = Bytes(target);
      const QStringList baks = out.entryList({QStringLiteral("*.bak")}, QDir::Files);
      QVERIFY2(baks.size() <= 1, qPrintable(baks.join(u' ')));
      if (!baks.isEmpty()) QCOMPARE(Bytes(out.filePath(baks.first())), before);
      if (after == before) {
        ++old;
      } else {
        QCOMPARE(Cells(target), fresh);
        QCOMPARE(baks.size(), 1);
        ++now;
      }
      // Every other round starts from the old file again.
      if (k % 2) {
        QFile::remove(target);
        QFile::copy(vyro::test::Sample(QString::fromLatin1(kOld)), target);
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
      }
    }
    qInfo("16 kills within %lld us saves: target old %d, new %d", span, old, now);
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc == 4 && QByteArray(argv[1]) == "--save-child")
    return SaveInChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  TSaveKilledTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_SaveKilled.moc"
