// Single copy between real processes: this test holds the running copy, the
// program vyro is started as the second one.
#include <QCheckBox>
#include <QLocalServer>
#include <QProcess>
#include <QTabWidget>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "DMToolsUn.h"
#include "MUn.h"
#include "QvFrameUn.h"
#include "QvTableModel.h"
#include "ShellTestSupport.h"
#include "SingleCopy.h"
#include "VyroPropDlgUn.h"

using namespace vyro;

#if defined(__SANITIZE_ADDRESS__)
// Qt's own code is not instrumented: reading an object deleted under it would
// quietly see the old contents. Freed memory is overwritten instead, so such
// a read fails here as it does in a program whose heap is reused.
extern "C" const char* __asan_default_options() {
  return "max_free_fill_size=1048576:free_fill_byte=85";
}
#endif

static vyro::test::TIsolatedSettings gSettings;

namespace {

QString MakeFile(const QString& name) {
  const QString path = QDir(gSettings.Path()).filePath(name);
  QFile::remove(path);
  QProcess::execute(QStringLiteral(VYRO_CLI_PATH), {QStringLiteral("demo"), path});
  return path;
}

// The second copy reads the same settings folder, so it looks for the same socket.
void StartSecond(QProcess& p, const QStringList& args, const QString& workingDir = QString()) {
  if (!workingDir.isEmpty()) p.setWorkingDirectory(workingDir);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("VYRO_SETTINGS_DIR"), gSettings.Path());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(QStringLiteral(VYRO_EXE_PATH), args);
}

// Runs a real event loop, as the program does, until Done holds: socket
// objects scheduled for deletion go at the points they do in the program,
// which a test polling with processEvents alone does not reproduce.
bool RunLoopUntil(const std::function<bool()>& Done, int TimeoutMs) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (Done()) loop.quit();
  });
  poll.start(10);
  QTimer::singleShot(TimeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  return Done();
}

}  // namespace

class TSingleCopyTest : public QObject {
  Q_OBJECT
  TdmTools* FTools = nullptr;

