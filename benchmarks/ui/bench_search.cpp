// The search over all topics at a given store size: how long a keystroke takes to show its results,
// how long the GUI thread is held while typing, and what the plain-text index adds to memory.
// Run by hand on a release build, one size per run (a 250 MB store needs about 3 GB of memory):
//   bench_search <megabytes> [--markdown]
// --markdown puts a heading before every answer first, so that the index must keep a plain copy of
// each answer and a case-folded one of that, instead of sharing the store's text (the most it can
// cost).
//
// The store is generated, then loaded into a ChatManager; the search panel of the drawer is shown
// over it. Each of three rounds builds a fresh index, then types ten characters one by one (each
// after the previous results showed), then ten more in a burst (one every 30 ms), once a Chinese
// phrase that occurs in many answers and once a Latin word that occurs nowhere (every text is
// read, ignoring case). A 1 ms timer notes the longest gap between its ticks in the event loop.
#include "benchmarks/support/ChatStoreGenerator.h"
#include "benchmarks/support/EventLoopProbe.h"
#include "benchmarks/support/ResidentMemory.h"
#include "benchmarks/support/Spread.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "chat/search/SearchSource.h"
#include "chat/search/TopicSearch.h"
#include "tests/support/EventWait.h"
#include "tests/support/TempProfile.h"
#include "ui/search/GlobalSearchPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using BenchSupport::GapMonitor;
using BenchSupport::settle;

namespace {

// Large stores take their time.
constexpr int kLimitMs = 600000;

QTextStream out(stdout);

void typeCharacter(QWidget *widget, QChar c)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &release);
}

struct Typing
{
    double slowestResults = 0; // keystroke to results shown, the slowest of the ten, ms
    double medianResults = 0;
    double longestBlock = 0; // longest gap of the event loop while typing, ms
    double burstResults = 0; // last keystroke of a burst to its results, ms
    double burstBlock = 0;
    int hitsAtEnd = 0;
};

struct Round
{
    double buildBlock = 0; // longest gap of the event loop while the first index is made, ms
    double indexBuilt = 0; // from the start until the index is ready, ms
    double indexMiB = 0;   // resident memory the index adds
    Typing chinese, latin;
};

// Types the text one character after the other, each once the results of the one before showed.
Typing type(GlobalSearchPanel &panel, TopicSearch &search, QLineEdit *edit, const QString &text)
{
    Typing typing;
    QElapsedTimer sinceKey;
    bool shown = false;
    int hits = 0;
    // Connected after the panel: runs once the panel has filled its list.
    const QMetaObject::Connection watch =
        QObject::connect(&search, &TopicSearch::resultsFound, [&](const SearchResults &results) {
            if (results.query == edit->text().trimmed()) {
                shown = true;
                hits = results.total;
            }
        });
    std::vector<double> latencies;
    GapMonitor gaps;
    gaps.start();
    for (const QChar c : text) {
        settle(30);
        shown = false;
        QTimer::singleShot(0, [&] {
            sinceKey.start();
            typeCharacter(edit, c);
        });
        TestSupport::waitUntil([&] { return shown; }, kLimitMs);
        latencies.push_back(sinceKey.nsecsElapsed() / 1e6);
    }
    typing.longestBlock = gaps.stop();
    std::sort(latencies.begin(), latencies.end());
    typing.slowestResults = latencies.back();
    typing.medianResults = latencies.at(latencies.size() / 2);
    typing.hitsAtEnd = hits;

    edit->clear();
    settle(50);
    gaps.start();
    shown = false;
    for (int i = 0; i < text.size(); ++i) {
        QTimer::singleShot(30 * i, [&, i] {
            sinceKey.start();
            shown = false; // only the results of the last keystroke count
            typeCharacter(edit, text.at(i));
        });
    }
    TestSupport::waitUntil([&] { return shown && edit->text() == text; }, kLimitMs);
    typing.burstResults = sinceKey.nsecsElapsed() / 1e6;
    typing.burstBlock = gaps.stop();
    QObject::disconnect(watch);
    edit->clear();
    settle(50);
    Q_UNUSED(panel)
    return typing;
}

Round runRound(ChatManager &store, const QString &chinese, const QString &latin)
{
    Round round;
    settle(100);
    const qint64 before = BenchSupport::residentBytes();
    GapMonitor gaps;
    gaps.start();
    QElapsedTimer clock;
    clock.start();
    auto search = std::make_unique<TopicSearch>(&store);
    bool ready = false;
    QObject::connect(search.get(), &TopicSearch::indexUpdated, [&] { ready = true; });
    TestSupport::waitUntil([&] { return ready; }, kLimitMs);
    round.indexBuilt = clock.nsecsElapsed() / 1e6;
    round.buildBlock = gaps.stop();
    round.indexMiB = BenchSupport::mebibytes(BenchSupport::residentBytes() - before);

    GlobalSearchPanel panel(search.get());
    panel.resize(260, 700);
    panel.show();
    auto *edit = panel.findChild<QLineEdit *>(QStringLiteral("globalSearchEdit"));
    edit->setFocus();
    settle(100);
    round.chinese = type(panel, *search, edit, chinese);
    round.latin = type(panel, *search, edit, latin);
    return round;
}

