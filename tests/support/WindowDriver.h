#pragma once

#include <QObject>
#include <QTimer>

class QWidget;

namespace TestSupport {

// Base of the drivers that answer the modal windows a test provokes, so no test blocks on exec().
// Every few milliseconds (also inside the nested loop of exec()) the visible top-level windows are
// looked at; the first one not yet taken by any driver that this driver accepts is answered.
class WindowDriver : public QObject
{
    Q_OBJECT
public:
    // Waits (with a real event loop) until count windows were answered.
    bool waitForCount(int count, int timeoutMs = 5000);

protected:
    explicit WindowDriver(QObject *parent = nullptr);

    virtual bool accepts(QWidget *window) const = 0;
    // Records the window and closes it.
    virtual void answer(QWidget *window) = 0;
    virtual int answeredCount() const = 0;

private:
    void poll();

    QTimer m_timer;
};

} // namespace TestSupport
