#include "tests/support/WindowDriver.h"

#include "tests/support/EventWait.h"

#include <QApplication>
#include <QWidget>

namespace TestSupport {
namespace {
const char kTakenProperty[] = "qm_driven";
}

WindowDriver::WindowDriver(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &WindowDriver::poll);
    m_timer.start();
}

bool WindowDriver::waitForCount(int count, int timeoutMs)
{
    return waitUntil([this, count]() { return answeredCount() >= count; }, timeoutMs);
}

void WindowDriver::poll()
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (!window->isVisible() || window->property(kTakenProperty).toBool() || !accepts(window))
            continue;
        // Marked first: answering may run a nested event loop that polls again.
        window->setProperty(kTakenProperty, true);
        answer(window);
        // The answer may have destroyed widgets of the list: look again next time.
        return;
    }
}

} // namespace TestSupport
