// 100 KB answers (Chinese and English markdown) streamed into the answer viewer's real page in
// 2,000 pieces at 200 pieces a second, offscreen. Reported per way of updating the page:
//   - the longest block of the GUI thread (a 1 ms timer notes the gaps between its ticks), how
//     many blocks reached 16 ms, and the longest time one piece took to hand over (render included);
//   - the lag from the last piece to the page showing it (laid out, at its next frame);
//   - for the viewer: the page's own work per update (its update function with the layout it
//     causes: mean, 95th percentile, longest), and the time from the stored answer (setAnswer with
//     its footer, as the conversation ends a stream) to the page showing it complete.
// Ways: the viewer as built (finished blocks stay, the tail is replaced, one update in flight),
// with code highlighting and formula typesetting on and off; the viewer sending whole documents
// (one in flight), and a whole document sent for every piece. Two answers: one with many small
// code blocks and no formulas, one with 30 code blocks and 100 formulas.
//   bench_answerstream [--viewer-only]

#include "benchmarks/support/WebEngineEnvironment.h"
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
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>
#include <functional>

namespace {

constexpr int PieceCount = 2000;
constexpr int PiecesPerSecond = 200;
const QString endMarker = QStringLiteral("【完】");
const QString storedMarker = QStringLiteral("【已保存】");
const QUrl shownEnd(QStringLiteral("https://shown.example/end"));
const QUrl shownStored(QStringLiteral("https://shown.example/stored"));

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

// About `bytes` of UTF-8 with exactly 30 code blocks (a third without a language) and 100 formulas
// (70 inline, 30 blocks), padded with prose.
QString makeRichAnswer(int bytes)
{
    const QStringList code = {
        QStringLiteral("```cpp\ntemplate <typename T>\nT dot(const std::vector<T> &a, const std::vector<T> &b) {\n"
                       "    T sum{};  // 累加\n    for (size_t i = 0; i < a.size(); ++i)\n        sum += a[i] * b[i];\n"
                       "    return sum;\n}\n```\n\n"),
        QStringLiteral(
            "```python\ndef softmax(xs):\n    \"\"\"数值稳定的 softmax\"\"\"\n    m = max(xs)\n"
            "    exps = [math.exp(x - m) for x in xs]\n    s = sum(exps)\n    return [e / s for e in exps]\n```\n\n"),
        QStringLiteral(
            "```\nfunction mean(values) {\n  let total = 0;\n  for (const v of values) total += v;\n"
            "  return values.length ? total / values.length : NaN;\n}\nconsole.log(mean([1, 2, 3]));\n```\n\n"),
    };
    const QString prose =
        QStringLiteral("梯度下降每一步沿负梯度方向更新参数，学习率决定步长。Gradient descent moves the "
                       "parameters against the gradient; the learning rate sets the step. ");
    QString answer;
    for (int unit = 0; unit < 30; ++unit) {
        answer += QStringLiteral("## 第%1节 Section %1\n\n").arg(unit + 1);
        // 70 inline formulas: three in each of the first ten units, two in the others.
        answer += QStringLiteral("损失函数为 $L(\\theta) = \\frac{1}{n}\\sum_{i=1}^{n} (y_i - \\hat y_i)^2$，其中 "
                                 "$x_{%1} * w_{%1}$ 是加权项")
                      .arg(unit);
        if (unit < 10)
            answer += QStringLiteral("，\\(\\nabla_\\theta L_{%1}\\) 是梯度").arg(unit);
        answer += QStringLiteral("。\n\n");
        answer += code[unit % code.size()];
        answer +=
            QStringLiteral("$$\n\\theta_{t+1} = \\theta_t - \\eta \\nabla_\\theta L(\\theta_t) + \\sum_{k=1}^{%1} "
                           "\\frac{\\beta^k}{k!}\n$$\n\n")
                .arg(unit + 2);
        while (answer.toUtf8().size() < qsizetype(bytes) * (unit + 1) / 30)
            answer += prose + QStringLiteral("\n\n");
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

// Makes the page call the bridge with `address` once the content holds the marker, laid out and at
// its next frame; the host notes the time when that call arrives.
QString watchScript(const QString &marker, const QUrl &address)
{
    return QStringLiteral("(function(){const c=document.getElementById('content');let done=false;"
                          "new MutationObserver(function(){if(done||!c.textContent.includes(%1))return;done=true;"
                          "void document.body.offsetHeight;requestAnimationFrame(function(){"
                          "bridge.openLink('%2');});}).observe(c,{childList:true,subtree:true,"
                          "characterData:true});return true;})()")
        .arg(QLatin1Char('\'') + marker + QLatin1Char('\''), address.toString());
}

// Times the page's update functions, with the layout each causes, into window.pageWork.
const char *pageWorkScript = R"((function () {
    window.pageWork = [];
    for (const name of ['updateContent', 'setContent']) {
        const update = window[name];
        window[name] = function () {
            const start = performance.now();
            const result = update.apply(this, arguments);
            void document.body.offsetHeight;
            window.pageWork.push(performance.now() - start);
            return result;
        };
    }
    return true;
})())";

