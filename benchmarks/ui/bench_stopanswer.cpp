// Stopping a long answer half-way, through the whole conversation tab with the real web views: the
// stand-in streams "long-100k" (about 100 KB of markdown, 200 pieces a second) from its own thread,
// and the stop button is clicked once half of the answer is in the viewer. For every run:
//   - the time from the click until the tab no longer waits and the topic holds one more record;
//   - the longest block of the GUI thread over that time, from the gaps of a 1 ms repeating timer;
//   - the longest block while streaming before the click, as an anchor;
//   - the longest block in the half second after done, where work the stop left behind shows.
//   bench_stopanswer [runs (default 5)]

#include "framework/logging/Logger.h"
#include "benchmarks/support/PageWait.h"
#include "benchmarks/support/StandInThread.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "services/ApiClient.h"
#include "services/AppSettings.h"
#include "tests/support/TempProfile.h"
#include "toolkitui/ThemeManager.h"
#include "tools/standin/StandInServer.h"
#include "tools/standin/StreamScenarios.h"
#include "ui/chatpage/conversation/ConversationWidget.h"
#include "webview/AnswerViewContract.h"
#include "webview/AskViewContract.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextStream>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>

namespace {

const QString kModel = QStringLiteral("long-100k");
const QString kStreamApi = QStringLiteral("AI/v2/StreamChat");
constexpr int kRunTimeoutMs = 90000;

// Runs the event loop for about ms milliseconds.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

double maximum(const QList<double> &values)
{
    return *std::max_element(values.cbegin(), values.cend());
}

QString ms(double value)
{
    return QString::number(value, 'f', 1);
}

struct RunResult
{
    double stopMs = 0;        // click to done
    double stopBlockMs = 0;   // longest GUI block from the click to done
    double streamBlockMs = 0; // longest GUI block while streaming, before the click
    double tailBlockMs = 0;   // longest GUI block in the half second after done
    qsizetype shownAtClick = 0;
    bool connectionClosed = false;
    QString error;
};

} // namespace

