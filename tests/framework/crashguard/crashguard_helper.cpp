// A small program that installs the crash guard the way main() does and then fails on purpose,
// as chosen by its first argument. Driven by tst_crashguardprocess.

#include "framework/crashguard/CrashGuard.h"
#include "framework/crashguard/SafeApplication.h"
#include "platform/CrtHandlers.h"
#include "platform/FaultHandler.h"
#include "tests/support/FaultTriggers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

// Flushes at once so each marker reaches the reading process even if the helper crashes right
// after printing it.
void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Answers every message box with its first button, after printing its title and text.
void clickMessageBoxes()
{
    // Parented to the application so it lives as long as the event loop; every 5 ms it scans all
    // top-level widgets.
    auto *poller = new QTimer(QCoreApplication::instance());
    QObject::connect(poller, &QTimer::timeout, [] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            // The "answered" mark keeps a box that is still visible on a later tick from being
            // printed or clicked a second time.
            if (!box || !box->isVisible() || box->property("answered").toBool())
                continue;
            box->setProperty("answered", true);
            std::printf("box %s|%s\n", box->windowTitle().toUtf8().constData(), box->text().toUtf8().constData());
            std::fflush(stdout);
            if (!box->buttons().isEmpty())
                box->buttons().constFirst()->click();
        }
    });
    poller->start(5);
}

// Never returns, so a fault that reaches this filter leaves the process stuck in pause(); the
// watchdog scenario installs it right after setting a one-second watchdog.
Platform::FaultHandler::FilterResult hangingFilter(const Platform::ExceptionPointers *)
{
    for (;;)
        pause();
}

// Fails on the first `faults` ticks of a repeating timer, then ends the loop with exit code 7 once a
// timer armed before the first fault has fired as well.
class LoopScenario : public QObject
{
public:
    // In "paint" mode this object filters the shown widget's events, so faults happen inside paint
    // handling instead of in the timer slot.
    LoopScenario(QByteArray action, int faults, std::uint32_t code)
        : m_action(std::move(action))
        , m_faults(faults)
        , m_code(code)
    {
        m_repeating.setInterval(2);
        connect(&m_repeating, &QTimer::timeout, this, [this] { tick(); });
        m_late.setSingleShot(true);
        m_late.setInterval(30);
        connect(&m_late, &QTimer::timeout, this, [this] { m_lateFired = true; });
        if (m_action == "paint") {
            m_widget.resize(64, 64);
            m_widget.installEventFilter(this);
            m_widget.show();
        }
    }

    // The late timer is already pending before the first fault, so finishing proves it was still
    // delivered afterwards.
    void start()
    {
        m_late.start();
        m_repeating.start();
    }

protected:
    // For the first m_faults paints it writes through null while the painter is active; returning
    // true consumes the event, so the widget's own painting never runs.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_widget && event->type() == QEvent::Paint) {
            QPainter painter(&m_widget);
            painter.fillRect(m_widget.rect(), Qt::white);
            ++m_paints;
            if (m_done < m_faults) {
                ++m_done;
                TestSupport::writeThroughNull();
            }
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Paint mode only requests repaints and finishes after more than m_faults + 2 paints, e.g. a
    // fourth paint for faults=1. Otherwise m_done rises before fail(), so a fault counts even if
    // it unwinds, and finishing needs m_ticks > m_faults + 3, e.g. tick 6 at the earliest for
    // faults=2; both paths also wait for the late timer.
    void tick()
    {
        ++m_ticks;
        if (m_action == "paint") {
            m_widget.update();
            if (m_done >= m_faults && m_paints > m_faults + 2 && m_lateFired)
                finish();
            return;
        }
        if (m_done < m_faults) {
            ++m_done;
            fail();
            return;
        }
        if (m_lateFired && m_ticks > m_faults + 3)
            finish();
    }

    // Any action not matched here, such as "null-write", ends in the final null write.
    void fail()
    {
        if (m_action == "throw")
            throw std::runtime_error("slot boom %2F");
        if (m_action == "raise")
            Platform::FaultHandler::raiseException(m_code);
        if (m_action == "trap")
            __builtin_trap();
        if (m_action == "noexcept")
            TestSupport::writeThroughNullNoexcept();
        if (m_action == "destructor")
            TestSupport::writeThroughNullInDestructor();
        if (m_action == "divide")
            std::printf("%d\n", TestSupport::divideByZero());
        if (m_action == "dialog") {
            m_repeating.stop();
            runDialog();
            return;
        }
        TestSupport::writeThroughNull();
    }

    // In the dialog's nested loop a 2 ms timer faults on its first m_faults ticks and accepts on
    // tick m_faults + 3, e.g. for faults=1 it faults, idles, then accepts.
    void runDialog()
    {
        QDialog dialog;
        QTimer inner;
        int innerTicks = 0;
        // Capturing innerTicks and dialog by reference holds because both outlive the exec() call
        // that delivers these ticks.
        connect(&inner, &QTimer::timeout, &dialog, [&] {
            ++innerTicks;
            if (innerTicks <= m_faults)
                TestSupport::writeThroughNull();
            else if (innerTicks > m_faults + 2)
                dialog.accept();
        });
        inner.start(2);
        const int result = dialog.exec();
        say(result == QDialog::Accepted ? "dialog returned" : "dialog rejected");
        // Marking every fault as done lets the restarted repeating timer head straight for
        // finish().
        m_done = m_faults;
        m_repeating.start();
    }

