// What closing costs the chat store: the time of the save and wait the main window does when it
// closes, and the bytes the process writes meanwhile, once with nothing changed since the store
// loaded and once after one record was ticked (the anchor: the whole file is written). Run by hand
// on a release build, one size per run (a 250 MB store needs about 3 GB of memory):
//   bench_closestore <megabytes> [runs]
#include "benchmarks/support/ChatStoreGenerator.h"
#include "benchmarks/support/Spread.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "tests/support/TempProfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTextStream>

#include <vector>

using BenchSupport::Spread;
using BenchSupport::spreadOf;

namespace {

QTextStream out(stdout);

// Bytes this process handed to write() so far (/proc/self/io "wchar").
qint64 bytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

struct Close
{
    double ms = 0;
    double mib = 0;
    bool fileKept = false; // same time, no daily copy
};

Close closeStore(bool tickOne)
{
    ChatManager store(nullptr);
    store.initialize();
    QSignalSpy loaded(&store, &ChatManager::dataLoaded);
    store.startLoading();
    if (store.isLoading())
        loaded.wait(120000);
    if (tickOne) {
        MessageRecord *record = store.chatUnits().constFirst()->records().constFirst();
        record->setIsSelected(!record->IsSelected);
    }
    QDir(store.backupFolder()).removeRecursively();
    const QDateTime before = QFileInfo(store.dataFilePath()).lastModified();

    // What MainWindow::closeEvent asks of the store.
    const qint64 written = bytesWritten();
    QElapsedTimer clock;
    clock.start();
    store.saveData();
    store.waitForSaves();
    Close close;
    close.ms = clock.nsecsElapsed() / 1e6;
    close.mib = (bytesWritten() - written) / (1024.0 * 1024.0);
    close.fileKept = QFileInfo(store.dataFilePath()).lastModified() == before && !QDir(store.backupFolder()).exists();
    store.shutdown();
    return close;
}

QString figures(const Spread &spread)
{
    return QStringLiteral("%1/%2/%3").arg(spread.min, 0, 'f', 1).arg(spread.median, 0, 'f', 1).arg(spread.max, 0, 'f', 1);
}

} // namespace

int main(int argc, char *argv[])
{
    TestSupport::TempProfile profile;
    QCoreApplication app(argc, argv);
    TestSupport::setApplicationIdentity();
    const QStringList args = app.arguments();
    const qint64 megabytes = args.size() > 1 ? args.at(1).toLongLong() : 250;
    const int runs = args.size() > 2 ? args.at(2).toInt() : 3;

    BenchSupport::generateChatStore(megabytes * 1024 * 1024);
    out << "store: " << QFileInfo(ChatManager(nullptr).dataFilePath()).size() / (1024 * 1024) << " MiB, " << runs
        << " runs, min/median/max\n";
    for (const bool tick : {false, true}) {
        std::vector<double> ms;
        std::vector<double> mib;
        bool kept = true;
        for (int i = 0; i < runs; ++i) {
            const Close close = closeStore(tick);
            ms.push_back(close.ms);
            mib.push_back(close.mib);
            kept = kept && close.fileKept;
        }
        out << (tick ? "one record ticked" : "nothing changed  ") << ": " << figures(spreadOf(ms)) << " ms, "
            << figures(spreadOf(mib)) << " MiB written, file and copies " << (kept ? "untouched" : "rewritten")
            << "\n";
        out.flush();
    }
    return 0;
}
