// A panel of the document view's status bar. It shows one line: at most
// kStatusTextChars characters of what it is given (a cell can hold
// megabytes) and, painted, what fits its width with an ellipsis. Its minimum
// width is fixed, so no text widens the window that holds it.
#pragma once

#include <QLabel>
#include <QString>

namespace vyro {

inline constexpr int kStatusTextChars = 200;

// The first `Max` characters of `Text` on one line (line breaks and tabs as
// spaces), with an ellipsis when there was more.
QString BoundedLine(const QString& Text, int Max = kStatusTextChars);

class TStatusPanel : public QLabel {
  Q_OBJECT
 public:
  explicit TStatusPanel(const QString& Text, QWidget* Parent = nullptr);
  // Hides QLabel's: the panel keeps only the bounded line.
  void setText(const QString& Text);
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* Event) override;
};

}  // namespace vyro
