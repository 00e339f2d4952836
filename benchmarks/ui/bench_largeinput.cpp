// Large inputs from outside, as a person meets them: importing a record file of many small records
// (or of a few very large ones) in the record tab, and choosing a model from a service catalogue of very many services. Reports
// the longest block of the GUI thread, the peak resident memory of the run and what is resident
// afterwards. Run by hand on a release build, one case per run (the peak is the process's):
//   bench_largeinput import [records]           (default 1000000)
//   bench_largeinput bigimport [records] [MB]   (default 2 records of 100 MB answers)
//   bench_largeinput catalogue [services] [MB]  (default 100001 services, a first name of 10 MB)
#include "framework/logging/Logger.h"
#include "benchmarks/support/ResidentMemory.h"
#include "benchmarks/support/StandInThread.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "services/ApiClient.h"
#include "services/AppSettings.h"
#include "tests/support/TempProfile.h"
#include "toolkitui/ThemeManager.h"
#include "tools/standin/StandInServer.h"
#include "ui/chatpage/records/RecordWidget.h"
#include "ui/chatpage/conversation/ServiceChoice.h"
#include "ui/chatpage/conversation/ServiceModelDialog.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <optional>

namespace {

// One stream on standard output shared by all cases.
QTextStream out(stdout);

// The peak resident memory since the last reset, from /proc/self/status.
qint64 peakBytes()
{
    // Linux only; without /proc the peak is -1.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // VmHWM is given in kB, so "VmHWM: 204800 kB" gives 209,715,200 bytes.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

void resetPeak()
{
    // Writing 5 to clear_refs resets the process's peak resident figure; if the file cannot be
    // opened, the peak covers the whole run.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The longest time between two turns of the GUI thread's event loop, nested loops included.
class StallMeter : public QObject
{
public:
    // The first gap runs from start() to the first tick, since m_last starts at 0 on the fresh
    // clock.
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = qMax(m_longest, now - m_last);
            m_last = now;
        });
        m_timer.start();
    }
    // Both figures are converted from nanoseconds to milliseconds.
    double longestMs() const { return m_longest / 1e6; }
    double elapsedMs() const { return m_clock.nsecsElapsed() / 1e6; }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Closes every message box as it shows and keeps its text; done() once one was seen.
class BoxCloser : public QObject
{
public:
    QString text;
    // runImport blocks in this loop until a message box has been seen.
    QEventLoop loop;

protected:
    // Installed on the application, it sees the Show event of every object, so any message box is
    // caught.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched)) {
                text = box->text();
                // Closing and quitting are both deferred, so the box finishes showing first, and
                // the close is queued ahead of the quit.
                QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
                QTimer::singleShot(0, &loop, &QEventLoop::quit);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// The peak covers the time since resetPeak; the baseline was read just before it.
void report(const StallMeter &meter, qint64 baseline, const QString &what)
{
    out << what << "\n";
    out << "  longest GUI-thread block: " << QString::number(meter.longestMs(), 'f', 1) << " ms\n";
    out << "  wall time: " << QString::number(meter.elapsedMs(), 'f', 1) << " ms\n";
    out << "  peak resident: " << QString::number(BenchSupport::mebibytes(peakBytes()), 'f', 1)
        << " MiB (before: " << QString::number(BenchSupport::mebibytes(baseline), 'f', 1) << " MiB)\n";
}

// Writes a JSON array of tiny records, flushing the buffer each time it passes 1 MiB, so the
// generator never holds the whole file.
bool writeSmallRecords(const QString &path, int records)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray part("[");
    for (int i = 0; i < records; ++i) {
        part += (i > 0 ? "," : "") + QByteArray(R"({"GUID":"r)") + QByteArray::number(i) + R"(","Ask":"q","Answer":"a"})";
        if (part.size() > (1 << 20)) {
            file.write(part);
            part.clear();
        }
    }
    part += "]";
    // The result reflects only whether the last chunk was written in full.
    return file.write(part) == part.size();
}

// Records whose answers are answerMegabytes of Chinese and ASCII text each.
bool writeLargeAnswers(const QString &path, int records, int answerMegabytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The doubled backslash puts a JSON newline escape into the answer text; the line repeats
    // until the block reaches 1 MiB.
    const QByteArray line = QStringLiteral("大段的回答 line of an answer 0123456789\\n").toUtf8();
    QByteArray block;
    while (block.size() < (1 << 20))
        block += line;
    file.write("[");
    for (int i = 0; i < records; ++i) {
        file.write((i > 0 ? "," : "") + QByteArray(R"({"GUID":"big)") + QByteArray::number(i) +
                   R"(","Ask":"q","Answer":")");
        // Whole blocks are written until at least the requested MiB are reached; since each block
        // is slightly over 1 MiB, 100 MB takes at most 100 blocks.
        for (qint64 written = 0; written < qint64(answerMegabytes) << 20; written += block.size())
            file.write(block);
        file.write(R"("})");
    }
    // The result reflects only whether the closing bracket was written.
    return file.write("]") == 1;
}

int runImport(const QString &path, const QString &what)
{
    out << "import file: " << what << ", "
        << QString::number(BenchSupport::mebibytes(QFile(path).size()), 'f', 1) << " MiB\n";

    // Saved on a worker, as in the program.
    ChatManager chat(nullptr);
    chat.initialize();
    MChatUnit *topic = chat.createChatUnit(QStringLiteral("导入"));
    RecordWidget::Options options = RecordWidget::defaultOptions();
    // Replaces the file dialog, so the import button opens the generated file directly.
    options.chooseOpenFile = [path](QWidget *, const QString &, const QString &) { return path; };
    QWidget window;
    window.resize(1280, 800);
    auto *tab = new RecordWidget(nullptr, &chat, &window, options);
    tab->resize(1280, 800);
    tab->setChatUnit(topic);
    window.show();
    // Waits 300 ms, so showing and laying out the tab happen before any measurement.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();

    BoxCloser boxes;
    qApp->installEventFilter(&boxes);
    // Resident memory is read before the peak reset, as the figure to compare the peak with.
    const qint64 baseline = BenchSupport::residentBytes();
    resetPeak();
    StallMeter meter;
    meter.start();
    // The click is queued, so it happens inside the measured loop; the loop returns when the
    // import's message box appears.
    QTimer::singleShot(0, tab->findChild<QPushButton *>(QStringLiteral("m_importBtn")), &QPushButton::click);
    boxes.loop.exec();
    report(meter, baseline, QStringLiteral("import until its message box"));
    out << "  message: " << boxes.text << "\n";
    out << "  records in the topic: " << topic->recordCount() << "\n";
    out << "  resident afterwards: " << QString::number(BenchSupport::mebibytes(BenchSupport::residentBytes()), 'f', 1)
        << " MiB\n";
    return 0;
}

int runCatalogue(int services, int nameMegabytes)
{
    const QString api = QStringLiteral("AI/v2/GetServiceModel");
    StandInThread server;
    const QString baseUrl = server.listen();
    if (baseUrl.isEmpty())
        return 1;
    // The reply is built on the server's thread, before the meter starts.
    server.run([&](StandIn::StandInServer &standIn) {
        QJsonArray data;
        for (int i = 0; i < services; ++i) {
            // The first service gets a name of nameMegabytes million 'n' characters; the others
            // get short numbered names.
            const QString name =
                i == 0 ? QString(nameMegabytes * 1000 * 1000, QLatin1Char('n')) : QStringLiteral("服务 %1").arg(i);
            data.append(QJsonObject{{"name", name}, {"modelInfos", QJsonArray{QJsonObject{{"name", "m"}}}}});
        }
        // One reply with state 0 and every service, each offering a single model.
        standIn.queueReply(api, StandIn::ScriptedReply::json(QJsonObject{{"state", 0}, {"data", data}}));
    });
    out << "catalogue: " << services << " services, the first named with " << nameMegabytes << " MB\n";

    Logger logger;
    AppSettings settings;
    settings.setServerAddress(baseUrl);
    ApiClient client(&logger, &settings);
    QWidget window;
    window.resize(1280, 800);
    window.show();
    MChatUnit topic;

    // The dialog is closed once it has painted.
    struct : QObject
    {
        // Started in the reply callback, so the first-paint time counts from the reply.
        QElapsedTimer sinceReply;
        double shownAfterMs = -1;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            auto *dialog = qobject_cast<QDialog *>(watched);
            // Only the first paint of any dialog is timed; the dialog is rejected on a later turn
            // of the loop, after that paint.
            if (dialog && event->type() == QEvent::Paint && shownAfterMs < 0) {
                shownAfterMs = sinceReply.nsecsElapsed() / 1e6;
                QTimer::singleShot(0, dialog, &QDialog::reject);
            }
            return QObject::eventFilter(watched, event);
        }
    } shown;
    qApp->installEventFilter(&shown);

