#pragma once

#include "tests/support/WindowDriver.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace TestSupport {

// Takes over the modal dialogs a test provokes (message boxes excepted: MessageBoxDriver answers
// those). Each dialog that becomes visible with a modality is recorded and handed to the next
// queued handler, which inspects it and closes it; without a handler it is rejected.
class DialogDriver : public WindowDriver
{
    Q_OBJECT
public:
    using Handler = std::function<void(QDialog *)>;

    struct Seen
    {
        QString title;
        QString className;
        QPointer<QWidget> parent;
        Qt::WindowModality modality;
    };

    explicit DialogDriver(QObject *parent = nullptr);

    void queueHandler(Handler handler) { m_handlers.append(std::move(handler)); }

    const QList<Seen> &seen() const { return m_seen; }
    void clear() { m_seen.clear(); }

protected:
    bool accepts(QWidget *window) const override;
    void answer(QWidget *window) override;
    int answeredCount() const override { return int(m_seen.size()); }

private:
    QList<Seen> m_seen;
    QList<Handler> m_handlers;
};

} // namespace TestSupport
