/*
 * Checks Logger through its adapter's recent lines, its log file and its logMessage signal. A
 * Logger writes Quillmarsh.log in the application data folder and records the start line among the
 * recent lines. LogStream fills a format's placeholders through arg() before the text reaches the
 * logger. A null logger and levels 4, 5 and -1 are dropped, and every accepted line is re-emitted
 * with its level.
 */
#include "framework/logging/LogStream.h"
#include "framework/logging/Logger.h"
#include "framework/LoggerAdapter.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>

class TestLogger : public QObject
{
    Q_OBJECT
private slots:
    void startsTheFileInTheAppDataFolder()
    {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(dir.endsWith(QStringLiteral("/Orvelle/Quillmarsh")));
        {
            Logger logger;
            QCOMPARE(logger.adapter()->recentLines(),
                     QStringList{QStringLiteral("日志系统初始化: %1/Quillmarsh.log").arg(dir)});
            // The file must hold the text with both args filled in. It is read only after this
            // scope has destroyed the logger.
            LogStream(&logger, Logger::Warning, QStringLiteral("[API] %1 → %2")).arg(QStringLiteral("a")).arg(404);
        }
        QFile file(dir + QStringLiteral("/Quillmarsh.log"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.contains(QStringLiteral("[framework] [info] 日志系统初始化: ")));
        QVERIFY(text.contains(QStringLiteral("[framework] [warning] [API] a → 404")));
    }

    void dropsLinesWithoutLoggerOrWithBadLevel()
    {
        Logger logger;
        // Clears the start line, so any line left afterwards came from the calls below.
        logger.adapter()->clearRecent();
        QSignalSpy spy(&logger, &Logger::logMessage);
        LogStream(nullptr, Logger::Info, QStringLiteral("nowhere"));
        LogStream(&logger, 4, QStringLiteral("level four"));
        LogStream(&logger, -1, QStringLiteral("level minus one"));
        logger.log(static_cast<Logger::LogLevel>(5), QStringLiteral("five"));
        // Lets any queued emission arrive before the spy is counted.
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), 0);
        QVERIFY(logger.adapter()->recentLines().isEmpty());
    }

    void reEmitsEveryLineWithItsLevel()
    {
        Logger logger;
        QSignalSpy spy(&logger, &Logger::logMessage);
        logger.log(Logger::Error, QStringLiteral("失败"));
        // The signal must carry the text with %1 filled in, and exactly two emissions are counted.
        logger.info(QStringLiteral("%1 个")).arg(3);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).value<Logger::LogLevel>(), Logger::Error);
        QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("失败"));
        QCOMPARE(spy.at(1).at(0).value<Logger::LogLevel>(), Logger::Info);
        QCOMPARE(spy.at(1).at(1).toString(), QStringLiteral("3 个"));
    }
};

QM_TEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
