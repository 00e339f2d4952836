// How long the GUI thread is held while the chat store saves and loads, at a given store size,
// for the store as it runs now (written and read on its worker) and for the store written and
// read at once in the GUI thread (the store before it was started, as the program used to run).
// Run by hand on a release build, one size per run (a 250 MB store needs about 3 GB of memory):
//   bench_storeresponsiveness <megabytes> [answers]
// answers (default 1): how many answers are stored one after another; their longest blocks are
// printed as min/median/max.
// For each road it drives the real start-up (Application, MainWindow) against an in-process
// stand-in with remembered credentials, then creates, renames and deletes a topic and stores an
// answer, with a 1 ms timer noting the longest gap between its ticks inside the event loop. Last it
// renames a topic and, while that write runs, recovers as after a caught fault: the time until the
// overview shows, until the topics are back, and the longest gap meanwhile.
#include "app/Application.h"
#include "framework/crashguard/CrashGuard.h"
#include "framework/logging/Logger.h"
#include "benchmarks/support/ChatStoreGenerator.h"
#include "benchmarks/support/EventLoopProbe.h"
#include "chat/ChatDataSnapshot.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "tests/support/EventWait.h"
#include "tests/support/TempProfile.h"
#include "tools/standin/StandInServer.h"
#include "ui/window/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <functional>

using BenchSupport::chineseText;
using BenchSupport::GapMonitor;
using BenchSupport::generateChatStore;
using BenchSupport::settle;

namespace {

// Large stores take their time.
constexpr int kLimitMs = 120000;

QTextStream out(stdout);

void writeSettings(const QString &serverAddress)
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/config.json";
    QFile config(path);
    config.open(QIODevice::WriteOnly | QIODevice::Truncate);
    config.write("{\"serverAddress\": \"" + serverAddress.toUtf8() +
                 "\", \"isRemember\": true, \"userName\": \"demo\", \"password\": \"demo123\"}");
}

int currentPage(MainWindow *window)
{
    auto *stack = window->findChild<QStackedWidget *>(QStringLiteral("toolkitui_contentStack"));
    return stack ? stack->currentIndex() : -1;
}

struct Action
{
    double block = 0;  // longest gap of the event loop, ms
    double onDisk = 0; // from the request until the store reported the file written, ms
};

struct Road
{
    QString name;
    double loginPage = 0;
    double overview = 0;
    double startBlock = 0;
    double snapshot = 0;      // a whole snapshot alone, in the GUI thread
    double snapshotAgain = 0; // the next one, after a change of one topic
    Action create, rename, remove, answer;
    QList<double> answerBlocks;  // each stored answer's longest block
    double recoveryOverview = 0; // from the fault until the overview shows
    Action recovery;             // onDisk: until the topics are back
};

// Runs one action from inside the event loop and waits until the store says the file was written.
Action measure(ChatManager *store, Logger *logger, const std::function<void()> &action)
{
    bool saved = false;
    QElapsedTimer clock;
    double onDisk = 0;
    const QMetaObject::Connection watch =
        QObject::connect(logger, &Logger::logMessage, [&](Logger::LogLevel, const QString &line) {
            if (!saved && line.startsWith(QStringLiteral("已保存 "))) {
                saved = true;
                onDisk = clock.nsecsElapsed() / 1e6;
            }
        });
    settle(50);
    GapMonitor gaps;
    gaps.start();
    QTimer::singleShot(5, [&] {
        clock.start();
        action();
    });
    TestSupport::waitUntil([&] { return saved; }, kLimitMs);
    settle(30); // what the window does after the write
    Action result;
    result.block = gaps.stop();
    result.onDisk = onDisk;
    QObject::disconnect(watch);
    Q_UNUSED(store)
    return result;
}

