// TMFrm: the main window. It holds the documents as tabs and owns what lies
// around them: the "File" menu with the recent documents, dropped files, the
// command line and copies started later, the donation banner, the settings
// file and shutdown.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <QPointer>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "KeyboardShortcutsDlg.h"
#include "VyroOptions.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace vyro {

class TCompareFrame;
class TQvFrame;
class TSingleCopy;
class TVyroPropDlgFrm;

// "Vyro QlikView Data File Editor" and the build-width suffix.
QString ApplicationTitle();

// The three banner texts, in the panel's rich-text markup.
const std::array<QString, 3>& BannerTexts();

struct TRecentEntry {
  QString Title;  // full path; empty when the entry holds no file
  bool Visible = false;
};

class TMFrm : public QMainWindow {
  Q_OBJECT
 public:
  // CmdLineFile: the first command-line argument (may be empty).
  explicit TMFrm(const QString& CmdLineFile = QString(), QWidget* Parent = nullptr);
  // Every file named on the command line: the first goes into the first
  // tab, the others into tabs of their own, as the window is first shown.
  explicit TMFrm(const QStringList& CmdLineFiles, QWidget* Parent = nullptr);
  ~TMFrm() override;

  QTabWidget* PC() const { return FPC; }
  QWidget* Banner() const { return FD; }
  QLabel* BannerLabel() const { return FBannerText; }
  QMenu* ApplicationMenu() const { return FAPM; }
  TQvFrame* Document(int Index) const;
  TQvFrame* ActiveDocument() const;
  TQvFrame* QvFrame1 = nullptr;

  void AddPage();
  void AddRecentDocument(const QString& FileName);
  const TRecentEntry& Recent(int Index) const { return FRecent[static_cast<size_t>(Index)]; }
  QAction* RecentAction(int Index) const { return FRecentActs[static_cast<size_t>(Index)]; }
  void OpenRecent(int Index);
  // Files dropped from the desktop, in the order the desktop reports them.
  void DropFiles(const QStringList& Files);
  // Arguments forwarded by a later start of the program.
  void CmdLineReceived(const QStringList& Args);
  // The close button of a tab; false when the tab stays. True: the tab
  // goes, at once or, when its work is under way, once that has stopped
  // (asked to) or the save the user chose has succeeded. The last tab,
  // once closed, makes way for a blank document.
  bool CloseTab(int Index);
  // The tab whose document holds the file (or is loading it): the same
  // name, the same path once links are resolved, or the same device and
  // inode. Null when none does.
  TQvFrame* TabOf(const QString& FileName) const;
  // Opens the files as one request: a file already open makes its tab the
  // current one; the others go into a tab without a file (when ReuseEmpty)
  // or a new one. A new tab whose load fails goes again; the failures are
  // told in one message once every load has ended.
  void OpenFiles(const QStringList& Files, bool ReuseEmpty);
  void NewTab();
  // Shows the Options dialog; whatever closed it, its values are the
  // program's from then on, in every document.
  void ShowOptions();
  const TVyroOptions& Options() const { return FOptions; }
  TVyroPropDlgFrm* OptionsDlg() const { return FOptionsDlg; }
  TSingleCopy* SingleCopy() const { return FSingleCopy; }

  QAction* OpenActn;
  QAction* SaveActn;
  QAction* SaveAsActn;
  QAction* NewTabAct;
  QAction* OptionsActn;
  QAction* ExitActn;
  // Keys users bring from other programs, beside the menu's: Ctrl+O opens
  // files in new tabs, Ctrl+W closes the tab, Ctrl+Q quits.
  QAction* OpenInNewTabActn;
  QAction* CloseTabActn;
  QAction* QuitActn;
  // Opens the tab closed last again (Ctrl+Shift+T).
  QAction* ReopenTabActn;
  // The commands whose keys the user may set: the window's and a document
  // view's, as the "Keyboard Shortcuts" dialog lists them.
  static std::vector<TShortcutEntry> ShortcutEntries();
  // Asks for files and opens each in a tab of its own.
  void OpenInNewTab();
  // The files of the tabs closed, the last closed first; a tab without a
  // file leaves nothing to open again.
  const QStringList& ClosedPages() const { return FClosedPages; }
  // Opens the closed page again (0: the last closed) and takes it off the list.
  void ReopenClosedPage(int Index = 0);
  // The pager's buttons at the right end of the tab strip: "Insert new
  // page", "Page List", "First", "Last", "Closed Pages".
  QToolButton* PagerButton(const QString& Hint) const;
  // "Compare with...": a menu of the other tabs and "File...", then the
  // compare tab.
  void CompareWith(TQvFrame* A);
  // The compare tab of two views, after the key dialog (Key null; the
  // dialog's default is a field unique in both) or with the key given
  // (empty: in order). Null when the user cancelled or nothing started.
  TCompareFrame* CompareTabs(TQvFrame* A, TQvFrame* B,
                             const std::vector<std::string>* Key = nullptr);
  // Opens the file (or takes the tab that holds it) and compares A with it
  // once it has loaded.
  void CompareWithFile(TQvFrame* A, const QString& File);

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void RemoveTab(QWidget* Page);
  void FormShow();
  void RestoreState();
  void SaveState();
  void UpdateRecentActions();
  void SetBannerVisible(bool Visible);
  void TakeOptions(const TVyroOptions& Value);
  struct TOpenBatch;
  void StartOpen(const std::shared_ptr<TOpenBatch>& Batch, TQvFrame* Frame, const QString& File,
                 bool NewTab);
  void EndOpen(const std::shared_ptr<TOpenBatch>& Batch);
  // The active tab's caption in the tab and the window's title.
  void UpdateCaptions();
  void BuildPager();
  void FillPageList(QMenu* Menu);
  void FillClosedPages(QMenu* Menu);
  // Hints of the strip's own buttons: each tab's close button, the scroll arrows.
  void UpdateTabHints();

  QWidget* FD;
  QLabel* FBannerText;
  QToolButton* FsbClose;
  QTabWidget* FPC;
  QPushButton* FASSB;
  QMenu* FAPM;
  std::array<TRecentEntry, 8> FRecent;
  std::array<QAction*, 8> FRecentActs{};
  TSingleCopy* FSingleCopy;
  TVyroPropDlgFrm* FOptionsDlg = nullptr;
  TVyroOptions FOptions;
  QString FCmdLineFile;
  QStringList FMoreCmdLineFiles;
  QStringList FClosedPages;
  QList<QToolButton*> FPager;
  QPointer<TQvFrame> FLastActive;
  bool FShown = false;
  bool FStateSaved = false;
};

}  // namespace vyro
