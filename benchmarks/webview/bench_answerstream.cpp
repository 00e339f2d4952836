// A 100 KB answer (Chinese and English markdown) streamed into the answer viewer's real page in
// 2,000 pieces at 200 pieces a second, offscreen. Reported per way of updating the page:
//   - the longest block of the GUI thread (a 1 ms timer notes the gaps between its ticks), how
//     many blocks reached 16 ms, and the longest time one piece took to hand over (render included);
//   - the lag from the last piece to the page showing it (laid out, at its next frame).
// Ways: the viewer as built (finished blocks stay, the tail is replaced, one update in flight),
// the viewer sending whole documents (one in flight), and a whole document sent for every piece.
//   bench_answerstream

#include "tests/support/TempProfile.h"
#include "webview/AnswerStreamPlanner.h"
#include "webview/AnswerWebView.h"
#include "webview/GuardedWebPage.h"
#include "webview/MarkdownRenderer.h"
#include "webview/ViewFactory.h"
#include "webview/WebChannelBridge.h"
#include "webview/WebPageTemplate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTextStream>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>
#include <functional>
#include <unistd.h>

namespace {

constexpr int PieceCount = 2000;
constexpr int PiecesPerSecond = 200;
const QString endMarker = QStringLiteral("【完】");

QString makeAnswer(int bytes)
{
    const QStringList blocks = {
        QStringLiteral("## 第%1节：快速排序 Quick sort\n\n"),
        QStringLiteral("快速排序是一种分治算法，它选择一个基准元素，把数组分成两部分。Quick sort picks a pivot and "
                       "partitions the array around it, then sorts both halves **recursively**. 平均复杂度为 "
                       "`O(n log n)`，最坏情况为 `O(n²)`。\n\n"),
        QStringLiteral("- 选择基准 choose a pivot\n- 分区 partition the array\n- 递归 recurse on *both* sides\n\n"),
        QStringLiteral("```cpp\nint partition(int *a, int lo, int hi) {\n    int pivot = a[hi]; // 基准\n"
                       "    int i = lo;\n    for (int j = lo; j < hi; ++j)\n        if (a[j] < pivot)\n"
                       "            std::swap(a[i++], a[j]);\n    std::swap(a[i], a[hi]);\n    return i;\n}\n```\n\n"),
        QStringLiteral(
            "| 算法 Algorithm | 平均 Average | 最坏 Worst |\n|---|---|---|\n| 快速排序 | O(n log n) | O(n²) |\n"
            "| 归并排序 merge | O(n log n) | O(n log n) |\n\n"),
        QStringLiteral("> 提示：对小数组改用插入排序 (insertion sort) 通常更快。\n\n"),
        QStringLiteral("1. 第一步 first step\n2. 第二步 second step\n3. 第三步 third step\n\n"),
    };
    QString answer;
    int section = 1;
    while (answer.toUtf8().size() < bytes) {
        for (const QString &block : blocks)
            answer += block.contains(QLatin1String("%1")) ? block.arg(section) : block;
        ++section;
    }
    return answer + QStringLiteral("最后一句。") + endMarker + QStringLiteral("\n");
}

QStringList splitIntoPieces(const QString &text, int count)
{
    QStringList pieces;
    qsizetype at = 0;
    for (int i = 1; i <= count; ++i) {
        qsizetype end = text.size() * i / count;
        // Never split a surrogate pair.
        if (end < text.size() && text.at(end).isLowSurrogate())
            ++end;
        pieces.append(text.mid(at, end - at));
        at = end;
    }
    return pieces;
}

// Makes the page call the bridge once the content ends with the marker, laid out and at its next
// frame; the host notes the time when that call arrives.
QString watchScript()
{
    return QStringLiteral("(function(){const c=document.getElementById('content');let done=false;"
                          "new MutationObserver(function(){if(done||!c.textContent.includes(%1))return;done=true;"
                          "void document.body.offsetHeight;requestAnimationFrame(function(){"
                          "bridge.openLink('https://shown.example/');});}).observe(c,{childList:true,subtree:true,"
                          "characterData:true});return true;})()")
        .arg(QLatin1Char('\'') + endMarker + QLatin1Char('\''));
}

bool runScript(QWebEnginePage *page, const QString &script)
{
    QEventLoop loop;
    bool ok = false;
    page->runJavaScript(script, 0, [&](const QVariant &v) {
        ok = v.toBool();
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return ok;
}

struct Result
{
    qint64 longestBlockMs = 0;
    int blocksOver16Ms = 0;
    qint64 longestBlockAt = 0;
    double longestFeedMs = 0;
    int longestFeedPiece = 0;
    qint64 lagMs = -1;
};

// Feeds the pieces on schedule through feed; shownAt is set (host clock) when the page shows the end.
Result stream(const QStringList &pieces, const std::function<void(const QString &)> &feed, qint64 *shownAt,
              const QElapsedTimer &clock)
{
    Result result;
    const qint64 start = clock.elapsed();
    qint64 lastTick = start;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&]() {
        const qint64 now = clock.elapsed();
        if (now - lastTick - 1 > result.longestBlockMs) {
            result.longestBlockMs = now - lastTick - 1;
            result.longestBlockAt = lastTick - start;
        }
        if (now - lastTick - 1 >= 16)
            ++result.blocksOver16Ms;
        lastTick = now;
    });

    int next = 0;
    qint64 lastPieceAt = 0;
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    feeder.setInterval(1);
    QEventLoop loop;
    QObject::connect(&feeder, &QTimer::timeout, [&]() {
        const qint64 due = (clock.elapsed() - start) * PiecesPerSecond / 1000 + 1;
        while (next < pieces.size() && next < due) {
            QElapsedTimer feedTime;
            feedTime.start();
            feed(pieces.at(next++));
            if (feedTime.nsecsElapsed() / 1e6 > result.longestFeedMs) {
                result.longestFeedMs = feedTime.nsecsElapsed() / 1e6;
                result.longestFeedPiece = next - 1;
            }
        }
        if (next == pieces.size() && lastPieceAt == 0) {
            lastPieceAt = clock.elapsed();
            feeder.stop();
        }
        if (lastPieceAt && *shownAt >= 0)
            loop.quit();
    });
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&]() {
        if (lastPieceAt && *shownAt >= 0)
            loop.quit();
    });
    ticker.start();
    feeder.start();
    watch.start();
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    if (*shownAt >= 0)
        result.lagMs = std::max<qint64>(0, *shownAt - lastPieceAt);
    return result;
}

