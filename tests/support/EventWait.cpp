/*
 * Spins a nested event loop, checking done() every millisecond, until it holds or the timeout
 * fires.
 */
#include "tests/support/EventWait.h"

#include <QEventLoop>
#include <QTimer>

namespace TestSupport {

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    // Already true: no event loop is run.
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    // On timeout the result is whatever done() says at that moment.
    return done();
}

} // namespace TestSupport
