#include "QvFrameUn.h"

#include <QFileDialog>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace vyro {

TQvFrame::TQvFrame(QWidget* Parent) : QWidget(Parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QToolBar(this);
  tbAddTab = new QToolButton(bar);
  tbAddTab->setText(tr("New"));
  tbAddTab->setToolTip(tr("New Tab"));
  bar->addWidget(tbAddTab);
  tbPartial = new QToolButton(bar);
  tbPartial->setText(tr("Partial"));
  tbPartial->setToolTip(tr("Load 1000 Records Only"));
  tbPartial->setCheckable(true);
  bar->addWidget(tbPartial);
  layout->addWidget(bar);
  FInfo = new QLabel(this);
  FInfo->setAlignment(Qt::AlignCenter);
  layout->addWidget(FInfo, 1);
}

TQvFrame::~TQvFrame() = default;

void TQvFrame::SetFilename(const QString& Value) {
  FFileName = Value;
  emit ChangeFile(Value);
}

void TQvFrame::LoadData(const QString& Filename) {
  if (Filename.isEmpty() || FLoadingData) return;
  FInfo->setText(Filename);
}

void TQvFrame::SetPartial(bool Down) { tbPartial->setChecked(Down); }
bool TQvFrame::Partial() const { return tbPartial->isChecked(); }

void TQvFrame::OpenActn() {
  if (FLoadingData) return;
  const QString name = QFileDialog::getOpenFileName(this, tr("Open"), QString(),
                                                    tr("QlikView Files (*.qvd *.qvx)"));
  if (name.isEmpty()) return;
  SetFilename(name);
  LoadData(name);
}

}  // namespace vyro
