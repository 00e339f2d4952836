/*
 * Helpers that drive a live answer page for the web view tests. Each wait spins a real event loop
 * until a script answer, a signal count or a time limit arrives. The widget lookups find the inner
 * web view by its object name, so clicks reach the widget that takes its input. The heap probe
 * works only on pages made after its flags are set.
 */
#include "tests/webview/WebPageProbe.h"

#include "tests/support/EventWait.h"
#include "webview/ScriptEngineFlags.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <signal.h>

namespace WebTest {

QString jsString(const QString &text)
{
    // For the text a"b the compact array is ["a\"b"]; cutting its first and last character leaves
    // "a\"b", a quoted literal the page's script reads back as a"b.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QVariant runJs(QWebEnginePage *page, const QString &script, int timeoutMs)
{
    struct State
    {
        QVariant result;
        bool done = false;
        QEventLoop loop;
    };
    // The callback holds only a weak pointer, so an answer that comes after the timeout finds the
    // state gone and does nothing.
    auto state = std::make_shared<State>();
    std::weak_ptr<State> weak = state;
    page->runJavaScript(script, 0, [weak](const QVariant &value) {
        if (auto s = weak.lock()) {
            s->result = value;
            s->done = true;
            s->loop.quit();
        }
    });
    // The callback may already have run; then no loop is started.
    if (!state->done) {
        QTimer::singleShot(timeoutMs, &state->loop, &QEventLoop::quit);
        state->loop.exec();
    }
    return state->done ? state->result : QVariant();
}

bool waitForJs(QWebEnginePage *page, const QString &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // Each attempt gets only the time still left. The !! turns any result into a boolean, so
        // an invalid answer counts as false.
        if (runJs(page, QStringLiteral("!!(%1)").arg(condition), int(timeoutMs - timer.elapsed())).toBool())
            return true;
    }
    return false;
}

bool waitForCount(QSignalSpy &spy, int count, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (spy.size() < count && timer.elapsed() < timeoutMs)
        spy.wait(int(timeoutMs - timer.elapsed()));
    return spy.size() >= count;
}

QWebEngineView *webViewOf(QWidget *view)
{
    // Relies on the inner view carrying the object name m_webView.
    return view->findChild<QWebEngineView *>(QStringLiteral("m_webView"));
}

QWebEnginePage *pageOf(QWidget *view)
{
    return webViewOf(view)->page();
}

QWidget *inputWidgetOf(QWidget *view)
{
    QWebEngineView *web = webViewOf(view);
    // Input events go to the focus proxy when the view has one.
    return web->focusProxy() ? web->focusProxy() : web;
}

QPoint centreOf(QWebEnginePage *page, const QString &selector)
{
    const QVariantList box =
        runJs(page, QStringLiteral("(function(){const r=document.querySelector(%1).getBoundingClientRect();"
                                   "return [r.left + r.width / 2, r.top + r.height / 2];})()")
                        .arg(jsString(selector)))
            .toList();
    // Anything but two numbers gives (-1, -1), as when nothing matches and reading the box of null
    // throws.
    if (box.size() != 2)
        return QPoint(-1, -1);
    return QPoint(qRound(box.at(0).toDouble()), qRound(box.at(1).toDouble()));
}

void clickElement(QWidget *view, const QString &selector, Qt::KeyboardModifiers modifiers)
{
    const QPoint at = centreOf(pageOf(view), selector);
    QTest::mouseClick(inputWidgetOf(view), Qt::LeftButton, modifiers, at);
}

bool roundTripThroughEngine()
{
    QWebEnginePage probe;
    QSignalSpy finished(&probe, &QWebEnginePage::loadFinished);
    probe.setHtml(QStringLiteral("<p>probe</p>"));
    return waitForCount(finished, 1);
}

bool killRenderer(QWebEnginePage *page)
{
    const qint64 pid = page->renderProcessPid();
    // A pid of 0 means the page has no render process.
    return pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0;
}

void enableScriptHeapProbe()
{
    addScriptEngineFlag("--expose-gc");
    // Appended to any flags already set in the environment.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --enable-precise-memory-info");
}

double scriptHeapBytes(QWebEnginePage *page)
{
    // Needs enableScriptHeapProbe before the page was made. Otherwise gc is undefined, the script
    // throws and the invalid result reads as 0.
    return runJs(page, QStringLiteral("gc(); performance.memory.usedJSHeapSize")).toDouble();
}

} // namespace WebTest
