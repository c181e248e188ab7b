#include "LoadStatementFrmUn.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <Qsci/qsciscintilla.h>

#include "TextEditorFrameUn.h"

namespace vyro {

TLoadStatementFrm::TLoadStatementFrm(QWidget* Parent) : TDlgFrm(Parent) {
  setObjectName(QStringLiteral("LoadStatementFrm"));
  setWindowTitle(QStringLiteral("Generate Load Statement"));
  setSizeGripEnabled(true);
  auto* lay = new QVBoxLayout(ClientPanel());
  lay->setContentsMargins(0, 0, 0, 0);
  FSe = new TTextEditorFrame(ClientPanel());
  lay->addWidget(FSe);
  OKBtn()->setText(QStringLiteral("Copy to Clipboard"));
  OKBtn()->setMinimumWidth(OKBtn()->sizeHint().width());
  OKBtn()->parentWidget()->setFixedWidth(OKBtn()->sizeHint().width() +
                                         CancelBtn()->sizeHint().width() + 12);
  resize(610, 334 + 41);
}

QString TLoadStatementFrm::StatementText() const {
  QString text = FSe->Text();
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines = text.split(QLatin1Char('\n'));
  // The editor's last line ends without a break; a text that ended with
  // one leaves an empty last line, which is not a line of its own.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  QString out;
  for (const QString& l : lines) out += l + QStringLiteral("\r\n");
  return out;
}

bool TLoadStatementFrm::eventFilter(QObject* Watched, QEvent* Event) {
  // Enter in the editor breaks the line; elsewhere it copies.
  if (Event->type() == QEvent::KeyPress && Watched->isWidgetType()) {
    const int key = static_cast<QKeyEvent*>(Event)->key();
    auto* w = static_cast<QWidget*>(Watched);
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && FSe->isAncestorOf(w)) return false;
  }
  return TDlgFrm::eventFilter(Watched, Event);
}

}  // namespace vyro
