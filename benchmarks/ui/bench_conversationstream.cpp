// A long answer streamed through the whole conversation tab with the real answer viewer: about
// 100 KB of markdown in 2,000 pieces from a stand-in service on its own thread.
//   - the longest block of the GUI thread, from the gaps of a 1 ms repeating timer (target < 16 ms);
//   - the lag from the last piece reaching the viewer to the page showing it (target < 100 ms).
//   bench_conversationstream [pieces] [pause between pieces in ms] [plain]
// "plain": the answer viewer neither highlights code nor typesets formulas.
// Beside it, in the same run, the anchor: a bare web view fed the same answer on the same schedule,
// rendered whole by md4c for every update with one update in flight, so the web engine's own
// floor is printed beside the conversation's figures (when md4c is built in).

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
#include <QPushButton>
#include <QSignalSpy>
#include <QTextStream>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#ifdef QM_HAVE_MD4C
#include "benchmarks/support/Md4cHtml.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <md4c.h>
#endif

#include <algorithm>

namespace {

// The long answer's end mark; finding it in the page's visible text is taken as the whole answer
// being shown.
const QString kEndMark = QString::fromUtf8(StandIn::StreamScenarios::kLongAnswerEnd);

// All figures are in nanoseconds; -1 means not measured, which msText prints as "-". A
// default-constructed value is what a failed run returns.
struct StreamFigures
{
    qint64 streamedNs = -1; // first piece to last piece
    qint64 longestGapNs = 0;
    qint64 lagNs = -1; // last piece to shown
};

#ifdef QM_HAVE_MD4C
// The anchor: `pieces` of `answer`, one every `pauseMs`, into a bare QWebEngineView; each update
// renders the whole text with md4c and replaces the page's content, one update in flight.
StreamFigures streamIntoBareView(const QString &answer, int pieces, int pauseMs)
{
    // Same size as the conversation window below, so both pages lay out the same width.
    QWebEngineView view;
    view.resize(1366, 800);
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    view.setHtml(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                                "<body><div id=\"content\"></div></body></html>"));
    view.show();
    // Checking the spy first covers a load that finished before wait() was called; after 20 s the
    // lag stays -1 and main reports it.
    if (loaded.isEmpty() && !loaded.wait(20000))
        return {};

    // Ceiling division, so the pieces cover the whole answer: 102,400 characters in 2,000 pieces
    // gives 52 per piece.
    const qsizetype step = (answer.size() + pieces - 1) / pieces;
    QElapsedTimer clock;
    clock.start();
    StreamFigures figures;
    qint64 lastTick = -1;
    qint64 lastPieceAt = -1;
    qsizetype fed = 0;
    qsizetype sentLength = 0;
    // Only one script runs at a time; pieces fed meanwhile pile up and go out together in the next
    // update.
    bool inFlight = false;
    QEventLoop loop;

    const auto sendUpdate = [&] {
        // Nothing is sent while a script is pending or when nothing new was fed since the last
        // send.
        if (inFlight || sentLength == fed)
            return;
        sentLength = fed;
        // The whole prefix fed so far is rendered again each time, not just the new piece.
        const QByteArray html =
            md4cHtml(answer.left(fed).toUtf8(), MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_NOHTML);
        // A one-element JSON array gives a quoted, escaped JavaScript literal of the HTML, which
        // the script reads back as element 0.
        const QString literal =
            QString::fromUtf8(QJsonDocument(QJsonArray{QString::fromUtf8(html)}).toJson(QJsonDocument::Compact));
        inFlight = true;
        view.page()->runJavaScript(QStringLiteral("document.getElementById('content').innerHTML = %1[0];"
                                                  "document.body.innerText.includes('%2')")
                                       .arg(literal, kEndMark),
                                   0, [&, whole = sentLength == answer.size()](const QVariant &shown) {
                                       inFlight = false;
                                       // The lag is taken once, from the tick that fed the last
                                       // piece to the callback confirming the end mark is visible.
                                       if (whole && shown.toBool() && figures.lagNs < 0) {
                                           figures.lagNs = clock.nsecsElapsed() - lastPieceAt;
                                           loop.quit();
                                       }
                                   });
    };

    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    // Each 1 ms tick both measures the gap since the previous tick and advances the feeding
    // schedule.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTick >= 0)
            figures.longestGapNs = std::max(figures.longestGapNs, now - lastTick);
        lastTick = now;
        // Pieces due by now: with a 2 ms pause, at 5 ms it is 5/2 + 1 = 3; with no pause every
        // piece is due on the first tick.
        const qint64 due = pauseMs > 0 ? now / (pauseMs * 1000000LL) + 1 : pieces;
        // Clamped to the answer length: three pieces of 52 characters reach offset 156.
        const qsizetype target = std::min<qsizetype>(answer.size(), due * step);
        if (target > fed) {
            fed = target;
            // Never split a surrogate pair.
            if (fed < answer.size() && answer.at(fed).isLowSurrogate())
                ++fed;
            // The clock starts just before the ticker, so the time the last piece is fed also
            // stands for first-to-last piece.
            if (fed == answer.size()) {
                lastPieceAt = now;
                figures.streamedNs = now;
            }
        }
        // Called on every tick, so a held-back update goes out as soon as the previous script has
        // answered.
        sendUpdate();
    });
    ticker.start();
    // After two minutes the loop ends anyway, leaving the lag at -1.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    return figures;
}
#endif

