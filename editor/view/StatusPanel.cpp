#include "StatusPanel.h"

#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace vyro {

QString BoundedLine(const QString& Text, int Max) {
  QString out = Text.size() > Max ? Text.left(Max) : Text;
  // A surrogate pair is not cut in two.
  if (out.size() < Text.size() && !out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);
  for (QChar& c : out)
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') ||
        c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      c = QLatin1Char(' ');
  if (out.size() < Text.size()) out += QChar(0x2026);
  return out;
}

TStatusPanel::TStatusPanel(const QString& Text, QWidget* Parent) : QLabel(Parent) {
  setTextFormat(Qt::PlainText);
  setText(Text);
}

void TStatusPanel::setText(const QString& Text) { QLabel::setText(BoundedLine(Text)); }

QSize TStatusPanel::minimumSizeHint() const {
  return {minimumWidth(), QLabel::minimumSizeHint().height()};
}

QSize TStatusPanel::sizeHint() const {
  // Room for a short text, a few hundred pixels at most for a long one;
  // what does not fit is elided.
  const QSize s = QLabel::sizeHint();
  return {std::min(s.width(), 400), s.height()};
}

void TStatusPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = contentsRect();
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
  style()->drawItemText(&p, r, static_cast<int>(alignment()), palette(), isEnabled(), shown,
                        foregroundRole());
}

}  // namespace vyro
