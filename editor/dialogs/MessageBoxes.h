// Errors and questions put to the user in message boxes. A box is never
// narrower than its title needs, so the title bar shows the title whole;
// tests replace both with handlers of their own, since a box would wait for
// a click that never comes.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QWidget;

namespace vyro {

// How a failed command reaches the user.
using TErrorHandler = std::function<void(QWidget* Parent, const QString& Message)>;
void SetErrorHandler(TErrorHandler Handler);
// An error box titled "Error" with an OK button.
void ShowError(QWidget* Parent, const QString& Message);

// The questions a view asks.
using TQuestionHandler = std::function<QMessageBox::StandardButton(
    QWidget* Parent, const QString& Text, QMessageBox::StandardButtons Buttons)>;
void SetQuestionHandler(TQuestionHandler Handler);
// A warning box titled with the program's name; the button the user chose.
QMessageBox::StandardButton AskQuestion(QWidget* Parent, const QString& Text,
                                        QMessageBox::StandardButtons Buttons);
// The same with captions of the question's own on some of the buttons
// ("Overwrite" on Yes); the answer is still the standard button.
QMessageBox::StandardButton AskQuestion(
    QWidget* Parent, const QString& Text, QMessageBox::StandardButtons Buttons,
    const std::vector<std::pair<QMessageBox::StandardButton, QString>>& Captions);

// The box the two above show, made but not shown.
std::unique_ptr<QMessageBox> MakeMessageBox(QMessageBox::Icon Icon, QWidget* Parent,
                                            const QString& Title, const QString& Text,
                                            QMessageBox::StandardButtons Buttons);

}  // namespace vyro