    const qint64 baseline = BenchSupport::residentBytes();
    resetPeak();
    StallMeter meter;
    meter.start();
    QEventLoop done;
    double parseMs = 0;
    qint64 residentWithDialog = 0;
    // In the reply callback the parsing is timed on its own, then the choice dialog runs and
    // memory is read once it returns.
    client.get(api, [&](const ApiResponse &response) {
        shown.sinceReply.start();
        QElapsedTimer parse;
        parse.start();
        std::optional<ServiceCatalogue> catalogue = catalogueFromResult(serviceCatalogueFromResponse(response), &logger);
        parseMs = parse.nsecsElapsed() / 1e6;
        if (catalogue)
            runServiceModelChoice(*catalogue, &topic, &logger, &window);
        // Read after runServiceModelChoice returns, while the reply is still being handled.
        residentWithDialog = BenchSupport::residentBytes();
        // Quitting is queued, so the callback finishes before done.exec() returns.
        QTimer::singleShot(0, &done, &QEventLoop::quit);
    });
    done.exec();
    report(meter, baseline, QStringLiteral("catalogue reply until the dialog closed"));
    out << "  reading the catalogue from the reply: " << QString::number(parseMs, 'f', 1) << " ms\n";
    out << "  reply to the dialog's first paint: " << QString::number(shown.shownAfterMs, 'f', 1) << " ms\n";
    out << "  resident right after the dialog: " << QString::number(BenchSupport::mebibytes(residentWithDialog), 'f', 1)
        << " MiB\n";
    out << "  resident afterwards: " << QString::number(BenchSupport::mebibytes(BenchSupport::residentBytes()), 'f', 1)
        << " MiB\n";
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    TestSupport::TempProfile profile;
    QApplication app(argc, argv);
    TestSupport::setApplicationIdentity();
    ToolkitUI::ThemeManager::instance()->initialize(&app);