// "count mean p95 longest total" of window.pageWork, in ms.
const char *pageWorkSummary = R"((function () {
    const w = window.pageWork.slice().sort((a, b) => a - b);
    if (!w.length) return [0, 0, 0, 0, 0];
    const total = w.reduce((a, b) => a + b, 0);
    return [w.length, total / w.length, w[Math.floor(w.length * 0.95)], w[w.length - 1], total];
})())";

QVariant evaluate(QWebEnginePage *page, const QString &script)
{
    QEventLoop loop;
    QVariant result;
    page->runJavaScript(script, 0, [&](const QVariant &v) {
        result = v;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return result;
}

bool runScript(QWebEnginePage *page, const QString &script)
{
    return evaluate(page, script).toBool();
}

struct Result
{
    qint64 longestBlockMs = 0;
    int blocksOver16Ms = 0;
    qint64 longestBlockAt = 0;
    double longestFeedMs = 0;
    int longestFeedPiece = 0;
    qint64 lagMs = -1;
    // The viewer only: the stored answer to the complete page, and the page's work per update.
    qint64 storedMs = -1;
    qint64 storedLongestBlockMs = 0;
    QVariantList pageWork;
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

// The longest gap between the ticks of a 1 ms timer until `done` holds (at most 60 s).
qint64 longestBlockUntil(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longest = 0;
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&]() {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - lastTick - 1);
        lastTick = now;
        if (done())
            loop.quit();
    });
    ticker.start();
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return longest;
}

