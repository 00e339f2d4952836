/*
 * Answers modal dialogs other than message boxes. Each one is recorded, then handed to the oldest
 * queued handler.
 */
#include "tests/support/DialogDriver.h"

#include <QDialog>
#include <QMessageBox>

namespace TestSupport {

DialogDriver::DialogDriver(QObject *parent)
    : WindowDriver(parent)
{}

bool DialogDriver::accepts(QWidget *window) const
{
    auto *dialog = qobject_cast<QDialog *>(window);
    return dialog && !qobject_cast<QMessageBox *>(dialog) && dialog->windowModality() != Qt::NonModal;
}

void DialogDriver::answer(QWidget *window)
{
    auto *dialog = static_cast<QDialog *>(window);
    m_seen.append({dialog->windowTitle(), QString::fromLatin1(dialog->metaObject()->className()),
                   dialog->parentWidget(), dialog->windowModality()});
    // The handler may delete the dialog; the QPointer then becomes null, so it is not touched
    // again.
    QPointer<QDialog> guarded(dialog);
    if (!m_handlers.isEmpty())
        m_handlers.takeFirst()(dialog);
    // A dialog the handler left open is rejected, so the test's modal loop ends.
    if (guarded && guarded->isVisible())
        guarded->reject();
}

} // namespace TestSupport