  std::unique_ptr<TMFrm> Running(bool singleCopy) {
    gSettings.WriteIni(QStringLiteral("[DlgFrm]\ncbSingleCopy_Checked=%1\n")
                           .arg(singleCopy ? QStringLiteral("TRUE") : QStringLiteral("FALSE")));
    auto w = std::make_unique<TMFrm>();
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get())) qWarning("window not exposed");
    return w;
  }

 private slots:
  void initTestCase() { FTools = new TdmTools(this); }
  void init() { gSettings.Reset(); }

  void secondStartHandsItsFileToTheRunningCopy() {
    auto w = Running(true);
    QVERIFY(w->SingleCopy()->Active());
    const QString file = MakeFile(QStringLiteral("forwarded.qvd"));
    QProcess second;
    // Named relative to the second copy's folder, which is not the running one's.
    QVERIFY(QDir::currentPath() != gSettings.Path());
    StartSecond(second, {QStringLiteral("forwarded.qvd")}, gSettings.Path());
    // The second copy waits for our acknowledgement, so keep the loop running.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 60000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(w->PC()->count(), 2);
    vyro::test::WaitForWork(*w->Document(1));
    QCOMPARE(w->Document(1)->Filename(), file);
  }

  void manySecondStartsInQuickSuccession() {
    // Each start hands over a file of its own; they arrive while the earlier
    // ones are still being read, and each second copy quits as soon as it is
    // acknowledged, so connections close under the running copy's feet.
    constexpr int kStarts = 20;
    const QString demo = QDir(gSettings.Path()).filePath(QStringLiteral("demo.qvd"));
    QCOMPARE(QProcess::execute(QStringLiteral(VYRO_CLI_PATH), {QStringLiteral("demo"), demo}), 0);
    QStringList files;
    for (int i = 0; i < kStarts; ++i) {
      files << QDir(gSettings.Path())
                   .filePath(QStringLiteral("many%1.qvd").arg(i, 2, 10, QChar(u'0')));
      QVERIFY(QFile::copy(demo, files.back()));
    }
    auto w = Running(true);
    QVERIFY(w->SingleCopy()->Active());
    // What a load that lets window messages through, or a message box, does
    // while a handover is handled: the event loop runs on, and the second
    // copy ends meanwhile.
    connect(w->SingleCopy(), &TSingleCopy::CmdLineReceived, this, [] {
      QElapsedTimer busy;
      busy.start();
      while (busy.elapsed() < 150) {
        QThread::msleep(20);
        QCoreApplication::processEvents();
      }
    });
    std::vector<std::unique_ptr<QProcess>> starts;
    int next = 0;
    QTimer launcher;
    connect(&launcher, &QTimer::timeout, this, [&] {
      if (next == kStarts) return;
      starts.push_back(std::make_unique<QProcess>());
      StartSecond(*starts.back(), {files[next++]});
    });
    launcher.start(100);
    const auto allDone = [&] {
      if (next < kStarts) return false;
      for (const auto& p : starts)
        if (p->state() != QProcess::NotRunning) return false;
      if (w->PC()->count() != 1 + kStarts) return false;
      for (int i = 1; i <= kStarts; ++i)
        if (w->Document(i)->LoadingData()) return false;
      return true;
    };
    RunLoopUntil(allDone, 180000);
    launcher.stop();
    QCOMPARE(next, kStarts);
    for (const auto& p : starts) {
      QCOMPARE(p->state(), QProcess::NotRunning);
      QCOMPARE(p->exitStatus(), QProcess::NormalExit);
      QCOMPARE(p->exitCode(), 0);
    }
    QCOMPARE(w->PC()->count(), 1 + kStarts);
    QStringList opened;
    for (int i = 1; i <= kStarts; ++i) {
      TQvFrame* f = w->Document(i);
      QVERIFY2(f->Model()->rowCount() > 0, qPrintable(f->Filename()));
      opened << f->Filename();
    }
    opened.sort();
    QCOMPARE(opened, files);
    QVERIFY(w->isVisible());
    QVERIFY(w->SingleCopy()->Active());
  }

  void secondStartWithoutArgumentsOnlyEnds() {
    auto w = Running(true);
    QProcess second;
    StartSecond(second, {});
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 60000);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(w->PC()->count(), 1);
  }

  void withSingleCopyOffASecondWindowOpens() {
    auto w = Running(false);
    QVERIFY(!w->SingleCopy()->Active());
    QProcess second;
    StartSecond(second, {MakeFile(QStringLiteral("own.qvd"))});
    QVERIFY(second.waitForStarted(30000));
    // It keeps running as a copy of its own.
    QVERIFY(!second.waitForFinished(5000));
    QCOMPARE(w->PC()->count(), 1);
    second.kill();
    second.waitForFinished(30000);
    QLocalServer::removeServer(SingleCopyServerName());
  }

  void optionsDialogSwitchesTheService() {
    auto w = Running(true);
    QVERIFY(w->SingleCopy()->Active());
    TVyroPropDlgFrm* dlg = w->OptionsDlg();
    dlg->cbSingleCopy->setChecked(false);
    QTimer::singleShot(0, dlg, [dlg] { dlg->reject(); });
    w->ShowOptions();
    QVERIFY(!w->SingleCopy()->Active());
  }

  void staleSocketIsReplaced() {
    // What a crashed copy leaves: a socket file nobody listens on.
    const QString path = QDir(QDir::tempPath()).filePath(SingleCopyServerName());
    QFile::remove(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = path.toLocal8Bit();
    QVERIFY(static_cast<size_t>(p.size()) < sizeof(addr.sun_path));
    memcpy(addr.sun_path, p.constData(), static_cast<size_t>(p.size()));
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
    QVERIFY(QFile::exists(path));
    TSingleCopy copy;
    copy.SetActive(true);
    QVERIFY(copy.Active());
    QSignalSpy received(&copy, &TSingleCopy::CmdLineReceived);
    QProcess second;
    StartSecond(second, {QStringLiteral("x")});
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 60000);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toStringList(),
             QStringList({QDir::current().absoluteFilePath(QStringLiteral("x"))}));
  }
};

QTEST_MAIN(TSingleCopyTest)
#include "tst_SingleCopy.moc"
