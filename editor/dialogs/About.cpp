/*
 * Builds the fixed-size About window in its constructor: product name, description, version, a
 * link and a Close button, stacked in one column. It holds no state beyond its widgets, which Qt
 * deletes with the dialog.
 */
#include "About.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vyro {

const char* const kMakerSite = "https://vyro.orvane.com/";
const char* const kDonateUrl = "https://vyro.orvane.com/donate";
const char* const kHelpUrl = "https://vyro.orvane.com/forum";

TAboutFrm::TAboutFrm(QWidget* Parent) : QDialog(Parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setWindowTitle(tr("About Box"));
  setFixedSize(438, 274);
  setObjectName(QStringLiteral("AboutFrm"));
  // A frameless window has no border of its own, so one is drawn here. The selector matches the
  // object name set above, which keeps the border off the child widgets.
  setStyleSheet(QStringLiteral("#AboutFrm { border: 1px solid palette(mid); }"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 16);
  auto* picture = new QLabel(QStringLiteral("Vyro"), this);
  picture->setObjectName(QStringLiteral("imProduct"));
  QFont big = picture->font();
  big.setPointSize(28);
  big.setBold(true);
  picture->setFont(big);
  picture->setAlignment(Qt::AlignCenter);
  picture->setMinimumHeight(90);
  layout->addWidget(picture);
  lbDescription = new QLabel(QStringLiteral(VYRO_DESCRIPTION), this);
  lbDescription->setAlignment(Qt::AlignCenter);
  layout->addWidget(lbDescription);
  lbVersion = new QLabel(QStringLiteral("Version: ") + QStringLiteral(VYRO_VERSION), this);
  lbVersion->setAlignment(Qt::AlignCenter);
  layout->addWidget(lbVersion);
  // The single arg call fills both %1 marks, so the visible text and the target are the same.
  lbLink = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(QString::fromLatin1(kMakerSite)),
                      this);
  lbLink->setAlignment(Qt::AlignCenter);
  // Without this a click would only emit linkActivated and open nothing.
  lbLink->setOpenExternalLinks(true);
  layout->addWidget(lbLink);
  layout->addStretch(1);
  btClose = new QPushButton(tr("Close"), this);
  layout->addWidget(btClose, 0, Qt::AlignHCenter);
  connect(btClose, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace vyro
