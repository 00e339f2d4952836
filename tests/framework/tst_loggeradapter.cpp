/*
 * Checks LoggerAdapter end to end: placeholder filling, number formatting through LogLine, the
 * on-disk line format and permissions, and the in-memory recent-line buffer. It also covers
 * size-based rotation, the fallback when the folder cannot be made, and delivery of logMessage
 * from other threads. Each slot initializes its own adapter inside a temporary folder. Slots that
 * read the file destroy the adapter first so the file is closed.
 */
#include "framework/LoggerAdapter.h"
#include "tests/support/FileMode.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

using Framework::LoggerAdapter;
using Framework::LogLine;

namespace {
// Returns an empty string when the file cannot be opened, so a missing file fails on content
// checks rather than on the read.
QString readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}
} // namespace

class TestLoggerAdapter : public QObject
{
    Q_OBJECT
private slots:
    // Substitution is a single pass: each %N becomes argument N once, and the inserted text is not
    // scanned again. The longest digit run is taken, so in "%1-%10" the %10 picks the tenth
    // argument "j". Placeholders without an argument, and a % with no digit after it, stay as
    // written.
    void placeholders_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");

        QTest::addRow("twice") << "%1 and %1" << QStringList{"x"} << "x and x";
        QTest::addRow("argument text is not substituted again")
            << "%1 then %2" << QStringList{"a%2Fb", "z"} << "a%2Fb then z";
        QTest::addRow("one is not the start of ten")
            << "%1-%10" << QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"} << "a-j";
        QTest::addRow("fewer arguments keep placeholders") << "%1 %2 %3" << QStringList{"a"} << "a %2 %3";
        QTest::addRow("extra arguments change nothing") << "only %1" << QStringList{"a", "b"} << "only a";
        QTest::addRow("percent without digit") << "100% %1" << QStringList{"ok"} << "100% ok";
        QTest::addRow("trailing percent") << "%1%" << QStringList{"x"} << "x%";
        QTest::addRow("chinese") << "已保存 %1 个话题" << QStringList{"3"} << "已保存 3 个话题";
    }

    void placeholders()
    {
        QFETCH(QString, format);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QCOMPARE(Framework::fillPlaceholders(format, args), expected);
    }

    void numberArguments()
    {
        LoggerAdapter adapter;
        QTemporaryDir dir;
        adapter.initialize(dir.path(), QStringLiteral("t.log"), 5, 3);
        // Doubles print with six significant digits, so 1234567.0 becomes 1.23457e+06, while 1 <<
        // 40 prints in full as 1099511627776. recentLines(1) returns just the newest line.
        LogLine(&adapter, 1, QStringLiteral("%1 %2 %3 %4")).arg(0.1).arg(1234567.0).arg(qint64(1) << 40).arg(-7);
        QCOMPARE(adapter.recentLines(1), QStringList{QStringLiteral("0.1 1.23457e+06 1099511627776 -7")});
    }

    void writesSpdlogDefaultLinesAsPlainText()
    {
        QTemporaryDir dir;
        // The folder is two levels below the temporary directory, so initialize must create
        // missing parents. The inner scope destroys the adapter before the file is read.
        const QString folder = dir.path() + QStringLiteral("/nested/logs");
        {
            LoggerAdapter adapter;
            adapter.initialize(folder, QStringLiteral("Quillmarsh.log"), 5, 3);
            QVERIFY(adapter.hasFile());
            adapter.log(0, QStringLiteral("调试"));
            // Braces in the text reach the file unchanged, so no brace-style formatting is applied
            // to messages.
            adapter.log(1, QStringLiteral("{\"body\": {}} {} {0}"));
            adapter.log(2, QStringLiteral("warn"));
            adapter.log(3, QStringLiteral("err"));
            // Level 7 is not written, which leaves four lines in the file.
            adapter.log(7, QStringLiteral("level seven"));
        }
        // SkipEmptyParts drops the empty piece after the final newline.
        const QStringList lines = readAll(folder + QStringLiteral("/Quillmarsh.log")).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(TestSupport::fileMode(folder), 0700);
        QCOMPARE(TestSupport::fileMode(folder + QStringLiteral("/Quillmarsh.log")), 0600);
        // Each line is a bracketed timestamp with milliseconds, the logger name "framework", the
        // level name, then the text.
        const QRegularExpression prefix(
            QStringLiteral(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[framework\] \[(\w+)\] (.*)$)"));
        const QStringList levels{"debug", "info", "warning", "error"};
        const QStringList texts{"调试", "{\"body\": {}} {} {0}", "warn", "err"};
        for (int i = 0; i < 4; ++i) {
            const auto match = prefix.match(lines.at(i));
            QVERIFY2(match.hasMatch(), qPrintable(lines.at(i)));
            QCOMPARE(match.captured(1), levels.at(i));
            QCOMPARE(match.captured(2), texts.at(i));
        }
    }

    // An unknown level is still emitted with its number and kept in memory, but it is absent from
    // the file even after flush.
    void otherLevelsAreKeptAndEmittedButNotWritten()
    {
        QTemporaryDir dir;
        LoggerAdapter adapter;
        adapter.initialize(dir.path(), QStringLiteral("a.log"), 5, 3);
        QSignalSpy spy(&adapter, &LoggerAdapter::logMessage);
        adapter.log(7, QStringLiteral("seven"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 7);
        QCOMPARE(adapter.recentLines(), QStringList{QStringLiteral("seven")});
        adapter.flush();
        QVERIFY(!readAll(dir.path() + QStringLiteral("/a.log")).contains(QStringLiteral("seven")));
    }

    void withoutInitializeNothingHappens()
    {
        // Without initialize, log emits nothing and stores nothing. LogLine with a null adapter
        // must also pass without a crash.
        LoggerAdapter adapter;
        QSignalSpy spy(&adapter, &LoggerAdapter::logMessage);
        adapter.log(1, QStringLiteral("x"));
        LogLine(nullptr, 1, QStringLiteral("null adapter"));
        QCOMPARE(spy.count(), 0);
        QVERIFY(adapter.recentLines().isEmpty());
    }

    void recentLinesKeepTheNewest200()
    {
        QTemporaryDir dir;
        LoggerAdapter adapter;
        adapter.initialize(dir.path(), QStringLiteral("r.log"), 5, 3);
        // 201 lines into the 200-line buffer push out "1". recentLines(n) returns the newest n,
        // oldest first, and a count above 200 is clamped to the buffer size.
        for (int i = 1; i <= 201; ++i)
            adapter.log(0, QString::number(i));
        const QStringList all = adapter.recentLines();
        QCOMPARE(all.size(), 200);
        QCOMPARE(all.first(), QStringLiteral("2"));
        QCOMPARE(all.last(), QStringLiteral("201"));
        QCOMPARE(adapter.recentLines(2), (QStringList{QStringLiteral("200"), QStringLiteral("201")}));
        QCOMPARE(adapter.recentLines(500).size(), 200);
        adapter.clearRecent();
        QVERIFY(adapter.recentLines().isEmpty());
    }

    void rotatesAndKeepsThreeOlderFiles()
    {
        QTemporaryDir dir;
        {
            LoggerAdapter adapter;
            // The size limit of 1 is checked below as 1048576 bytes. 6000 lines of 1000 characters
            // plus prefix force several rotations, yet only the numbered files 1 to 3 remain
            // beside the current one.
            adapter.initialize(dir.path(), QStringLiteral("Quillmarsh.log"), 1, 3);
            const QString line(1000, QLatin1Char('x'));
            for (int i = 0; i < 6000; ++i) // about 6 MB through a 1 MB limit
                adapter.log(1, line);
        }
        const QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        QCOMPARE(files, (QStringList{"Quillmarsh.1.log", "Quillmarsh.2.log", "Quillmarsh.3.log", "Quillmarsh.log"}));
        for (const QString &name : files) {
            QVERIFY(QFileInfo(dir.filePath(name)).size() <= 1048576);
            QCOMPARE(TestSupport::fileMode(dir.filePath(name)), 0600); // each new file after a rotation too
        }
    }

    void unwritableFolderKeepsMemoryAndSignal()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        LoggerAdapter adapter;
        // A folder below a plain file can never be created.
        adapter.initialize(dir.filePath(QStringLiteral("blocker/logs")), QStringLiteral("x.log"), 5, 3);
        QVERIFY(!adapter.hasFile());
        QSignalSpy spy(&adapter, &LoggerAdapter::logMessage);
        adapter.log(1, QStringLiteral("still here"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(adapter.recentLines(), QStringList{QStringLiteral("still here")});
    }

    void linesFromOtherThreadsArriveQueued()
    {
        QTemporaryDir dir;
        LoggerAdapter adapter;
        adapter.initialize(dir.path(), QStringLiteral("t.log"), 5, 3);
        QObject receiver;
        QList<Qt::HANDLE> receivedOn;
        // The receiver lives on the test thread, so the lambda runs there. Since nothing arrives
        // while the worker runs, the emissions are queued, and processEvents delivers all 50 on
        // the test thread.
        connect(&adapter, &LoggerAdapter::logMessage, &receiver,
                [&](int, const QString &) { receivedOn << QThread::currentThreadId(); });
        QThread *worker = QThread::create([&] {
            for (int i = 0; i < 50; ++i)
                adapter.log(1, QStringLiteral("worker %1").arg(i));
        });
        worker->start();
        QVERIFY(worker->wait(5000));
        delete worker;
        QVERIFY(receivedOn.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(receivedOn.size(), 50);
        QVERIFY(receivedOn.first() == QThread::currentThreadId());
        QCOMPARE(adapter.recentLines().size(), 50);
    }
};

QM_TEST_GUILESS_MAIN(TestLoggerAdapter)
#include "tst_loggeradapter.moc"
