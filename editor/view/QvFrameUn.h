// TQvFrame: the view of one document in a tab of the main window.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

namespace vyro {

class TQvFrame : public QWidget {
  Q_OBJECT
 public:
  explicit TQvFrame(QWidget* Parent = nullptr);
  ~TQvFrame() override;

  const QString& Filename() const { return FFileName; }
  // Records the name and announces it (tab caption, recent documents), also
  // when the load that follows fails.
  void SetFilename(const QString& Value);
  void LoadData(const QString& Filename);
  bool LoadingData() const { return FLoadingData; }
  // Edits made since the file was loaded or saved.
  bool HasUnsavedEdits() const { return false; }

  void SetPartial(bool Down);
  bool Partial() const;

  // Commands of the main window's menu.
  void OpenActn();

  QToolButton* tbAddTab;
  QToolButton* tbPartial;

 signals:
  void ChangeFile(const QString& FileName);

 private:
  QString FFileName;
  bool FLoadingData = false;
  QLabel* FInfo;
};

}  // namespace vyro