int main(int argc, char **argv)
{
    TestSupport::TempProfile profile;
    // The variable is set before the QApplication and any web view are made, and only when it is
    // unset, so a value the caller already exported is kept.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    ToolkitUI::ThemeManager::instance()->initialize(&app);
    // A non-numeric argument turns into 0 through toInt and is then raised to 1 run.
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    QTextStream out(stdout);

    StandInThread server;
    // An empty URL means the server could not listen, and nothing after this can be timed.
    const QString baseUrl = server.listen();
    if (baseUrl.isEmpty()) {
        out << "the stand-in cannot listen\n";
        return 1;
    }
    // Both helpers read the server's state through server.run and do not touch the StandInServer
    // directly from this thread.
    auto openConnections = [&server]() {
        int open = 0;
        server.run([&](StandIn::StandInServer &standIn) { open = standIn.openConnections(); });
        return open;
    };
    auto streamRequests = [&server]() {
        qsizetype count = 0;
        server.run([&](StandIn::StandInServer &standIn) { count = standIn.requestsTo(kStreamApi).size(); });
        return count;
    };

    Logger logger;
    AppSettings settings;
    // Pointing the settings at the local server's address makes the ApiClient's stream requests
    // reach it.
    settings.setServerAddress(baseUrl);
    ApiClient api(&logger, &settings);
    ChatManager store(&logger);
    MChatUnit *topic = store.createChatUnit(QStringLiteral("停止长回答"));
    topic->setSelectedService(QStringLiteral("岚舟通用"));
    topic->setSelectedModel(kModel);

    QMainWindow window;
    auto *conversation = new ConversationWidget(&logger, &settings, &api, &store);
    window.setCentralWidget(conversation);
    window.resize(1366, 800);
    // Widgets are found by object name. If a lookup fails, the program exits with code 1 before
    // any timing starts.
    auto *stopButton = conversation->findChild<QPushButton *>(QStringLiteral("m_stopButton"));
    if (!stopButton) {
        out << "no stop button: the conversation tab has no QPushButton named \"m_stopButton\"\n";
        return 1;
    }
    auto *askButton = conversation->findChild<QPushButton *>(QStringLiteral("m_askButton"));
    auto *askView = conversation->findChild<AskViewContract *>(QStringLiteral("askWebView"));
    auto *askWebView = askView ? askView->findChild<QWebEngineView *>() : nullptr;
    auto *answerView = conversation->findChild<AnswerViewContract *>();
    if (!askButton || !askWebView || !answerView || !answerView->findChild<QWebEngineView *>()) {
        out << "no web question editor, web answer viewer or ask button in this build\n";
        return 1;
    }
    // The spy is made before show() and setChatUnit(), so a ready signal sent during them is still
    // caught. The isEmpty check then skips the wait.
    QSignalSpy viewerReady(answerView, &AnswerViewContract::answerReady);
    window.show();
    conversation->setChatUnit(topic);
    if (viewerReady.isEmpty() && !viewerReady.wait(20000)) {
        out << "the answer viewer did not get ready\n";
        return 1;
    }

    // The click threshold compares the viewer's markdown size to half of the script's answer. For
    // example, an answer of 100000 characters gives a half of 50000.
    const qsizetype fullLength = StandIn::StreamScenarios::longScript().answer.size();
    const qsizetype half = fullLength / 2;
    QElapsedTimer clock;
    clock.start();

    QList<RunResult> results;
    for (int run = 1; run <= runs; ++run) {
        RunResult result;
        // The run number makes each question unique, so the editor check cannot pass on the text
        // left over from the previous run.
        const QString mark = QStringLiteral("第 %1 次").arg(run);
        askView->setContent(QStringLiteral("<p>写一篇很长的说明（%1）</p>").arg(mark));
        if (!waitForPageCondition(
                askWebView->page(),
                QStringLiteral("document.getElementById('editor').innerText.includes('%1')").arg(mark), 20000)) {
            out << "the question editor did not get ready\n";
            return 1;
        }
        // A run is done when the topic holds exactly recordsBefore + 1 records. The request count
        // is compared the same way after the run.
        const int recordsBefore = topic->recordCount();
        const qsizetype requestsBefore = streamRequests();

        // The phase decides which gap a tick is added to. It moves from Streaming to Stopping at
        // the click, and from Stopping to Tail when the run is done.
        enum class Phase { Streaming, Stopping, Tail };
        Phase phase = Phase::Streaming;
        bool sawWaiting = false;
        // A value of -1 marks that no tick has come yet, so the first tick measures no gap.
        qint64 lastTick = -1;
        qint64 clickAt = 0;
        qint64 streamGap = 0;
        qint64 stopGap = 0;
        qint64 tailGap = 0;
        QEventLoop loop;

        // Only the first error is kept, so a timeout that fires after a dialog does not hide the
        // dialog's message.
        auto fail = [&](const QString &error) {
            if (result.error.isEmpty())
                result.error = error;
            loop.quit();
        };
        // The run counts as done only in the Stopping phase, with the tab no longer waiting and
        // exactly one new record.
        auto checkDone = [&](qint64 now) {
            if (phase != Phase::Stopping || conversation->isWaiting() || topic->recordCount() != recordsBefore + 1)
                return;
            // The time since the last tick is a block too: the stop may be done within the click.
            stopGap = std::max(stopGap, now - lastTick);
            result.stopMs = (now - clickAt) / 1e6;
            phase = Phase::Tail;
            loop.quit();
        };

        QTimer ticker;
        // With a precise 1 ms interval, any gap between ticks well above 1 ms is time in which the
        // GUI thread did not return to the event loop.
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (lastTick >= 0) {
                // The gap that ends at this tick goes to the current phase. The click comes at the
                // end of a Streaming tick, so the next gap, which holds the click's own work,
                // counts as Stopping.
                qint64 &longest = phase == Phase::Streaming ? streamGap : phase == Phase::Stopping ? stopGap : tailGap;
                longest = std::max(longest, now - lastTick);
            }
            lastTick = now;
            // A dialog would hold the run up: report what it says.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                const QString text = box->text();
                box->close();
                fail(QStringLiteral("a dialog came up: %1").arg(text));
                return;
            }
            if (phase == Phase::Tail)
                return;
            if (phase == Phase::Streaming) {
                const bool waiting = conversation->isWaiting();
                sawWaiting |= waiting;
                // sawWaiting keeps the state before the request goes out, when the tab is not yet
                // waiting, from counting as an answer that ended early.
                if (sawWaiting && !waiting) {
                    fail(QStringLiteral("the answer ended before half of it had arrived"));
                    return;
                }
                const qsizetype shown = answerView->markdown().size();
                // The click waits until the tab is still waiting and at least half of the answer
                // has reached the viewer.
                if (!waiting || shown < half)
                    return;
                if (!stopButton->isEnabled()) {
                    fail(QStringLiteral("the stop button is not enabled while the answer is awaited"));
                    return;
                }
                result.shownAtClick = shown;
                phase = Phase::Stopping;
                clickAt = clock.nsecsElapsed();
                stopButton->click();
            }
            // This check runs straight after the click too, so a stop that finished inside click()
            // is noticed in the same tick.
            checkDone(clock.nsecsElapsed());
        });
        // The timeout's context is this run's loop, which is destroyed at the end of the
        // iteration. A pending timeout therefore cannot fire during a later run.
        QTimer::singleShot(kRunTimeoutMs, &loop, [&] {
            fail(phase == Phase::Streaming
                     ? QStringLiteral("half of the answer did not arrive in time")
                     : QStringLiteral("not done in time after the click: waiting %1, records %2 (expected %3)")
                           .arg(conversation->isWaiting() ? QStringLiteral("yes") : QStringLiteral("no"))
                           .arg(topic->recordCount())
                           .arg(recordsBefore + 1));
        });

        ticker.start();
        // The ticker starts before the ask, so gaps are measured from the very first moment of
        // streaming.
        askButton->click();
        loop.exec();
        // The ticker keeps running through these 500 ms in the Tail phase, and that is what fills
        // tailGap.
        if (result.error.isEmpty())
            settle(500);
        ticker.stop();
        if (!result.error.isEmpty()) {
            out << "run " << run << ": " << result.error << "\n";
            return 1;
        }
        result.streamBlockMs = streamGap / 1e6;
        result.stopBlockMs = stopGap / 1e6;
        result.tailBlockMs = tailGap / 1e6;

        // The stop should also have closed the stream's connection.
        QElapsedTimer closing;
        closing.start();
        // The loop polls every 20 ms for up to 2 s. If the connection is still open after that, it
        // is reported as open but does not fail the run.
        while (openConnections() > 0 && closing.elapsed() < 2000)
            settle(20);
        result.connectionClosed = openConnections() == 0;
        const qsizetype requests = streamRequests() - requestsBefore;

        // The percentage uses integer division. For example, 50400 shown of 100000 prints 50.
        out << "run " << run << ": stopped at " << result.shownAtClick * 100 / fullLength
            << "% of the answer; click to done " << ms(result.stopMs) << " ms; longest block after the click "
            << ms(result.stopBlockMs) << " ms, while streaming " << ms(result.streamBlockMs) << " ms, after done "
            << ms(result.tailBlockMs) << " ms; connection "
            << (result.connectionClosed ? "closed" : "still open 2 s later");
        // Any count other than one is printed as a note and does not end the benchmark.
        if (requests != 1)
            out << "; " << requests << " stream requests (expected 1)";
        out << "\n";
        out.flush();
        results.append(result);
    }

    // The pointer to a member picks the field, so one lambda prints every row. Failed runs return
    // early, so results has one entry per run and never fewer than one.
    auto summary = [&](const char *label, double RunResult::*field) {
        QList<double> values;
        for (const RunResult &result : results)
            values << result.*field;
        out << "  " << label << ms(median(values)) << " / " << ms(maximum(values)) << " ms\n";
    };
    out << "over " << runs << " runs (median / max):\n";
    summary("click to done:                        ", &RunResult::stopMs);
    summary("longest GUI block, click to done:     ", &RunResult::stopBlockMs);
    summary("longest GUI block, streaming before:  ", &RunResult::streamBlockMs);
    summary("longest GUI block, 0.5 s after done:  ", &RunResult::tailBlockMs);
    return 0;
}