    // Exit code 7 becomes guardedExec()'s result, which main returns.
    void finish()
    {
        m_repeating.stop();
        say("finished");
        QCoreApplication::exit(7);
    }

    QByteArray m_action;
    int m_faults = 0;
    std::uint32_t m_code = 0;
    int m_done = 0;
    int m_ticks = 0;
    int m_paints = 0;
    bool m_lateFired = false;
    QTimer m_repeating;
    QTimer m_late;
    QWidget m_widget;
};

// Says so when the window it watches gets its close event.
class CloseReporter : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            say("window closed");
        return QObject::eventFilter(watched, event);
    }
};

// terminate [again]: a window and the guarded loop, waiting for a termination signal; with "again",
// SIGTERM is raised once more after the loop has ended.
int waitForTermination(bool again)
{
    // Prints "ready" once the loop runs and ends the loop with code 3 if nothing stops it within
    // 20 s; the reporter prints "window closed" if this window gets a close event.
    QWidget window;
    CloseReporter reporter;
    window.installEventFilter(&reporter);
    window.show();
    QTimer::singleShot(0, [] { say("ready"); });
    QTimer::singleShot(20000, [] { QCoreApplication::exit(3); });
    const int result = CrashGuard::guardedExec();
    std::printf("ended %d\n", result);
    std::fflush(stdout);
    if (again)
        std::raise(SIGTERM);
    return result;
}

} // namespace

// Handlers go in first; the scenarios before the application exists fail with no Qt object, and a
// missing or unknown scenario returns 2 once the application is built.
int main(int argc, char **argv)
{
    const QByteArray scenario = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    CrashGuard::installUnhandledExceptionFilter();
    CrashGuard::installMessageHandler();
    CrashGuard::installCrtHandlers();

    if (scenario == "uncaught")
        throw std::logic_error("缺失依赖: Logger (请先注册)");
    if (scenario == "purecall")
        TestSupport::callPureVirtual();
    if (scenario == "abort")
        std::abort();
    if (scenario == "invalid-parameter")
        Platform::CrtHandlers::invalidParameter("expr %2F", "func", "file.cpp", 42);
    if (scenario == "null-write")
        TestSupport::writeThroughNull();
    if (scenario == "divide")
        return TestSupport::divideByZero();
    if (scenario == "recursion")
        return TestSupport::recurseForever();
    if (scenario == "thread-fault")
        std::thread(TestSupport::writeThroughNull).join();
    if (scenario == "watchdog") {
        Platform::FaultHandler::setWatchdogSeconds(1);
        Platform::FaultHandler::setUnhandledExceptionFilter(&hangingFilter);
        TestSupport::writeThroughNull();
    }

    SafeApplication app(argc, argv);
    // Keeps the closing of the terminate scenario's window from ending the loop by itself.
    app.setQuitOnLastWindowClosed(false);
    if (qEnvironmentVariableIsSet("QM_HELPER_CLICK_BOXES"))
        clickMessageBoxes();
    if (scenario == "qfatal")
        qFatal("fatal %s boom", "%2F");
    if (scenario == "warning") {
        // warning() formats printf-style, so "%%" yields "%" and the second text logged is "x %2F
        // %3 y".
        QMessageLogger(nullptr, 0, nullptr).warning("hello");
        QMessageLogger(nullptr, 0, nullptr).warning("x %%2F %%3 y");
        return 0;
    }
    if (scenario == "terminate")
        return waitForTermination(argc > 2 && QByteArray(argv[2]) == "again");
    if (scenario != "loop")
        return 2;

    // loop <action> <faults> [clock step in ms] [exception code in hex]
    const QByteArray action = argc > 2 ? QByteArray(argv[2]) : QByteArray("null-write");
    // Defaults are one fault, clock step 0 and code 0; the code is read as hex, and an unparsable
    // one also gives 0.
    const int faults = argc > 3 ? QByteArray(argv[3]).toInt() : 1;
    const qint64 step = argc > 4 ? QByteArray(argv[4]).toLongLong() : 0;
    const std::uint32_t code = argc > 5 ? QByteArray(argv[5]).toUInt(nullptr, 16) : 0;
    // Each crash clock read adds step to now first, so with step 20000 the reads come 20 s apart,
    // starting one step past the fixed base.
    qint64 now = 1'700'000'000'000;
    CrashGuard::setCrashClock([&now, step] { return now += step; });
    // "bare": faults with no recovery handler registered.
    if (action != "bare") {
        CrashGuard::setRecoveryHandler([action] {
            say("recovered");
            if (action == "recovery-throws")
                throw std::runtime_error("recovery boom");
        });
    }
    // Both fault with a plain null write; they differ only in their recovery handling.
    const bool plainFault = action == "recovery-throws" || action == "bare";
    LoopScenario loop(plainFault ? QByteArray("null-write") : action, faults, code);
    loop.start();
    QTimer::singleShot(20000, [] { QCoreApplication::exit(3); });
    return CrashGuard::guardedExec();
}
