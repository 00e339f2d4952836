#include "tests/support/MessageBoxDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

namespace TestSupport {

MessageBoxDriver::MessageBoxDriver(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxDriver::poll);
    m_timer.start();
}

void MessageBoxDriver::poll()
{
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (!box || !box->isVisible() || box->property("qm_answered").toBool())
            continue;
        box->setProperty("qm_answered", true);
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
}

bool MessageBoxDriver::waitForCount(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_seen.size() < count && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return m_seen.size() >= count;
}

} // namespace TestSupport
