#include "MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>

namespace vyro {

namespace {

TErrorHandler& Errors() {
  static TErrorHandler h;
  return h;
}

TQuestionHandler& Questions() {
  static TQuestionHandler h;
  return h;
}

// What a title bar needs to show Title whole. Window managers draw titles
// bold or larger than the dialog's text and put the window's icon and two or
// three buttons beside them; Qt's own allowance for a message box measures
// a plain font and leaves room for none of that, which cut titles short.
int TitleBarWidth(const QString& Title) {
  QFont font = QApplication::font();
  font.setBold(true);
  const QFontMetrics fm(font);
  const int button = fm.height() + 12;
  return fm.horizontalAdvance(Title) + 4 * button + 2 * fm.averageCharWidth();
}

}  // namespace

void SetErrorHandler(TErrorHandler Handler) { Errors() = std::move(Handler); }

void SetQuestionHandler(TQuestionHandler Handler) { Questions() = std::move(Handler); }

std::unique_ptr<QMessageBox> MakeMessageBox(QMessageBox::Icon Icon, QWidget* Parent,
                                            const QString& Title, const QString& Text,
                                            QMessageBox::StandardButtons Buttons) {
  auto box = std::make_unique<QMessageBox>(Icon, Title, Text, Buttons, Parent);
  // The box sizes itself from its layout's minimum width when shown; a
  // spacer as wide as the title bar needs sets that minimum.
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
    grid->addItem(new QSpacerItem(TitleBarWidth(Title), 0, QSizePolicy::Fixed), grid->rowCount(), 0,
                  1, grid->columnCount());
  return box;
}

void ShowError(QWidget* Parent, const QString& Message) {
  if (Errors()) {
    Errors()(Parent, Message);
    return;
  }
  MakeMessageBox(QMessageBox::Critical, Parent, QStringLiteral("Error"), Message, QMessageBox::Ok)
      ->exec();
}

QMessageBox::StandardButton AskQuestion(QWidget* Parent, const QString& Text,
                                        QMessageBox::StandardButtons Buttons) {
  if (Questions()) return Questions()(Parent, Text, Buttons);
  const auto box = MakeMessageBox(QMessageBox::Warning, Parent,
                                  QApplication::applicationDisplayName(), Text, Buttons);
  return static_cast<QMessageBox::StandardButton>(box->exec());
}

QMessageBox::StandardButton AskQuestion(
    QWidget* Parent, const QString& Text, QMessageBox::StandardButtons Buttons,
    const std::vector<std::pair<QMessageBox::StandardButton, QString>>& Captions) {
  if (Questions()) return Questions()(Parent, Text, Buttons);
  const auto box = MakeMessageBox(QMessageBox::Warning, Parent,
                                  QApplication::applicationDisplayName(), Text, Buttons);
  for (const auto& [button, caption] : Captions)
    if (QAbstractButton* b = box->button(button)) b->setText(caption);
  return static_cast<QMessageBox::StandardButton>(box->exec());
}

}  // namespace vyro
