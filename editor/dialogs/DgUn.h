// TDlgFrm: the base of the small modal dialogs: an OK/Cancel bar at the
// bottom, a client panel above it, Enter and Esc handled before the controls
// see them, and the window position kept in the per-user store under
// "DlgFrm" (shared by every dialog on this base, so each opens where the last
// one was closed).
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QPushButton;
class QWidget;

namespace vyro {

class TDlgFrm : public QDialog {
  Q_OBJECT
 public:
  explicit TDlgFrm(QWidget* Parent = nullptr);
  ~TDlgFrm() override;

  QWidget* ClientPanel() const { return FClient; }
  QPushButton* OKBtn() const { return FOKBtn; }
  QPushButton* CancelBtn() const { return FCancelBtn; }

 protected:
  // When set, Enter runs it and the dialog stays open.
  std::function<void()> FOKAction;
  // Empty: the dialog stores no position.
  QString FPositionKey = QStringLiteral("DlgFrm");

  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void done(int Result) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void RestorePosition();
  void SavePosition();

  QWidget* FClient;
  QPushButton* FOKBtn;
  QPushButton* FCancelBtn;
  bool FRestored = false;
  bool FSavedSinceShow = true;
  bool FFiltering = false;
};

}  // namespace vyro
