/*
 * Answers each message box with the next queued answer, falling back to the default answer. It
 * records the box's title, text, icon and buttons before answering.
 */
#include "tests/support/MessageBoxDriver.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTest>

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
    Seen seen{box->windowTitle(), box->text(), box->icon()};
    for (const QAbstractButton *button : box->buttons())
        seen.buttons << button->text();
    if (const QPushButton *defaultButton = box->defaultButton())
        seen.defaultButton = defaultButton->text();
    m_seen.append(seen);
    // Queue exhausted: the default button, Ok unless setDefaultAnswer changed it.
    const Answer answer = m_answers.isEmpty() ? Answer{m_defaultAnswer, QString()} : m_answers.takeFirst();
    if (answer.way == Answer::Escape) {
        // Escape goes through the keyboard, as a user would press it, so the box maps it to its
        // own escape button.
        QTest::keyClick(box, Qt::Key_Escape);
        return;
    }
    if (answer.way == Answer::CloseBox) {
        box->close();
        return;
    }
    QAbstractButton *button = nullptr;
    // A matching text takes precedence; otherwise the standard button is looked up.
    if (!answer.buttonText.isEmpty()) {
        for (QAbstractButton *candidate : box->buttons()) {
            if (candidate->text() == answer.buttonText)
                button = candidate;
        }
    } else {
        button = box->button(answer.button);
    }
    // When neither lookup finds a button, the box's first button is clicked instead.
    if (!button && !box->buttons().isEmpty())
        button = box->buttons().constFirst();
    // A box without any buttons is ended with done(), using the standard button's value.
    if (button)
        button->click();
    else
        box->done(answer.button);
}

} // namespace TestSupport