QString figures(std::vector<double> values)
{
    const BenchSupport::Spread s = BenchSupport::spreadOf(std::move(values));
    const auto f = [](double v) { return QString::number(v, 'f', v < 10 ? 1 : 0); };
    return QStringLiteral("%1 / %2 / %3").arg(f(s.min), f(s.median), f(s.max));
}

} // namespace

int main(int argc, char **argv)
{
    TestSupport::TempProfile profile;
    QApplication app(argc, argv);
    TestSupport::setApplicationIdentity();
    const QStringList args = app.arguments();
    const int megabytes = args.size() > 1 ? args.at(1).toInt() : 25;
    const bool markdown = args.contains(QStringLiteral("--markdown"));

    QElapsedTimer clock;
    clock.start();
    BenchSupport::generateChatStore(qint64(megabytes) * 1024 * 1024);
    ChatManager store(nullptr);
    store.loadData();
    int records = 0;
    for (MChatUnit *unit : store.chatUnits()) {
        for (MessageRecord *record : unit->records()) {
            ++records;
            if (markdown)
                record->Answer.prepend(QStringLiteral("## Answer\n\n"));
        }
    }
    out << "store: " << QString::number(QFile(store.dataFilePath()).size() / 1048576.0, 'f', 1) << " MiB, "
        << store.chatUnits().size() << " topics, " << records << " records" << (markdown ? ", answers as markdown" : "")
        << " (ready in " << QString::number(clock.elapsed() / 1000.0, 'f', 1) << " s)\n";
    out.flush();

    // Ten characters that occur in many answers, and ten that occur nowhere.
    const QString chinese = BenchSupport::chineseText(3, 2550).mid(400, 10);
    const QString latin = QStringLiteral("NoSuchWord");
    QList<Round> rounds;
    for (int i = 0; i < 3; ++i)
        rounds << runRound(store, chinese, latin);

    // The copy of the topics after one topic changed, as each keystroke takes.
    SearchSourceTaker taker;
    taker.begin(store.chatUnits());
    taker.proceed(QDeadlineTimer::Forever);
    taker.takeResult();
    MChatUnit *changed = store.chatUnits().first();
    std::vector<double> again;
    for (int i = 0; i < 5; ++i) {
        changed->addRecord(new MessageRecord(QStringLiteral("again-%1").arg(i), QString(), QStringLiteral("回答"),
                                             QString(), {}, {}, changed));
        clock.restart();
        taker.begin(store.chatUnits());
        taker.proceed(QDeadlineTimer::Forever);
        taker.takeResult();
        again.push_back(clock.nsecsElapsed() / 1e6);
    }

    const auto row = [&](const char *label, const std::function<double(const Round &)> &value) {
        std::vector<double> values;
        for (const Round &round : rounds)
            values.push_back(value(round));
        out << QString::fromUtf8(label).leftJustified(52) << figures(values) << "\n";
    };
    out << "\nthree rounds, min / median / max"
        << "\n";
    row("longest GUI block while the index is made, ms", [](const Round &r) { return r.buildBlock; });
    row("index ready after, ms", [](const Round &r) { return r.indexBuilt; });
    row("memory the index adds, MiB", [](const Round &r) { return r.indexMiB; });
    out << "Chinese \"" << chinese << "\", " << rounds.first().chinese.hitsAtEnd << " matches at the end\n";
    row("  keystroke to results, slowest of ten, ms", [](const Round &r) { return r.chinese.slowestResults; });
    row("  keystroke to results, median of ten, ms", [](const Round &r) { return r.chinese.medianResults; });
    row("  longest GUI block while typing ten, ms", [](const Round &r) { return r.chinese.longestBlock; });
    row("  burst of ten: last keystroke to results, ms", [](const Round &r) { return r.chinese.burstResults; });
    row("  burst of ten: longest GUI block, ms", [](const Round &r) { return r.chinese.burstBlock; });
    out << "Latin \"" << latin << "\" (no match, every text read ignoring case)\n";
    row("  keystroke to results, slowest of ten, ms", [](const Round &r) { return r.latin.slowestResults; });
    row("  keystroke to results, median of ten, ms", [](const Round &r) { return r.latin.medianResults; });
    row("  longest GUI block while typing ten, ms", [](const Round &r) { return r.latin.longestBlock; });
    row("  burst of ten: last keystroke to results, ms", [](const Round &r) { return r.latin.burstResults; });
    row("  burst of ten: longest GUI block, ms", [](const Round &r) { return r.latin.burstBlock; });
    out << "copy of the topics after one changed (each keystroke), ms: " << figures(again) << "\n";
    return 0;
}
