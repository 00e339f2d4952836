#include "tests/support/DialogDriver.h"

#include "tests/support/EventWait.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace TestSupport {

DialogDriver::DialogDriver(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &DialogDriver::poll);
    m_timer.start();
}

void DialogDriver::poll()
{
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        auto *dialog = qobject_cast<QDialog *>(widget);
        if (!dialog || qobject_cast<QMessageBox *>(dialog) || !dialog->isVisible() ||
            dialog->windowModality() == Qt::NonModal || dialog->property("qm_driven").toBool())
            continue;
        // Marked first: a handler may run a nested event loop that polls again.
        dialog->setProperty("qm_driven", true);
        m_seen.append({dialog->windowTitle(), QString::fromLatin1(dialog->metaObject()->className()),
                       dialog->parentWidget(), dialog->windowModality()});
        QPointer<QDialog> guarded(dialog);
        if (!m_handlers.isEmpty())
            m_handlers.takeFirst()(dialog);
        if (guarded && guarded->isVisible())
            guarded->reject();
        // The list may hold widgets that the dialog's handling destroyed: look again next time.
        return;
    }
}

bool DialogDriver::waitForCount(int count, int timeoutMs)
{
    return waitUntil([this, count]() { return m_seen.size() >= count; }, timeoutMs);
}

} // namespace TestSupport
