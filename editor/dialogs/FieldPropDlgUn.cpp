/*
 * Builds a read-only window in one constructor: a coloured band with the field's name, and under
 * it a column of bold captions beside a column of values. A local lambda makes each caption and
 * its value label as a pair and records the pair in FLines, which the constructor then walks to
 * size the caption column and which Lines() hands to callers. The value labels start out empty,
 * for the caller to fill.
 */
#include "FieldPropDlgUn.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "DMToolsUn.h"

namespace vyro {

TFieldPropDlgFrm::TFieldPropDlgFrm(QWidget* Parent) : TDlgFrm(Parent) {
  setWindowTitle(tr("Field Metadata"));
  setObjectName(QStringLiteral("TFieldPropDlgFrm"));
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  CancelBtn()->hide();
  // Both colours fall back to fixed ones while there is no TdmTools instance, so the dialog can be
  // built without it.
  const TdmTools* tools = TdmTools::Instance();
  const QColor band = tools ? tools->AccentColor() : QColor(43, 87, 154);
  const QColor captions = tools ? tools->PanelColor() : QColor(222, 230, 242);

  auto* outer = new QVBoxLayout(ClientPanel());
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* top = new QWidget(ClientPanel());
  top->setObjectName(QStringLiteral("TopPanel"));
  top->setFixedHeight(60);
  top->setAutoFillBackground(true);
  // The id selector keeps the background on the panel itself; a bare rule would pass on to the
  // label inside it.
  top->setStyleSheet(QStringLiteral("#TopPanel { background-color: %1; }").arg(band.name()));
  auto* tl = new QHBoxLayout(top);
  tl->setContentsMargins(12, 0, 12, 0);
  FieldNameLbl = new QLabel(top);
  FieldNameLbl->setObjectName(QStringLiteral("FieldNameLbl"));
  QFont big(QStringLiteral("Calibri"));
  big.setPointSize(30);
  FieldNameLbl->setFont(big);
  FieldNameLbl->setStyleSheet(QStringLiteral("color: white;"));
  tl->addWidget(FieldNameLbl);
  outer->addWidget(top);

  auto* body = new QWidget(ClientPanel());
  auto* bl = new QHBoxLayout(body);
  bl->setContentsMargins(0, 0, 0, 0);
  bl->setSpacing(0);
  auto* left = new QWidget(body);
  left->setObjectName(QStringLiteral("CaptionPanel"));
  left->setFixedWidth(179);
  left->setStyleSheet(
      QStringLiteral("#CaptionPanel { background-color: %1; }").arg(captions.name()));
  auto* right = new QWidget(body);
  right->setObjectName(QStringLiteral("ValuePanel"));
  right->setStyleSheet(QStringLiteral("#ValuePanel { background-color: white; }"));
  auto* ll = new QVBoxLayout(left);
  auto* rl = new QVBoxLayout(right);
  // Equal margins and spacing in both columns, together with the equal label heights set below,
  // keep each caption level with its value.
  for (QVBoxLayout* l : {ll, rl}) {
    l->setContentsMargins(10, 10, 10, 10);
    l->setSpacing(6);
  }
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(11);
  QFont bold = font;
  bold.setBold(true);
  const auto line = [&](const QString& caption, const char* name) {
    auto* c = new QLabel(caption, left);
    c->setFont(bold);
    c->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* v = new QLabel(right);
    v->setObjectName(QString::fromLatin1(name));
    v->setFont(font);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Data that looks like HTML is shown as it stands; the label's default format would render it
    // as rich text.
    v->setTextFormat(Qt::PlainText);
    // Both labels of a line share one height, so the columns stay level.
    const int h = QFontMetrics(bold).height() + 4;
    c->setFixedHeight(h);
    v->setFixedHeight(h);
    ll->addWidget(c);
    rl->addWidget(v);
    FLines.emplace_back(caption, v);
    return v;
  };
  SelectedValueLbl = line(tr("Selected Value:"), "SelectedValueLbl");
  LengthLbl = line(tr("Length:"), "LengthLbl");
  LeadingSpacesLbl = line(tr("Leading Spaces:"), "LeadingSpacesLbl");
  TrailingSpacesLbl = line(tr("Trailing Spaces:"), "TrailingSpacesLbl");
  SelectedValueCountLbl = line(tr("Selected Value Count:"), "SelectedValueCountLbl");
  DataTypeLbl = line(tr("Data Type:"), "DataTypeLbl");
  UniqueValuesLbl = line(tr("Unique Values:"), "UniqueValuesLbl");
  NullValuesLbl = line(tr("Null Values:"), "NullValuesLbl");
  UniqnessLbl = line(tr("Uniqness:"), "UniqnessLbl");
  BitwidthLbl = line(tr("Bit width:"), "BitwidthLbl");
  SizeBytesLbl = line(tr("Size Bytes:"), "SizeBytesLbl");
  XMLTypeLbl = line(tr("XML Type:"), "XMLTypeLbl");
  TagsLbl = line(tr("Tags:"), "TagsLbl");
  CommentsLbl = line(tr("Comments:"), "CommentsLbl");
  // The stretch takes up the spare height in both columns, so the lines stay packed at the top and
  // level.
  ll->addStretch(1);
  rl->addStretch(1);
  // The captions' column is 179 pixels wide where the font is Tahoma; a
  // wider substitute font must not cut the longest caption.
  int widest = 0;
  for (const auto& [caption, label] : FLines)
    widest = std::max(widest, QFontMetrics(bold).horizontalAdvance(caption));
  // The margins take 20 of the 24 pixels and 4 are spare: a widest caption of 150 gives 174, so
  // 179 stands, while one of 170 gives 194.
  left->setFixedWidth(std::max(179, widest + 24));
  bl->addWidget(left);
  bl->addWidget(right, 1);
  outer->addWidget(body, 1);
  // The bottom bar as the table's metadata dialog has it: the product's button
  // at the left, OK at the right.
  ProductBtn = new QPushButton(tr("Vyro on the Web..."));
  ProductBtn->setObjectName(QStringLiteral("ProductBtn"));
  // Keeps the button from becoming the dialog's default when it has the focus.
  ProductBtn->setAutoDefault(false);
  if (auto* bar =
          qobject_cast<QHBoxLayout*>(findChild<QWidget*>(QStringLiteral("ButtonBar"))->layout()))
    bar->insertWidget(0, ProductBtn);
  resize(764, 484 + 41);
}

}  // namespace vyro
