// Start to overview after an automatic log-in, against reading and parsing the same chat data file
// with QJsonDocument, at several store sizes in one run; and the memory a loaded store keeps.
// Run by hand on a release build (a 250 MB store needs about 2 GB of memory):
//   bench_chatload [megabytes...]        (25 100 250 when none are given)
// Each figure is taken three times: min / median / max, in ms.
#include "app/Application.h"
#include "benchmarks/support/ChatStoreGenerator.h"
#include "benchmarks/support/EventLoopProbe.h"
#include "benchmarks/support/ResidentMemory.h"
#include "benchmarks/support/Spread.h"
#include "benchmarks/support/StandInThread.h"
#include "chat/ChatDataFile.h"
#include "chat/ChatManager.h"
#include "tests/support/EventWait.h"
#include "tests/support/TempProfile.h"
#include "ui/window/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using BenchSupport::Spread;
using BenchSupport::spreadOf;

namespace {

// Large stores take their time.
constexpr int kLimitMs = 120000;

QTextStream out(stdout);
constexpr int kRuns = 3;
constexpr char kMemoryOption[] = "--memory-after-load";

QString format(const Spread &s)
{
    return QStringLiteral("%1 / %2 / %3")
        .arg(s.min, 0, 'f', 0)
        .arg(s.median, 0, 'f', 0)
        .arg(s.max, 0, 'f', 0)
        .rightJustified(20);
}

QString dataPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/mChatData.json");
}

void writeSettings(const QString &serverAddress)
{
    QFile config(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/config.json"));
    config.open(QIODevice::WriteOnly | QIODevice::Truncate);
    config.write("{\"serverAddress\": \"" + serverAddress.toUtf8() +
                 "\", \"isRemember\": true, \"userName\": \"demo\", \"password\": \"demo123\"}");
}

double qtReadAndParseMs()
{
    QElapsedTimer clock;
    clock.start();
    QFile file(dataPath());
    file.open(QIODevice::ReadOnly);
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const double ms = clock.nsecsElapsed() / 1e6;
    if (!document.isObject())
        out << "QJsonDocument could not parse the store\n";
    return ms;
}

// The real start-up with remembered credentials, until the overview shows with the topics loaded.
double startToOverviewMs(const QString &serverAddress, const QByteArray &original)
{
    // Each start reads the same file: a previous run's saves must not change it.
    QFile::remove(dataPath());
    QFile file(dataPath());
    file.open(QIODevice::WriteOnly);
    file.write(original);
    file.close();
    writeSettings(serverAddress);

    Application::setSplashEnabled(false);
    QElapsedTimer clock;
    clock.start();
    auto application = std::make_unique<Application>();
    application->initServices();
    application->initUi();
    application->show();
    MainWindow *window = application->mainWindow();
    ChatManager *store = Application::service<ChatManager>();
    auto *stack = window->findChild<QStackedWidget *>(QStringLiteral("toolkitui_contentStack"));
    const bool reached = TestSupport::waitUntil(
        [&] { return stack && stack->currentIndex() == MainWindow::OverviewPage && !store->isLoading(); }, kLimitMs);
    const double ms = clock.nsecsElapsed() / 1e6;
    if (!reached)
        out << "the overview never came\n";
    window->close();
    application->shutdown();
    application.reset();
    return ms;
}

// What a store keeps after loading the file, in a process of its own that has done nothing else
// (this one has generated and parsed stores): resident memory after the load less before it.
qint64 memoryAfterLoad(const QString &program)
{
    QProcess child;
    child.start(program, {QString::fromLatin1(kMemoryOption), dataPath()});
    if (!child.waitForFinished(120000))
        return -1;
    return child.readAllStandardOutput().trimmed().toLongLong();
}

int measureMemory(const QString &path)
{
    const qint64 before = BenchSupport::residentBytes();
    ChatDataRead read = readChatDataFile(path, QThread::currentThread());
    const qint64 after = BenchSupport::residentBytes();
    out << (before < 0 || after < 0 || read.status != ChatDataRead::Status::Loaded ? -1 : after - before) << "\n";
    return 0;
}

struct Row
{
    int megabytes = 0;
    qint64 fileBytes = 0;
    Spread qt;
    Spread overview;
    qint64 memory = -1;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], kMemoryOption) == 0) {
        QCoreApplication app(argc, argv);
        return measureMemory(QString::fromLocal8Bit(argv[2]));
    }
    TestSupport::TempProfile profile;
    QApplication app(argc, argv);
    TestSupport::setApplicationIdentity();
    QList<int> sizes;
    for (const QString &arg : app.arguments().mid(1))
        sizes << arg.toInt();
    if (sizes.isEmpty())
        sizes = {25, 100, 250};

    StandInThread server;
    const QString serverAddress = server.listen();
    if (serverAddress.isEmpty()) {
        out << "the stand-in could not listen\n";
        return 1;
    }

    QList<Row> rows;
    for (const int megabytes : sizes) {
        QFile::remove(dataPath());
        BenchSupport::generateChatStore(qint64(megabytes) * 1024 * 1024);
        const QByteArray original = [] {
            QFile file(dataPath());
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }();
        Row row;
        row.megabytes = megabytes;
        row.fileBytes = original.size();
        row.memory = memoryAfterLoad(app.applicationFilePath());
        std::vector<double> qt;
        std::vector<double> overview;
        for (int i = 0; i < kRuns; ++i) {
            qt.push_back(qtReadAndParseMs());
            overview.push_back(startToOverviewMs(serverAddress, original));
        }
        row.qt = spreadOf(qt);
        row.overview = spreadOf(overview);
        rows << row;
        out << "measured " << megabytes << " MB\n";
        out.flush();
    }

    out << "\n  store   QJsonDocument read+parse    start to overview    ratio (medians)   memory after load\n";
    out << "  (MiB)       min / median / max   min / median / max                      MiB (x file)\n";
    for (const Row &row : rows) {
        out << QString::number(BenchSupport::mebibytes(row.fileBytes), 'f', 1).rightJustified(7) << "   "
            << format(row.qt) << "   " << format(row.overview) << "   "
            << QString::number(row.overview.median / row.qt.median, 'f', 2).rightJustified(10) << "x      ";
        if (row.memory >= 0) {
            out << QString::number(BenchSupport::mebibytes(row.memory), 'f', 0) << " ("
                << QString::number(double(row.memory) / row.fileBytes, 'f', 2) << ")";
        }
        out << "\n";
    }
    return 0;
}