// A rename whose write is on its way, then the recovery the guarded loop runs after a fault.
Action measureRecovery(ChatManager *store, MainWindow *window, Logger *logger, double *overview)
{
    bool back = false;
    QElapsedTimer clock;
    double topicsBack = 0;
    const QMetaObject::Connection watch =
        QObject::connect(logger, &Logger::logMessage, [&](Logger::LogLevel, const QString &line) {
            if (!back && line == QStringLiteral("已从崩溃中自动恢复到安全状态")) {
                back = true;
                topicsBack = clock.nsecsElapsed() / 1e6;
            }
        });
    settle(50);
    GapMonitor gaps;
    gaps.start();
    QTimer::singleShot(
        5, [&] { store->renameChatUnit(store->chatUnits().first()->chatGuid(), QStringLiteral("恢复前")); });
    QTimer::singleShot(10, [&] {
        clock.start();
        CrashGuard::recover();
        if (currentPage(window) == MainWindow::OverviewPage)
            *overview = clock.nsecsElapsed() / 1e6;
    });
    TestSupport::waitUntil([&] { return back; }, kLimitMs);
    settle(30);
    Action result;
    result.block = gaps.stop();
    result.onDisk = topicsBack;
    QObject::disconnect(watch);
    return result;
}

Road runRoad(const QString &name, bool atOnce, const QString &serverAddress, int answers)
{
    writeSettings(serverAddress);
    Road road;
    road.name = name;
    Application::setSplashEnabled(false);
    GapMonitor startGaps;

    QElapsedTimer clock;
    clock.start();
    auto application = std::make_unique<Application>();
    application->initServices();
    ChatManager *store = Application::service<ChatManager>();
    if (atOnce)
        store->shutdown(); // back to writing and reading in the GUI thread, as before
    application->initUi();
    application->show();
    MainWindow *window = application->mainWindow();
    bool painted = false;
    QTimer::singleShot(0, [&] {
        painted = true;
        road.loginPage = clock.nsecsElapsed() / 1e6;
    });
    startGaps.start();
    TestSupport::waitUntil([&] { return painted; }, kLimitMs);
    if (!TestSupport::waitUntil([&] { return currentPage(window) == MainWindow::OverviewPage; }, kLimitMs)) {
        out << name << ": the overview never came\n";
        return road;
    }
    road.overview = clock.nsecsElapsed() / 1e6;
    road.startBlock = startGaps.stop();

    Logger *logger = Application::service<Logger>();
    QString guid;
    road.create = measure(store, logger, [&] { guid = store->createChatUnit(QStringLiteral("基准话题"))->chatGuid(); });
    road.rename = measure(store, logger, [&] { store->renameChatUnit(guid, QStringLiteral("改名的基准话题")); });
    MChatUnit *target = store->chatUnits().first();
    for (int i = 0; i < answers; ++i) {
        road.answer = measure(store, logger, [&] {
            auto *record =
                new MessageRecord(QStringLiteral("bench-answer-%1").arg(i), QString(), chineseText(7 + i, 3000),
                                  chineseText(8, 500), {{QStringLiteral("Total"), QStringLiteral("42")}},
                                  {{QStringLiteral("Text"), QStringLiteral("基准问题")}}, target);
            target->addRecord(record);
            store->updateChatUnit(target);
        });
        road.answerBlocks << road.answer.block;
    }
    std::sort(road.answerBlocks.begin(), road.answerBlocks.end());
    road.remove = measure(store, logger, [&] { store->deleteChatUnit(guid); });
    road.recovery = measureRecovery(store, window, logger, &road.recoveryOverview);
    target = store->chatUnits().first();
    double fastest = 1e9;
    double fastestAgain = 1e9;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer snapshotClock;
        snapshotClock.start();
        const ChatDataSnapshot whole = takeChatDataSnapshot(store->chatUnits(), store->currentChatUnitGUID());
        fastest = std::min(fastest, snapshotClock.nsecsElapsed() / 1e6);
        ChatSnapshotTaker taker;
        taker.take(store->chatUnits(), store->currentChatUnitGUID());
        target->setChatTitle(QStringLiteral("第 %1 次").arg(i));
        target->addRecord(new MessageRecord(QStringLiteral("again-%1").arg(i), QString(), chineseText(i, 300),
                                            QString(), {}, {}, target));
        snapshotClock.restart();
        const ChatDataSnapshot again = taker.take(store->chatUnits(), store->currentChatUnitGUID());
        fastestAgain = std::min(fastestAgain, snapshotClock.nsecsElapsed() / 1e6);
    }
    road.snapshot = fastest;
    road.snapshotAgain = fastestAgain;

    window->close();
    application->shutdown();
    application.reset();
    return road;
}

