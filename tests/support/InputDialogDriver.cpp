/*
 * Answers QInputDialog windows from a queue of texts and cancels.
 */
#include "tests/support/InputDialogDriver.h"

#include <QInputDialog>

namespace TestSupport {

InputDialogDriver::InputDialogDriver(QObject *parent)
    : WindowDriver(parent)
{}

bool InputDialogDriver::accepts(QWidget *window) const
{
    return qobject_cast<QInputDialog *>(window) != nullptr;
}

void InputDialogDriver::answer(QWidget *window)
{
    auto *dialog = static_cast<QInputDialog *>(window);
    // The text shown is recorded before setTextValue replaces it.
    m_seen.append({dialog->windowTitle(), dialog->labelText(), dialog->textValue()});
    // An empty queue means cancel; accepting sets the queued text first, so callers read it back.
    const Answer answer = m_answers.isEmpty() ? Answer{false, QString()} : m_answers.takeFirst();
    if (answer.accept) {
        dialog->setTextValue(answer.text);
        dialog->accept();
    } else {
        dialog->reject();
    }
}

} // namespace TestSupport
