/*
 * Evaluates a JavaScript condition in a page over and over, each time spinning a local event loop
 * until the answer arrives or one second passes, and reports whether it held before the timeout.
 */
#include "benchmarks/support/PageWait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>

bool waitForPageCondition(QWebEnginePage *page, const QString &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QEventLoop loop;
        bool holds = false;
        // The double negation turns any value of the expression into a boolean.
        page->runJavaScript(QStringLiteral("!!(%1)").arg(condition), 0, [&](const QVariant &value) {
            holds = value.toBool();
            loop.quit();
        });
        // Caps each attempt at one second; the timeout is checked only between attempts, so one
        // last attempt can run up to a second past it.
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        if (holds)
            return true;
    }
    return false;
}