Result runViewer(const QStringList &pieces, bool incremental)
{
    QElapsedTimer clock;
    clock.start();
    qint64 shownAt = -1;
    AnswerWebView view(nullptr, nullptr,
                       WebViewOptions{{}, [&](const QUrl &) { shownAt = clock.elapsed(); }, incremental});
    QSignalSpy ready(&view, &AnswerViewContract::answerReady);
    view.resize(900, 700);
    view.show();
    if (!ready.wait(10000))
        return {};
    QWebEnginePage *page = view.findChild<QWebEngineView *>(QStringLiteral("m_webView"))->page();
    view.setAnswer(QString(), false, true, QStringLiteral("内容由AI生成"));
    if (!runScript(page, watchScript()))
        return {};
    return stream(
        pieces, [&](const QString &piece) { view.appendMarkdown(piece); }, &shownAt, clock);
}

// The whole document rendered and sent for every piece, nothing held back.
Result runEveryPiece(const QStringList &pieces)
{
    QElapsedTimer clock;
    clock.start();
    qint64 shownAt = -1;
    QWebEngineView view;
    auto *page = new GuardedWebPage(&view);
    view.setPage(page);
    WebChannelBridge bridge(nullptr);
    bridge.attachToPage(page);
    QObject::connect(&bridge, &WebChannelBridge::externalLinkRequested, [&]() { shownAt = clock.elapsed(); });
    QSignalSpy ready(&bridge, &WebChannelBridge::answerReady);
    view.resize(900, 700);
    view.show();
    page->loadHostPage(readWebPage(QStringLiteral(":/answer_viewer.html"), false).html);
    if (!ready.wait(10000) || !runScript(page, watchScript()))
        return {};
    QString markdown;
    return stream(
        pieces,
        [&](const QString &piece) {
            markdown += piece;
            bridge.setContent(markdownToHtmlDocument(markdown, false, true, QStringLiteral("内容由AI生成")));
        },
        &shownAt, clock);
}

// The host's share alone: the statement for every piece, without a page.
void timePlanner(const QStringList &pieces, QTextStream &out)
{
    AnswerStreamPlanner planner;
    QString markdown;
    double longest = 0;
    int longestAt = 0;
    double total = 0;
    for (int i = 0; i < pieces.size(); ++i) {
        markdown += pieces.at(i);
        QElapsedTimer timer;
        timer.start();
        const QString statement = planner.nextStatement(markdown, false, true, QStringLiteral("内容由AI生成"));
        const double ms = timer.nsecsElapsed() / 1e6;
        total += ms;
        if (ms > longest) {
            longest = ms;
            longestAt = i;
        }
    }
    out << QStringLiteral("planner alone: %1 ms for all pieces, longest %2 ms (piece %3)\n")
               .arg(total, 0, 'f', 1)
               .arg(longest, 0, 'f', 2)
               .arg(longestAt);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    TestSupport::TempProfile profile;
    QApplication app(argc, argv);
    ensureWebResources();

    const QString answer = makeAnswer(100 * 1000);
    const QStringList pieces = splitIntoPieces(answer, PieceCount);
    QTextStream out(stdout);
    out << "answer: " << answer.toUtf8().size() << " bytes, " << answer.size() << " characters, " << pieces.size()
        << " pieces at " << PiecesPerSecond << " a second\n";
    out << QStringLiteral("%1 %2 %3 %4 %5\n")
               .arg(QStringLiteral("way"), -34)
               .arg(QStringLiteral("longest block"), 14)
               .arg(QStringLiteral("blocks >=16ms"), 14)
               .arg(QStringLiteral("longest piece"), 14)
               .arg(QStringLiteral("lag"), 10);
    const auto report = [&](const QString &name, const Result &r) {
        out << QStringLiteral("%1 %2 %3 %4 %5   (block at %6 ms, piece %7)\n")
                   .arg(name, -34)
                   .arg(QStringLiteral("%1 ms").arg(r.longestBlockMs), 14)
                   .arg(r.blocksOver16Ms, 14)
                   .arg(QStringLiteral("%1 ms").arg(r.longestFeedMs, 0, 'f', 2), 14)
                   .arg(r.lagMs < 0 ? QStringLiteral("not shown") : QStringLiteral("%1 ms").arg(r.lagMs), 10)
                   .arg(r.longestBlockAt)
                   .arg(r.longestFeedPiece);
        out.flush();
    };
    timePlanner(pieces, out);
    report(QStringLiteral("tail updates, one in flight"), runViewer(pieces, true));
    report(QStringLiteral("whole documents, one in flight"), runViewer(pieces, false));
    report(QStringLiteral("whole document for every piece"), runEveryPiece(pieces));
    return 0;
}
