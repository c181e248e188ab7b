#include "PreviewFrm.h"

#include <QActionGroup>
#include <QGraphicsView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "MessageBoxes.h"

namespace vyro {

namespace {

const char* const kScales[] = {"500%", "200%", "150%", "100%",       "75%",
                               "50%",  "25%",  "10%",  "Page Width", "Whole Page"};

}  // namespace

TPreviewFrm::TPreviewFrm(std::unique_ptr<QPrinter> Printer, const QString& Title, TKind Kind,
                         QWidget* Parent)
    : QDialog(Parent), FPrinter(std::move(Printer)), FKind(Kind) {
  setObjectName(QStringLiteral("PreviewFrm"));
  setWindowTitle(QStringLiteral("Preview - ") + Title);
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  auto* bar = new QToolBar(this);
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  lay->addWidget(bar);
  FPreview = new QPrintPreviewWidget(FPrinter.get(), this);
  lay->addWidget(FPreview, 1);
  FStatus = new QLabel(this);
  FStatus->setObjectName(QStringLiteral("PreviewStatus"));
  FStatus->setContentsMargins(6, 3, 6, 3);
  lay->addWidget(FStatus);

  auto button = [&](const QString& text, const char* icon) {
    auto* b = new QToolButton(bar);
    b->setText(text);
    b->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setObjectName(QStringLiteral("tb") + QString(text).remove(QLatin1Char(' ')));
    bar->addWidget(b);
    return b;
  };
  QToolButton* print = button(QStringLiteral("Print"), "document-print");
  QToolButton* setup = button(QStringLiteral("Setup"), "document-page-setup");
  QToolButton* scale = button(QStringLiteral("Scale"), "zoom-in");
  FPrev = button(QStringLiteral("Previous"), "go-previous");
  FNext = button(QStringLiteral("Next"), "go-next");
  bar->addSeparator();
  QToolButton* close = button(QStringLiteral("Close"), "window-close");
  for (QToolButton* b : {FPrev, FNext}) {
    // Held down, the page buttons repeat: after 400 ms, then every 100 ms.
    b->setAutoRepeat(true);
    b->setAutoRepeatDelay(400);
    b->setAutoRepeatInterval(100);
  }
  auto* menu = new QMenu(scale);
  menu->setObjectName(QStringLiteral("ScaleMenu"));
  auto* group = new QActionGroup(menu);
  for (const char* s : kScales) {
    QAction* a = menu->addAction(QString::fromLatin1(s));
    a->setCheckable(true);
    a->setChecked(FScale == a->text());
    group->addAction(a);
    connect(a, &QAction::triggered, this, [this, a] { SetScale(a->text()); });
  }
  scale->setMenu(menu);
  scale->setPopupMode(QToolButton::InstantPopup);

  connect(FPreview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* P) {
    if (!FPaint) return;
    try {
      FPaint(*P);
    } catch (const std::exception& e) {
      ShowError(this, QString::fromUtf8(e.what()));
    }
  });
  connect(FPreview, &QPrintPreviewWidget::previewChanged, this, &TPreviewFrm::UpdateStatus);
  connect(print, &QToolButton::clicked, this, [this] {
    QPrintDialog dlg(FPrinter.get(), this);
    if (dlg.exec() == QDialog::Accepted) FPreview->print();
  });
  connect(setup, &QToolButton::clicked, this, [this] {
    QPageSetupDialog dlg(FPrinter.get(), this);
    if (dlg.exec() == QDialog::Accepted) FPreview->updatePreview();
  });
  connect(FPrev, &QToolButton::clicked, this, [this] {
    FPreview->setCurrentPage(FPreview->currentPage() - 1);
    UpdateStatus();
  });
  connect(FNext, &QToolButton::clicked, this, [this] {
    FPreview->setCurrentPage(FPreview->currentPage() + 1);
    UpdateStatus();
  });
  connect(close, &QToolButton::clicked, this, &QDialog::reject);
  SetScale(FScale);
  if (FKind == TKind::Text)
    if (auto* view = FPreview->findChild<QGraphicsView*>())
      view->viewport()->installEventFilter(this);
  setWindowState(windowState() | Qt::WindowMaximized);
  resize(1000, 720);
}

TPreviewFrm::~TPreviewFrm() = default;

void TPreviewFrm::SetPaint(std::function<void(QPrinter&)> Paint) {
  FPaint = std::move(Paint);
  FPreview->updatePreview();
  UpdateStatus();
}

void TPreviewFrm::SetScale(const QString& Choice) {
  FScale = Choice;
  if (Choice == QStringLiteral("Page Width")) {
    FPreview->fitToWidth();
  } else if (Choice == QStringLiteral("Whole Page")) {
    FPreview->fitInView();
  } else {
    FPreview->setZoomMode(QPrintPreviewWidget::CustomZoom);
    // The widget's 100% is the page at the screen's resolution.
    FPreview->setZoomFactor(QString(Choice).remove(QLatin1Char('%')).toDouble() / 100.0);
  }
}

void TPreviewFrm::ClickZoom(bool Left) {
  const bool fitted = !FScale.endsWith(QLatin1Char('%'));
  const double now = fitted ? 1.0 : QString(FScale).remove(QLatin1Char('%')).toDouble() / 100.0;
  double next = Left ? (fitted ? 1.0 : std::min(4.0, now * 2)) : std::max(0.25, now / 2);
  SetScale(QString::number(qRound(next * 100)) + QLatin1Char('%'));
}

bool TPreviewFrm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::MouseButtonPress) {
    const auto button = static_cast<QMouseEvent*>(Event)->button();
    if (button == Qt::LeftButton || button == Qt::RightButton) {
      ClickZoom(button == Qt::LeftButton);
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TPreviewFrm::UpdateStatus() {
  const int page = FPreview->currentPage(), count = FPreview->pageCount();
  FPrev->setEnabled(page > 1);
  FNext->setEnabled(page < count);
  FStatus->setText(FKind == TKind::Grid ? QStringLiteral("Page %1 of %2").arg(page).arg(count)
                                        : QStringLiteral(" Page: %1").arg(page));
}

}  // namespace vyro
