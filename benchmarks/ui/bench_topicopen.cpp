// Time to open a topic of 2,000 records on the chat page: the hand-over to the three tabs (the
// conversation shows the last record, the record tab builds its cards) and the event-loop turn
// that lays the page out. Target: under 200 ms.
//   bench_topicopen [repeats]

#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "services/ApiClient.h"
#include "services/AppSettings.h"
#include "tests/support/TempProfile.h"
#include "ui/chatpage/ChatPageWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>

namespace {

constexpr int kRecords = 2000;

// Builds a topic of kRecords model answers that all share one markdown answer: a heading, bold
// text, a table and a C++ code block, repeated four times. The records are parented to the unit,
// so opening it builds cards for rich content.
MChatUnit *bigTopic(ChatManager &store)
{
    MChatUnit *unit = store.createChatUnit(QStringLiteral("两千条记录"));
    const QString answer =
        QStringLiteral("## 小结\n\n快速排序是一种**分治**算法。\n\n| 项 | 值 |\n|---|---|\n| 平均 | O(n log n) |\n\n"
                       "```cpp\nint x = 0;\n```\n")
            .repeated(4);
    for (int i = 0; i < kRecords; ++i) {
        auto *record = new MessageRecord(
            QStringLiteral("bench-%1").arg(i), QString(), answer, QStringLiteral("先想一想。"),
            {{QStringLiteral("Points"), QStringLiteral("0.5")}},
            {{QStringLiteral("Text"), QStringLiteral("第 %1 个问题：请解释快速排序的思路。").arg(i)}}, unit);
        record->IsModelAnswer = true;
        record->setModelInfo(QStringLiteral("内容由AI生成，仅供参考。模型信息：岚舟通用 lan-pro"));
        // Every third record is selected (indices 0, 3, 6, …), which for 2,000 records gives 667
        // selected ones.
        record->setIsSelected(i % 3 == 0);
        unit->addRecord(record);
    }
    unit->setAskCache(QStringLiteral("<p>最后一个问题</p>"));
    unit->setAnswerCache(answer);
    return unit;
}

} // namespace

int main(int argc, char **argv)
{
    TestSupport::TempProfile profile;
    // Sets the variable only when it is empty, so a value given by the caller wins; it is set
    // before QApplication is built.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1"); // the web views, as root
    QApplication app(argc, argv);
    // A missing argument gives 10 runs; a non-number or 0 parses to 0 and is raised to 1.
    const int repeats = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;

    Logger logger;
    AppSettings settings;
    ApiClient api(&logger, &settings);
    ChatManager store(&logger);
    MChatUnit *big = bigTopic(store);
    MChatUnit *small = store.createChatUnit(QStringLiteral("空话题"));

    ChatPageWidget page(&logger, &settings, &api, &store);
    page.resize(1366, 768);
    page.show();
    // Lets the first show and its layout finish, so the first timed run does not include them.
    QCoreApplication::processEvents();

    QList<double> times;
    for (int i = 0; i < repeats; ++i) {
        // Each timed run starts from the empty topic, with its events flushed, so every run
        // switches from a different topic to the big one.
        page.setChatUnit(small);
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        page.setChatUnit(big);
        // The timed span includes one event-loop turn, so the layout queued by setChatUnit is
        // counted.
        QCoreApplication::processEvents();
        times << timer.nsecsElapsed() / 1e6;
    }
    // After sorting, the median is read at index size/2; with 10 runs that is index 5, the upper
    // of the two middle values.
    std::sort(times.begin(), times.end());
    QTextStream out(stdout);
    out << "open a topic of " << kRecords << " records on the chat page, " << repeats << " runs: min "
        << QString::number(times.first(), 'f', 1) << " ms, median "
        << QString::number(times.at(times.size() / 2), 'f', 1) << " ms, max " << QString::number(times.last(), 'f', 1)
        << " ms (target < 200 ms)\n";
    return 0;
}
