// Shared set-up of the widget tests: every settings file and per-user store
// goes to a fresh folder, so that no test sees another's state or the user's.
#pragma once

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include "MessageBoxes.h"
#include "QvFrameUn.h"
#include "QvTableModel.h"
#include "VyroSettings.h"

namespace vyro::test {

inline QString TestDataDir() { return QStringLiteral(VYRO_TESTDATA_DIR); }
inline QString Sample(const QString& rel) { return QDir(TestDataDir()).filePath(rel); }

// The text a view's grid shows in a cell.
inline QString Text(TQvFrame& f, int r, int c) { return f.Model()->index(r, c).data().toString(); }

// Selects the cells from (top, left) to (bottom, right), the first current.
inline void Select(TQvFrame& f, int top, int left, int bottom, int right) {
  QTableView* g = f.Grid();
  g->setCurrentIndex(f.Model()->index(top, left));
  g->selectionModel()->select(
      QItemSelection(f.Model()->index(top, left), f.Model()->index(bottom, right)),
      QItemSelectionModel::ClearAndSelect);
}

// Waits until the view's work and its ending (and any job that starts)
// are over, as the user's window would: events run meanwhile.
inline void WaitForWork(TQvFrame& f) { QTRY_VERIFY_WITH_TIMEOUT(!f.Working(), 300000); }

// Call before QApplication exists (QTEST_MAIN's initMain hook).
class TIsolatedSettings {
 public:
  TIsolatedSettings() {
    qputenv("XDG_CONFIG_HOME", QDir(FDir.path()).filePath(QStringLiteral("config")).toUtf8());
    qputenv("VYRO_SETTINGS_DIR", FDir.path().toUtf8());
    SetSettingsFilePath(IniPath());
    // A message box would wait for a click that never comes.
    SetErrorHandler([this](QWidget*, const QString& m) { Errors << m; });
    SetQuestionHandler([this](QWidget*, const QString& m, QMessageBox::StandardButtons) {
      Errors << m;
      return QMessageBox::Cancel;
    });
  }
  // Errors and questions shown while the test ran.
  QStringList Errors;
  QString Path() const { return FDir.path(); }
  QString IniPath() const { return QDir(FDir.path()).filePath(QStringLiteral("vyro.ini")); }
  void Reset() const {
    QFile::remove(IniPath());
    QDir(QDir(FDir.path()).filePath(QStringLiteral("config"))).removeRecursively();
  }
  QString IniText() const {
    QFile f(IniPath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  void WriteIni(const QString& text) const {
    QFile f(IniPath());
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text.toUtf8());
  }

 private:
  QTemporaryDir FDir;
};

}  // namespace vyro::test

#define VYRO_QSKIP_NO_TESTDATA()                                                           \
  do {                                                                                     \
    if (!QDir(::vyro::test::TestDataDir()).exists())                                       \
      QSKIP(qPrintable(                                                                    \
          QStringLiteral("sample folder %1 is absent").arg(::vyro::test::TestDataDir()))); \
  } while (0)
