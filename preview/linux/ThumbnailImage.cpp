/*
 * Draws the first records of a table as a square grid picture in memory. MetricsFor turns Size
 * into text height, line height, padding and border, and both RowsThatFit and RenderThumbnail
 * start from it, so the rows a caller asks for match the rows there is room to draw.
 * RenderThumbnail settles the column positions first, then paints fills, texts, grid lines and
 * frame in that order, each over the one before. Strings of the table pass through Text before
 * they are measured or drawn.
 */
#include "ThumbnailImage.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <algorithm>

namespace vyro::thumbnail {

namespace {

// Everything scales with the text height, so that 128 and 1024 pixels show
// about the same number of records.
struct TMetrics {
  int Pixel;   // text size
  int Line;    // height of the caption, the header row and every record
  int Pad;     // space left and right of a text in its cell
  int Border;  // frame around the picture
};

TMetrics MetricsFor(int Size) {
  TMetrics m;
  m.Pixel = std::max(6, Size / 22);
  m.Line = m.Pixel + std::max(3, m.Pixel / 2);
  m.Pad = std::max(2, m.Pixel / 3);
  m.Border = std::max(1, Size / 128);
  return m;
}

QFont Font(int Pixel, bool Bold, bool Fixed) {
  QFont f;
  f.setFamilies(Fixed ? QStringList{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")}
                      : QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
  f.setStyleHint(Fixed ? QFont::Monospace : QFont::SansSerif);
  // Pixels, not points, so the text height does not depend on a screen resolution.
  f.setPixelSize(Pixel);
  f.setBold(Bold);
  return f;
}

// The length is passed along, so a zero byte inside the string does not end the text.
QString Text(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString Caption(const TFirstRecords& t) {
  const QLocale english(QLocale::English);
  QString count;
  // A negative RecordCount stands for an unknown total: the caption then counts the rows held and
  // adds a plus sign, such as "13+ records".
  if (t.RecordCount >= 0)
    count = t.RecordCount == 1 ? QStringLiteral("1 record")
                               : english.toString(static_cast<qlonglong>(t.RecordCount)) +
                                     QStringLiteral(" records");
  else
    count = english.toString(static_cast<qlonglong>(t.Rows.size())) + QStringLiteral("+ records");
  const QString name = Text(t.TableName);
  return name.isEmpty() ? count : name + QStringLiteral("  \u00b7  ") + count;
}

}  // namespace

// Size 256 leaves 252 pixels inside the border, which is 15 lines of 16 and so 13 records. Size 16
// has room for one line only, and the limit turns -1 into 0.
int RowsThatFit(int Size) {
  const TMetrics m = MetricsFor(Size);
  // The caption and the header row take two lines.
  return std::max(0, (Size - 2 * m.Border) / m.Line - 2);
}

QImage RenderThumbnail(const TFirstRecords& Table, int Size) {
  const TMetrics m = MetricsFor(Size);
  QImage image(Size, Size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels until it is filled.
  image.fill(QColor(0xFF, 0xFF, 0xFF));
  QPainter p(&image);
  p.setRenderHint(QPainter::TextAntialiasing);

  const QColor lines(0xC8, 0xCF, 0xD8), headerFill(0xE3, 0xEA, 0xF3), captionFill(0x1F, 0x4E, 0x79),
      numberFill(0xF2, 0xF4, 0xF7), ink(0x20, 0x20, 0x20), faint(0x6B, 0x72, 0x80);
  const QFont captionFont = Font(m.Pixel, true, false), headerFont = Font(m.Pixel, true, false),
              cellFont = Font(m.Pixel, false, true), numberFont = Font(m.Pixel, false, false);
  // Each text must be measured with the font that draws it, or the elided text would not match its
  // cell.
  const QFontMetrics hm(headerFont), cm(cellFont), nm(numberFont);
  const QRect inner(m.Border, m.Border, Size - 2 * m.Border, Size - 2 * m.Border);

  // Caption band.
  const QRect captionRect(inner.left(), inner.top(), inner.width(), m.Line);
  p.fillRect(captionRect, captionFill);
  p.setFont(captionFont);
  p.setPen(Qt::white);
  p.drawText(captionRect.adjusted(m.Pad, 0, -m.Pad, 0), Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetrics(captionFont)
                 .elidedText(Caption(Table), Qt::ElideRight, captionRect.width() - 2 * m.Pad));

  // Table may hold fewer rows than fit, or more; the surplus is not drawn.
  const int rows = std::min<int>(static_cast<int>(Table.Rows.size()), RowsThatFit(Size));
  const int top = captionRect.bottom() + 1;
  // One past the last pixel row of the grid, since QRect::bottom() is itself inside the rectangle.
  // At Size 256 with 13 records this is 18 + 14 * 16 = 242.
  const int bottom = std::min(inner.bottom() + 1, top + (rows + 1) * m.Line);

  // Column 0: record numbers, as wide as the largest one shown.
  const int numberWidth = nm.horizontalAdvance(QString::number(std::max(rows, 1))) + 2 * m.Pad;
  // Parallel lists, one entry per column drawn. Entry 0 is the number column, so field c sits at
  // index c + 1.
  std::vector<int> lefts{inner.left()}, widths{numberWidth};
  // At most 45 percent of the inner width for one field, 113 of 252 pixels, so that a long text
  // leaves room for others.
  const int widest = inner.width() * 9 / 20;
  for (std::size_t c = 0; c < Table.FieldNames.size(); ++c) {
    const int x = lefts.back() + widths.back();
    // Stops once padding would use up practically all the space left.
    if (x >= inner.right() - 2 * m.Pad) break;
    int w = hm.horizontalAdvance(Text(Table.FieldNames[c]));
    // Only the rows drawn count towards the width. Each of them must have a value for every field
    // name reached here, as the index is not checked.
    for (int r = 0; r < rows; ++r)
      w = std::max(w, cm.horizontalAdvance(Text(Table.Rows[static_cast<std::size_t>(r)][c])));
    // A pixel or two more: elision measures in fractions, the widths in whole pixels.
    w = std::clamp(w + 2 * m.Pad + 2, 3 * m.Pixel, widest);
    lefts.push_back(x);
    // The last column is cut at the inner edge, which makes the next round stop.
    widths.push_back(std::min(w, inner.right() + 1 - x));
  }

  p.fillRect(QRect(inner.left(), top, inner.width(), m.Line), headerFill);
  p.fillRect(QRect(inner.left(), top + m.Line, numberWidth, bottom - top - m.Line), numberFill);
  // Keeps texts and grid lines off the border.
  p.setClipRect(inner);
  for (std::size_t c = 0; c < lefts.size(); ++c) {
    const QRect cell0(lefts[c], top, widths[c], m.Line);
    if (c > 0) {
      p.setFont(headerFont);
      p.setPen(ink);
      p.drawText(
          cell0.adjusted(m.Pad, 0, -m.Pad, 0), Qt::AlignVCenter | Qt::AlignLeft,
          hm.elidedText(Text(Table.FieldNames[c - 1]), Qt::ElideRight, widths[c] - 2 * m.Pad));
    }
    for (int r = 0; r < rows; ++r) {
      // Record r lies r + 1 lines below the header's top, because the header takes the first.
      const QRect cell = cell0.translated(0, (r + 1) * m.Line).adjusted(m.Pad, 0, -m.Pad, 0);
      if (c == 0) {
        p.setFont(numberFont);
        p.setPen(faint);
        p.drawText(cell, Qt::AlignCenter, QString::number(r + 1));
      } else {
        p.setFont(cellFont);
        p.setPen(ink);
        p.drawText(cell, Qt::AlignVCenter | Qt::AlignLeft,
                   cm.elidedText(Text(Table.Rows[static_cast<std::size_t>(r)][c - 1]),
                                 Qt::ElideRight, cell.width()));
      }
    }
  }

  // Grid lines over the cells, then the frame.
  p.setPen(lines);
  for (int k = 0; k <= rows + 1; ++k) {
    const int y = top + k * m.Line;
    if (y <= inner.bottom()) p.drawLine(inner.left(), y, inner.right(), y);
  }
  // Starts at 1 because the frame already closes the left side; bottom is exclusive, hence the -
  // 1.
  for (std::size_t c = 1; c < lefts.size(); ++c) p.drawLine(lefts[c], top, lefts[c], bottom - 1);
  p.setClipping(false);
  QPen frame(captionFill);
  frame.setWidth(m.Border);
  p.setPen(frame);
  p.setBrush(Qt::NoBrush);
  // A pen is centred on its outline, so the rectangle moves in by half the border. With Border 2
  // it runs from 1 to 255 and the stroke covers exactly the outer two pixels.
  const qreal half = m.Border / 2.0;
  p.drawRect(QRectF(half, half, Size - m.Border, Size - m.Border));
  p.end();
  return image;
}

}  // namespace vyro::thumbnail
