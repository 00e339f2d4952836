#include "tests/support/MessageBoxDriver.h"

#include <QAbstractButton>

namespace TestSupport {

MessageBoxDriver::MessageBoxDriver(QObject *parent)
    : WindowDriver(parent)
{}

bool MessageBoxDriver::accepts(QWidget *window) const
{
    return qobject_cast<QMessageBox *>(window) != nullptr;
}

void MessageBoxDriver::answer(QWidget *window)
{
    auto *box = static_cast<QMessageBox *>(window);
    m_seen.append({box->windowTitle(), box->text(), box->icon()});
    const Answer answer = m_answers.isEmpty() ? Answer{m_defaultAnswer, QString()} : m_answers.takeFirst();
    QAbstractButton *button = nullptr;
    if (!answer.buttonText.isEmpty()) {
        for (QAbstractButton *candidate : box->buttons()) {
            if (candidate->text() == answer.buttonText)
                button = candidate;
        }
    } else {
        button = box->button(answer.button);
    }
    if (!button && !box->buttons().isEmpty())
        button = box->buttons().constFirst();
    if (button)
        button->click();
    else
        box->done(answer.button);
}

} // namespace TestSupport
