// The print preview window of grids and texts: captioned "Preview - " and
// the print title, with Print, Setup, Scale, Previous, Next and Close, and
// the page number in its status line. It repaints through the function it
// is given whenever the page set-up changes.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QPrinter;
class QPrintPreviewWidget;
class QToolButton;

namespace vyro {

class TPreviewFrm : public QDialog {
  Q_OBJECT
 public:
  // Grid: the status line reads "Page n of m"; Text: " Page: n".
  enum class TKind { Grid, Text };
  TPreviewFrm(std::unique_ptr<QPrinter> Printer, const QString& Title, TKind Kind,
              QWidget* Parent = nullptr);
  ~TPreviewFrm() override;

  void SetPaint(std::function<void(QPrinter&)> Paint);
  QPrintPreviewWidget* PreviewWidget() const { return FPreview; }
  QPrinter& Printer() const { return *FPrinter; }
  QLabel* StatusLabel() const { return FStatus; }
  // "500%" ... "10%", "Page Width", "Whole Page".
  void SetScale(const QString& Choice);
  QString Scale() const { return FScale; }
  // The text preview's page clicks: left doubles the scale up to 400%
  // (from a fitted page it goes to 100%), right halves it down to 25%.
  void ClickZoom(bool Left);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void UpdateStatus();

  std::unique_ptr<QPrinter> FPrinter;
  QPrintPreviewWidget* FPreview;
  QLabel* FStatus;
  QToolButton* FPrev;
  QToolButton* FNext;
  TKind FKind;
  QString FScale = QStringLiteral("Whole Page");
  std::function<void(QPrinter&)> FPaint;
};

}  // namespace vyro