Result runViewer(const QStringList &pieces, bool incremental, bool typeset)
{
    QElapsedTimer clock;
    clock.start();
    qint64 shownAt = -1;
    qint64 storedAt = -1;
    AnswerWebView view(
        nullptr, nullptr,
        WebViewOptions{
            {}, [&](const QUrl &url) { (url == shownStored ? storedAt : shownAt) = clock.elapsed(); }, incremental});
    QSignalSpy ready(&view, &AnswerViewContract::answerReady);
    view.resize(900, 700);
    view.show();
    if (!ready.wait(10000))
        return {};
    QWebEnginePage *page = view.findChild<QWebEngineView *>(QStringLiteral("m_webView"))->page();
    if (!runScript(page, QStringLiteral("setTypesetting(%1) === %1").arg(typeset ? "true" : "false")))
        return {};
    // An answer comes seconds after the page, which has readied the libraries by then.
    QElapsedTimer warming;
    warming.start();
    while (typeset && !runScript(page, QStringLiteral("typesetWarm")) && warming.elapsed() < 10000)
        QTest::qWait(20);
    view.setAnswer(QString(), false, true, QStringLiteral("内容由AI生成"));
    if (!runScript(page, watchScript(endMarker, shownEnd)) ||
        !runScript(page, watchScript(storedMarker, shownStored)) || !runScript(page, QString::fromUtf8(pageWorkScript)))
        return {};
    Result result = stream(
        pieces, [&](const QString &piece) { view.appendMarkdown(piece); }, &shownAt, clock);
    result.pageWork = evaluate(page, QString::fromUtf8(pageWorkSummary)).toList();

    // The stored answer, as the conversation ends a stream: the same text with its footer.
    const qint64 storedFrom = clock.elapsed();
    const QString answer = view.markdown();
    result.storedLongestBlockMs = longestBlockUntil([&, sent = false]() mutable {
        if (!sent) {
            view.setAnswer(answer, false, true, storedMarker);
            sent = true;
        }
        return storedAt >= 0;
    });
    if (storedAt >= 0)
        result.storedMs = storedAt - storedFrom;
    return result;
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
    page->loadHostPage(readWebPage(QStringLiteral(":/answer_viewer.html"), false).value());
    if (!ready.wait(10000) || !runScript(page, watchScript(endMarker, shownEnd)) ||
        !runScript(page, QStringLiteral("setTypesetting(false) === false")))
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
    BenchSupport::prepareOffscreenWebEngine();
    TestSupport::TempProfile profile;
    QApplication app(argc, argv);
    ensureWebResources();

    const bool viewerOnly = app.arguments().contains(QStringLiteral("--viewer-only"));
    QTextStream out(stdout);
    const auto header = [&]() {
        out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                   .arg(QStringLiteral("way"), -40)
                   .arg(QStringLiteral("longest block"), 14)
                   .arg(QStringLiteral("blocks >=16ms"), 14)
                   .arg(QStringLiteral("longest piece"), 14)
                   .arg(QStringLiteral("lag"), 10)
                   .arg(QStringLiteral("stored shown"), 13)
                   .arg(QStringLiteral("page work per update: mean / p95 / longest (count)"), 0);
    };
    const auto report = [&](const QString &name, const Result &r) {
        const QVariantList &w = r.pageWork;
        const QString work = w.size() == 5 ? QStringLiteral("%1 / %2 / %3 ms (%4)")
                                                 .arg(w[1].toDouble(), 0, 'f', 2)
                                                 .arg(w[2].toDouble(), 0, 'f', 2)
                                                 .arg(w[3].toDouble(), 0, 'f', 1)
                                                 .arg(w[0].toInt())
                                           : QStringLiteral("-");
        out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7   (block at %8 ms, piece %9)\n")
                   .arg(name, -40)
                   .arg(QStringLiteral("%1 ms").arg(std::max(r.longestBlockMs, r.storedLongestBlockMs)), 14)
                   .arg(r.blocksOver16Ms, 14)
                   .arg(QStringLiteral("%1 ms").arg(r.longestFeedMs, 0, 'f', 2), 14)
                   .arg(r.lagMs < 0 ? QStringLiteral("not shown") : QStringLiteral("%1 ms").arg(r.lagMs), 10)
                   .arg(r.storedMs < 0 ? QStringLiteral("-") : QStringLiteral("%1 ms").arg(r.storedMs), 13)
                   .arg(work)
                   .arg(r.longestBlockAt)
                   .arg(r.longestFeedPiece);
        out.flush();
    };

    const QList<std::pair<QString, QString>> answers{
        {QStringLiteral("many small code blocks, no formulas"), makeAnswer(100 * 1000)},
        {QStringLiteral("30 code blocks, 100 formulas"), makeRichAnswer(100 * 1000)},
    };
    for (const auto &[title, answer] : answers) {
        const QStringList pieces = splitIntoPieces(answer, PieceCount);
        out << "\nanswer (" << title << "): " << answer.toUtf8().size() << " bytes, " << answer.size()
            << " characters, " << pieces.size() << " pieces at " << PiecesPerSecond << " a second\n";
        timePlanner(pieces, out);
        header();
        report(QStringLiteral("tail updates, typeset"), runViewer(pieces, true, true));
        report(QStringLiteral("tail updates, plain (libraries off)"), runViewer(pieces, true, false));
        if (viewerOnly)
            continue;
        report(QStringLiteral("whole documents, typeset"), runViewer(pieces, false, true));
        report(QStringLiteral("whole document for every piece, plain"), runEveryPiece(pieces));
    }
    return 0;
}
