#include "tests/support/InputDialogDriver.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

namespace TestSupport {

InputDialogDriver::InputDialogDriver(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &InputDialogDriver::poll);
    m_timer.start();
}

void InputDialogDriver::poll()
{
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        auto *dialog = qobject_cast<QInputDialog *>(widget);
        if (!dialog || !dialog->isVisible() || dialog->property("qm_answered").toBool())
            continue;
        dialog->setProperty("qm_answered", true);
        m_seen.append({dialog->windowTitle(), dialog->labelText(), dialog->textValue()});
        const Answer answer = m_answers.isEmpty() ? Answer{false, QString()} : m_answers.takeFirst();
        if (answer.accept) {
            dialog->setTextValue(answer.text);
            dialog->accept();
        } else {
            dialog->reject();
        }
    }
}

bool InputDialogDriver::waitForCount(int count, int timeoutMs)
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