// Converts nanoseconds to milliseconds with the given decimals; 12,345,678 ns gives "12.3", and a
// negative value gives "-".
QString msText(qint64 ns, int decimals = 1)
{
    return ns < 0 ? QStringLiteral("-") : QString::number(ns / 1e6, 'f', decimals);
}

} // namespace

int main(int argc, char **argv)
{
    // A temporary profile holds the store and settings for this run.
    TestSupport::TempProfile profile;
    // Disables the sandbox unless the caller set the variable already.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    ToolkitUI::ThemeManager::instance()->initialize(&app);
    // A missing or unreadable count falls back to at least 1 piece, 2,000 by default; a negative
    // pause becomes 0, 2 ms by default.
    const int pieces = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 2000;
    const int pauseMs = argc > 2 ? std::max(0, QString::fromLocal8Bit(argv[2]).toInt()) : 2;
    QTextStream out(stdout);

    StandInThread server;
    // An empty base address means the server could not listen.
    const QString baseUrl = server.listen();
    if (baseUrl.isEmpty()) {
        out << "the stand-in cannot listen\n";
        return 1;
    }

    StandIn::AnswerScript script;
    script.answer = StandIn::StreamScenarios::longAnswer(100 * 1024);
    // The same ceiling division as the bare view, so both runs stream pieces of the same size.
    script.pieceChars = int((script.answer.size() + pieces - 1) / pieces);
    script.delayMs = pauseMs;
    script.promptTokens = 10;
    script.completionTokens = int(script.answer.size());
    script.points = 12.5;
    // The reply is queued on the server's thread, and the call returns only after it is queued.
    server.run([&](StandIn::StandInServer &standIn) {
        standIn.queueReply(QStringLiteral("AI/v2/StreamChat"),
                           StandIn::StreamScenarios::build(QStringLiteral("normal"), script));
    });

    Logger logger;
    AppSettings settings;
    settings.setServerAddress(baseUrl);
    ApiClient api(&logger, &settings);
    ChatManager store(&logger);
    MChatUnit *topic = store.createChatUnit(QStringLiteral("长回答"));
    topic->setSelectedService(QStringLiteral("岚舟通用"));
    topic->setSelectedModel(QStringLiteral("lan-lite"));

    QMainWindow window;
    auto *conversation = new ConversationWidget(&logger, &settings, &api, &store);
    window.setCentralWidget(conversation);
    window.resize(1366, 800);
    // The web view is looked up inside the answer viewer; builds without one end here.
    auto *answerView = conversation->findChild<AnswerViewContract *>();
    auto *webView = answerView ? answerView->findChild<QWebEngineView *>() : nullptr;
    if (!webView) {
        out << "no web answer viewer in this build\n";
        return 1;
    }
    // The spy is made before the window is shown and the topic set, so a ready signal sent during
    // either is not missed.
    QSignalSpy viewerReady(answerView, &AnswerViewContract::answerReady);
    window.show();
    conversation->setChatUnit(topic);
    if (viewerReady.isEmpty() && !viewerReady.wait(20000)) {
        out << "the answer viewer did not get ready\n";
        return 1;
    }
    const bool plain = argc > 3 && qstrcmp(argv[3], "plain") == 0;
    // The page's setTypesetting returns its new state, so the condition holds once the switch has
    // taken effect.
    if (!waitForPageCondition(webView->page(),
                              QStringLiteral("setTypesetting(%1) === %1").arg(plain ? "false" : "true"), 5000)) {
        out << "the answer viewer cannot switch its typesetting\n";
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = -1;
    qint64 longestGap = 0;
    qint64 lastPieceAt = -1;
    qint64 shownAt = -1;
    bool probing = false;
    // Compared with the viewer's markdown length, both in QString units.
    const qsizetype fullLength = script.answer.size();

    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTick >= 0)
            longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
        // The last piece counts as arrived on the first tick where the viewer's markdown reaches
        // the full length, so it is accurate to about one tick.
        if (lastPieceAt < 0 && answerView->markdown().size() >= fullLength)
            lastPieceAt = now;
        // Only one visibility probe is in flight at a time; shown is timed when its callback
        // reports the end mark.
        if (lastPieceAt >= 0 && shownAt < 0 && !probing) {
            probing = true;
            webView->page()->runJavaScript(QStringLiteral("document.body.innerText.includes('%1')").arg(kEndMark), 0,
                                           [&](const QVariant &shown) {
                                               probing = false;
                                               if (shown.toBool() && shownAt < 0)
                                                   shownAt = clock.nsecsElapsed();
                                           });
        }
    });

    // The done timer checks every 5 ms whether the message was sent and the answer shown, then
    // ends the loop.
    QSignalSpy sent(conversation, &ConversationWidget::messageSent);
    QEventLoop loop;
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    QTimer done;
    done.setInterval(5);
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (!sent.isEmpty() && shownAt >= 0)
            loop.quit();
    });

    auto *askView = conversation->findChild<AskViewContract *>(QStringLiteral("askWebView"));
    askView->setContent(QStringLiteral("<p>写一篇很长的说明</p>"));
    // The click waits until the question editor shows the text, so the question actually goes out.
    if (!waitForPageCondition(askView->findChild<QWebEngineView *>()->page(),
                              QStringLiteral("document.getElementById('editor').innerText.includes('很长')"), 20000)) {
        out << "the question editor did not get ready\n";
        return 1;
    }
    ticker.start();
    done.start();
    // Timed from just before the click, so the conversation's first-to-last figure includes the
    // request round trip, which the bare view's figure does not.
    const qint64 sentAt = clock.nsecsElapsed();
    conversation->findChild<QPushButton *>(QStringLiteral("m_askButton"))->click();
    loop.exec();
    // Stopped before the bare-view run, so its ticks do not load the event loop there.
    ticker.stop();

    if (sent.isEmpty() || shownAt < 0) {
        out << "the answer did not arrive in time\n";
        return 1;
    }
    StreamFigures project;
    project.streamedNs = lastPieceAt - sentAt;
    project.longestGapNs = longestGap;
    project.lagNs = shownAt - lastPieceAt;

    // KB is the answer's UTF-8 size in whole kibibytes.
    out << (plain ? "libraries off: " : "libraries on: ") << "streamed " << script.answer.toUtf8().size() / 1024
        << " KB in " << pieces << " pieces (" << pauseMs << " ms apart)\n";