    const QStringList args = app.arguments();
    // Without arguments the import case runs with 1,000,000 records.
    const QString mode = args.value(1, QStringLiteral("import"));
    // The generated file lives in a temporary folder removed when main returns.
    QTemporaryDir folder;
    const QString importPath = folder.filePath(QStringLiteral("records.json"));
    if (mode == QLatin1String("import")) {
        // A count that does not parse becomes 0, which writes an empty array.
        const int records = args.size() > 2 ? args.at(2).toInt() : 1000000;
        if (!writeSmallRecords(importPath, records))
            return 1;
        return runImport(importPath, QStringLiteral("%1 records").arg(records));
    }
    if (mode == QLatin1String("bigimport")) {
        const int records = args.size() > 2 ? args.at(2).toInt() : 2;
        const int megabytes = args.size() > 3 ? args.at(3).toInt() : 100;
        if (!writeLargeAnswers(importPath, records, megabytes))
            return 1;
        return runImport(importPath, QStringLiteral("%1 records of %2 MB answers").arg(records).arg(megabytes));
    }
    if (mode == QLatin1String("catalogue"))
        return runCatalogue(args.size() > 2 ? args.at(2).toInt() : 100001, args.size() > 3 ? args.at(3).toInt() : 10);
    // Any other mode prints the usage and exits with 2.
    out << "usage: bench_largeinput import [records] | bigimport [records] [MB] | catalogue [services] [MB]\n";
    return 2;
}
