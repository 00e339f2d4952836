// Times the record tab from the switch to it (the topic handed over and the tab shown, as the chat
// page does) to its first paint, and measures the memory the shown tab adds. Run by hand on a
// release build:
//   bench_recordtab [records] [switches] [noscroll]
#include "benchmarks/support/ResidentMemory.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "tests/support/TempProfile.h"
#include "toolkitui/ThemeManager.h"
#include "ui/RecordCard.h"
#include "ui/RecordWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#ifdef Q_OS_LINUX
#include <time.h>
#endif

namespace {

QTextStream out(stdout);

QString chineseText(QRandomGenerator &random, int length)
{
    static const QString words =
        QStringLiteral("今天我们讨论一下项目的进展情况以及下一步的计划安排请给出详细的分析和建议");
    QString text;
    text.reserve(length);
    while (text.size() < length) {
        text += words.at(random.bounded(int(words.size())));
        if (random.bounded(12) == 0)
            text += QLatin1Char(' ');
    }
    return text;
}

// Notices the first paint of a widget after arm().
class PaintWatch : public QObject
{
public:
    void arm() { m_painted = false; }
    bool painted() const { return m_painted; }
    // Returns once the watched widget has painted since arm(), or after 30 s.
    void waitForPaint()
    {
        if (m_painted)
            return;
        QEventLoop loop;
        m_loop = &loop;
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        m_loop = nullptr;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            if (m_loop)
                m_loop->quit();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QEventLoop *m_loop = nullptr;
    bool m_painted = false;
};

// CPU time of the calling thread: the GUI thread's own work, whatever else the machine runs.
double threadCpuMs()
{
#ifdef Q_OS_LINUX
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
#else
    return 0;
#endif
}

} // namespace

int main(int argc, char **argv)
{
    TestSupport::TempProfile profile;
    QApplication app(argc, argv);
    TestSupport::setApplicationIdentity();
    ToolkitUI::ThemeManager::instance()->initialize(&app);

    const QStringList args = app.arguments();
    const int recordCount = args.size() > 1 ? args.at(1).toInt() : 2000;
    const int switches = args.size() > 2 ? args.at(2).toInt() : 5;

    ChatManager chat(nullptr);
    MChatUnit *topic = chat.createChatUnit(QStringLiteral("基准话题"));
    QRandomGenerator random(12345);
    for (int i = 0; i < recordCount; ++i) {
        auto *record = new MessageRecord(topic);
        record->GUID = QStringLiteral("record-%1").arg(i);
        record->Ask = chineseText(random, 40 + random.bounded(400));
        record->Answer = chineseText(random, 200 + random.bounded(3000));
        record->IsSelected = random.bounded(2) == 0;
        record->Info = {{QStringLiteral("Points"), QString::number(random.bounded(1000) / 100.0)},
                        {QStringLiteral("PointsPrompt"), QStringLiteral("0.25")},
                        {QStringLiteral("PointsCompletion"), QStringLiteral("1.5")}};
        topic->addRecord(record);
    }

    // The chat page's shape: a tab widget whose second tab holds the record tab.
    QWidget window;
    window.resize(1280, 800);
    auto *column = new QVBoxLayout(&window);
    auto *tabs = new QTabWidget(&window);
    column->addWidget(tabs);
    tabs->addTab(new QWidget, QStringLiteral("话题"));
    auto *recordPage = new QWidget;
    auto *recordLayout = new QVBoxLayout(recordPage);
    auto *records = new RecordWidget(nullptr, &chat, recordPage);
    recordLayout->addWidget(records);
    tabs->addTab(recordPage, QStringLiteral("记录"));
    window.show();
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();

    auto *viewport = records->findChild<QScrollArea *>(QStringLiteral("m_scrollArea"))->widget();
    PaintWatch watch;
    viewport->installEventFilter(&watch);

    std::vector<double> times;
    std::vector<double> handOver;
    std::vector<double> cpu;
    qint64 firstMemory = 0;
    for (int i = 0; i < switches; ++i) {
        tabs->setCurrentIndex(0);
        QCoreApplication::processEvents();
        const qint64 before = BenchSupport::residentBytes();

        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMs();
        watch.arm();
        records->setChatUnit(topic);
        handOver.push_back(timer.nsecsElapsed() / 1e6);
        tabs->setCurrentIndex(1);
        watch.waitForPaint();
        times.push_back(timer.nsecsElapsed() / 1e6);
        cpu.push_back(threadCpuMs() - cpuStart);
        if (i == 0)
            firstMemory = BenchSupport::residentBytes() - before;
    }

    const int cardsShown = int(records->findChildren<RecordCard *>().size());
    out << "records: " << recordCount << "\n";
    out << "first switch to first paint: " << QString::number(times.front(), 'f', 1) << " ms (handing the topic over "
        << QString::number(handOver.front(), 'f', 1) << " ms; GUI-thread CPU " << QString::number(cpu.front(), 'f', 1)
        << " ms)\n";
    std::vector<double> later(times.begin() + 1, times.end());
    std::vector<double> laterCpu(cpu.begin() + 1, cpu.end());
    if (!later.empty()) {
        std::sort(later.begin(), later.end());
        std::sort(laterCpu.begin(), laterCpu.end());
        out << "later switches, median: " << QString::number(later.at(later.size() / 2), 'f', 1)
            << " ms (GUI-thread CPU " << QString::number(laterCpu.at(laterCpu.size() / 2), 'f', 1) << " ms)\n";
    }
    out << "memory added by the first switch: " << QString::number(BenchSupport::mebibytes(firstMemory), 'f', 1)
        << " MiB\n";
    out << "cards built after the switch: " << cardsShown << "\n";

    if (args.size() > 3 && args.at(3) == QLatin1String("noscroll"))
        return 0;
    // Scrolling through the whole topic, a screen at a time, builds every card; the longest step
    // is the worst hitch a person sees.
    const qint64 beforeScroll = BenchSupport::residentBytes();
    QElapsedTimer scrollTimer;
    scrollTimer.start();
    const double scrollCpu = threadCpuMs();
    QScrollBar *bar = records->findChild<QScrollArea *>(QStringLiteral("m_scrollArea"))->verticalScrollBar();
    double longestStep = 0;
    int steps = 0;
    while (bar->value() < bar->maximum() && steps < 100000) {
        QElapsedTimer step;
        step.start();
        bar->setValue(bar->value() + bar->pageStep());
        QCoreApplication::processEvents();
        longestStep = std::max(longestStep, step.nsecsElapsed() / 1e6);
        ++steps;
    }
    out << "scrolling to the last record, " << steps
        << " screens: " << QString::number(scrollTimer.nsecsElapsed() / 1e6, 'f', 1) << " ms (GUI-thread CPU "
        << QString::number(threadCpuMs() - scrollCpu, 'f', 1) << " ms), longest screen "
        << QString::number(longestStep, 'f', 1) << " ms, cards " << records->findChildren<RecordCard *>().size()
        << ", memory added "
        << QString::number(BenchSupport::mebibytes(BenchSupport::residentBytes() - beforeScroll), 'f', 1) << " MiB\n";

    // Back to the conversation and to the records again, after every card was built.
    tabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
    QElapsedTimer again;
    again.start();
    watch.arm();
    records->setChatUnit(topic);
    const double againHandOver = again.nsecsElapsed() / 1e6;
    tabs->setCurrentIndex(1);
    watch.waitForPaint();
    out << "switch after scrolling through: " << QString::number(again.nsecsElapsed() / 1e6, 'f', 1)
        << " ms (handing the topic over " << QString::number(againHandOver, 'f', 1) << " ms)\n";

    // Another, short topic in place of the long one.
    MChatUnit *shortTopic = chat.createChatUnit(QStringLiteral("短话题"));
    for (int i = 0; i < 5; ++i) {
        auto *record = new MessageRecord(shortTopic);
        record->Ask = chineseText(random, 80);
        record->Answer = chineseText(random, 300);
        shortTopic->addRecord(record);
    }
    QElapsedTimer other;
    other.start();
    watch.arm();
    records->setChatUnit(shortTopic);
    watch.waitForPaint();
    out << "a short topic after the long one: " << QString::number(other.nsecsElapsed() / 1e6, 'f', 1) << " ms\n";
    out.flush();
    return 0;
}