#ifdef QM_HAVE_MD4C
    const StreamFigures anchor = streamIntoBareView(script.answer, pieces, pauseMs);
    if (anchor.lagNs < 0)
        out << "the bare web view did not show the answer in time\n";
#else
    const StreamFigures anchor;
    out << "anchor: not built in (pkg-config found no md4c-html)\n";
#endif
    // A negative width left-aligns the labels in 34 columns; the numbers are right-aligned in 14
    // and 18.
    out << QStringLiteral("%1 %2 %3\n")
               .arg(QString(), -34)
               .arg(QStringLiteral("conversation"), 14)
               .arg(QStringLiteral("bare view + md4c"), 18);
    const auto row = [&](const QString &label, qint64 ours, qint64 bare) {
        out << QStringLiteral("%1 %2 %3\n").arg(label, -34).arg(msText(ours), 14).arg(msText(bare), 18);
    };
    row(QStringLiteral("first to last piece, ms"), project.streamedNs, anchor.streamedNs);
    row(QStringLiteral("longest GUI-thread block, ms"), project.longestGapNs, anchor.longestGapNs);
    row(QStringLiteral("last piece to shown, ms"), project.lagNs, anchor.lagNs);
    // The ratio is printed only when the bare view measured a gap, which also keeps it from
    // dividing by zero when md4c is absent.
    if (anchor.longestGapNs > 0)
        out << "block ratio to the bare view: "
            << QString::number(double(project.longestGapNs) / anchor.longestGapNs, 'f', 2)
            << " (targets: block < 16 ms or at the bare view's floor; lag < 100 ms)\n";
    return 0;
}
