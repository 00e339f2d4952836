// Times the record tab beside a plain list in the same window, which also holds a web view, as the
// chat page does: the switch to the tab (the topic handed over and the tab shown) to its first
// paint, scrolling through every record a screen at a time, the switch back after that, and the
// memory the tab adds. Each figure is taken over several runs, each with a new tab, and printed as
// min / median / max. Run by hand on a release build:
//   bench_recordtab [records] [runs]
#include "benchmarks/support/ResidentMemory.h"
#include "benchmarks/support/Spread.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "tests/support/TempProfile.h"
#include "toolkitui/ThemeManager.h"
#include "ui/chatpage/records/RecordCard.h"
#include "ui/chatpage/records/RecordWidget.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QListWidget>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <algorithm>
#include <vector>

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

struct Scroll
{
    double ms = 0;
    double longestScreenMs = 0;
    int screens = 0;
};

// Scrolls from the top to the end a screen at a time, each screen painted before the next.
Scroll scrollThrough(QAbstractScrollArea *area)
{
    QScrollBar *bar = area->verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::processEvents();
    Scroll scroll;
    QElapsedTimer whole;
    whole.start();
    while (bar->value() < bar->maximum() && scroll.screens < 100000) {
        QElapsedTimer step;
        step.start();
        bar->setValue(bar->value() + bar->pageStep());
        QCoreApplication::processEvents();
        scroll.longestScreenMs = std::max(scroll.longestScreenMs, step.nsecsElapsed() / 1e6);
        ++scroll.screens;
    }
    scroll.ms = whole.nsecsElapsed() / 1e6;
    return scroll;
}

QString spread(std::vector<double> values, int precision = 1)
{
    const BenchSupport::Spread s = BenchSupport::spreadOf(std::move(values));
    const auto number = [precision](double value) { return QString::number(value, 'f', precision); };
    return number(s.min) + QStringLiteral(" / ") + number(s.median) + QStringLiteral(" / ") + number(s.max);
}

} // namespace

int main(int argc, char **argv)
{
    TestSupport::TempProfile profile;
    QApplication app(argc, argv);
    TestSupport::setApplicationIdentity();
    ToolkitUI::ThemeManager::instance()->initialize(&app);

    const QStringList args = app.arguments();
    const int recordCount = args.size() > 1 ? qMax(1, args.at(1).toInt()) : 2000;
    const int runs = args.size() > 2 ? qMax(1, args.at(2).toInt()) : 3;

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

    // The chat page's shape: tabs for the conversation, the records and, as the anchor, a plain
    // list of the same records; a web view beside them.
    QWidget window;
    window.resize(1600, 900);
    auto *row = new QHBoxLayout(&window);
    auto *tabs = new QTabWidget(&window);
    row->addWidget(tabs, 1);
    auto *web = new QWebEngineView(&window);
    web->setMinimumWidth(360);
    row->addWidget(web);
    tabs->addTab(new QWidget, QStringLiteral("话题"));
    auto *recordPage = new QWidget;
    auto *recordLayout = new QVBoxLayout(recordPage);
    tabs->addTab(recordPage, QStringLiteral("记录"));
    // The anchor: the same records with the same texts as items of a plain list, wrapped.
    auto *plain = new QListWidget;
    plain->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    plain->setWordWrap(true);
    for (int i = 0; i < recordCount; ++i) {
        const RecordCard::Content card = RecordCard::contentOf(topic->records().at(i), i + 1);
        plain->addItem(card.number + QLatin1Char(' ') + card.role + QLatin1Char(' ') + card.consume +
                       QLatin1Char('\n') + card.ask + QLatin1Char('\n') + card.answer);
    }
    tabs->addTab(plain, QStringLiteral("列表"));
    window.show();
    QSignalSpy loaded(web, &QWebEngineView::loadFinished);
    web->setHtml(QStringLiteral("<html><body><h1>回答</h1><p>%1</p></body></html>").arg(chineseText(random, 2000)));
    if (!loaded.wait(30000))
        out << "the web view did not load; timing without it\n";

    std::vector<double> firstPaint;
    std::vector<double> switchBack;
    std::vector<double> recordScroll;
    std::vector<double> recordScreen;
    std::vector<double> plainScroll;
    std::vector<double> plainScreen;
    std::vector<double> ratio;
    std::vector<double> memoryPerThousand;
    int recordScreens = 0;
    int plainScreens = 0;
    for (int run = 0; run < runs; ++run) {
        // The anchor first: the glyphs both draw are cached before the tab's memory is measured.
        tabs->setCurrentIndex(2);
        QCoreApplication::processEvents();
        const Scroll throughPlain = scrollThrough(plain);
        plainScroll.push_back(throughPlain.ms);
        plainScreen.push_back(throughPlain.longestScreenMs);
        plainScreens = throughPlain.screens;

        tabs->setCurrentIndex(0);
        QCoreApplication::processEvents();
        auto *records = new RecordWidget(nullptr, &chat, recordPage);
        recordLayout->addWidget(records);
        QCoreApplication::processEvents();
        auto *view = records->findChild<QAbstractScrollArea *>(QStringLiteral("m_cardView"));
        PaintWatch watch;
        view->viewport()->installEventFilter(&watch);
        const qint64 before = BenchSupport::residentBytes();

        QElapsedTimer timer;
        timer.start();
        watch.arm();
        records->setChatUnit(topic);
        tabs->setCurrentIndex(1);
        watch.waitForPaint();
        firstPaint.push_back(timer.nsecsElapsed() / 1e6);

        const Scroll throughRecords = scrollThrough(view);
        recordScroll.push_back(throughRecords.ms);
        recordScreen.push_back(throughRecords.longestScreenMs);
        recordScreens = throughRecords.screens;
        memoryPerThousand.push_back(BenchSupport::mebibytes(BenchSupport::residentBytes() - before) * 1000.0 /
                                    recordCount);

        // Back to the conversation and to the records again, after every card was shown.
        tabs->setCurrentIndex(0);
        QCoreApplication::processEvents();
        timer.restart();
        watch.arm();
        records->setChatUnit(topic);
        tabs->setCurrentIndex(1);
        watch.waitForPaint();
        switchBack.push_back(timer.nsecsElapsed() / 1e6);

        ratio.push_back(throughRecords.ms / std::max(0.001, throughPlain.ms));

        delete records;
        QCoreApplication::processEvents();
    }

    out << "records: " << recordCount << ", runs: " << runs << " (min / median / max)\n";
    out << "scrolling through all records, record tab: " << spread(recordScroll) << " ms (" << recordScreens
        << " screens, longest screen " << spread(recordScreen) << " ms)\n";
    out << "scrolling through all records, plain list: " << spread(plainScroll) << " ms (" << plainScreens
        << " screens, longest screen " << spread(plainScreen) << " ms)\n";
    out << "record tab / plain list, same run: " << spread(ratio, 2) << " (target at most 1.20)\n";
    out << "per screen, record tab / plain list: "
        << QString::number((recordScroll.at(0) / recordScreens) / (plainScroll.at(0) / qMax(1, plainScreens)), 'f', 2)
        << " (first run)\n";
    out << "switch to the tab, to first paint: " << spread(firstPaint) << " ms (target under 100)\n";
    out << "switch back after scrolling through: " << spread(switchBack) << " ms (target under 50)\n";
    out << "memory added per 1000 records, after scrolling through: " << spread(memoryPerThousand) << " MiB, first run "
        << QString::number(memoryPerThousand.front(), 'f', 1)
        << " MiB (target at most 5; later runs reuse memory freed by the earlier tab)\n";
    out.flush();
    return 0;
}