QString ms(double value)
{
    return QString::number(value, 'f', value < 10 ? 1 : 0).rightJustified(8);
}

} // namespace

int main(int argc, char **argv)
{
    TestSupport::TempProfile profile;
    qputenv("CRASHGUARD_NO_UI", "1"); // the recovery's notice box would wait for a click
    QApplication app(argc, argv);
    TestSupport::setApplicationIdentity();
    const QStringList args = app.arguments();
    const int megabytes = args.size() > 1 ? args.at(1).toInt() : 25;
    const int answers = std::max(1, args.size() > 2 ? args.at(2).toInt() : 1);

    StandIn::StandInServer server;
    if (!server.listen()) {
        out << "the stand-in could not listen\n";
        return 1;
    }
    const QString dataPath = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/mChatData.json";
    QElapsedTimer generating;
    generating.start();
    generateChatStore(qint64(megabytes) * 1024 * 1024);
    const QByteArray original = [&] {
        QFile file(dataPath);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    out << "store: " << QString::number(original.size() / 1048576.0, 'f', 1) << " MiB (generated in "
        << QString::number(generating.elapsed() / 1000.0, 'f', 1) << " s)\n";
    out.flush();

    QList<Road> roads;
    for (const bool atOnce : {true, false}) {
        // Each road starts from the same file.
        QFile::remove(dataPath);
        QFile file(dataPath);
        file.open(QIODevice::WriteOnly);
        file.write(original);
        file.close();
        roads << runRoad(atOnce ? QStringLiteral("at once (before)") : QStringLiteral("worker (now)"), atOnce,
                         server.baseUrl(), answers);
    }

    out << "\nall times in ms                      ";
    for (const Road &road : roads)
        out << road.name.rightJustified(18);
    out << "\n";
    const auto row = [&](const char *label, const std::function<double(const Road &)> &value) {
        out << QString::fromUtf8(label).leftJustified(37);
        for (const Road &road : roads)
            out << ms(value(road)).rightJustified(18);
        out << "\n";
    };
    row("start to login page", [](const Road &r) { return r.loginPage; });
    row("start to overview (automatic log-in)", [](const Road &r) { return r.overview; });
    row("longest block, login page to overview", [](const Road &r) { return r.startBlock; });
    row("create topic: longest block", [](const Road &r) { return r.create.block; });
    row("create topic: on disk after", [](const Road &r) { return r.create.onDisk; });
    row("rename topic: longest block", [](const Road &r) { return r.rename.block; });
    row("rename topic: on disk after", [](const Road &r) { return r.rename.onDisk; });
    row("store an answer: longest block", [](const Road &r) { return r.answer.block; }); // the last one
    row("store an answer: on disk after", [](const Road &r) { return r.answer.onDisk; });
    if (answers > 1) {
        row("stored answers: block min", [](const Road &r) { return r.answerBlocks.first(); });
        row("stored answers: block median", [](const Road &r) { return r.answerBlocks.at(r.answerBlocks.size() / 2); });
        row("stored answers: block max", [](const Road &r) { return r.answerBlocks.last(); });
    }
    row("delete topic: longest block", [](const Road &r) { return r.remove.block; });
    row("delete topic: on disk after", [](const Road &r) { return r.remove.onDisk; });
    row("recovery: overview shown after", [](const Road &r) { return r.recoveryOverview; });
    row("recovery: topics back after", [](const Road &r) { return r.recovery.onDisk; });
    row("recovery: longest block", [](const Road &r) { return r.recovery.block; });
    row("whole snapshot alone (best of 5)", [](const Road &r) { return r.snapshot; });
    row("next snapshot, one topic changed", [](const Road &r) { return r.snapshotAgain; });
    return 0;
}
