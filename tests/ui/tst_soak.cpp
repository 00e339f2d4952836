// Many questions answered by the stand-in in one run of the real client window with the real web
// views. The memory of the whole process tree (the client and its web engine processes) may not
// grow past a tolerance of what it was after the first 50 answers, the open files may not grow at
// all, and neither the log nor Qt may warn. QM_SOAK_QUESTIONS sets the number of questions
// (default 60), QM_SOAK_MEMORY_TOLERANCE the allowed growth (default 0.25; scripts/soak.sh runs
// 1,000 questions with 0.10).

#include "app/Application.h"
#include "framework/logging/Logger.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "tests/support/EventWait.h"
#include "tests/support/MessageBoxDriver.h"
#include "tests/support/TestMain.h"
#include "tests/ui/MainWindowFixture.h"
#include "tests/webview/WebPageProbe.h"
#include "tools/standin/StreamScenarios.h"
#include "ui/chatpage/ChatPageWidget.h"
#include "ui/chatpage/conversation/ConversationWidget.h"
#include "ui/window/MainWindow.h"
#include "webview/AnswerViewContract.h"
#include "webview/AskViewContract.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>

#include <limits>

using StandIn::StandInServer;

namespace {

struct TreeFigures
{
    int processCount = 0;
    qint64 pssKiB = 0;
    qint64 rssKiB = 0;
    qint64 privateKiB = 0; // pages no other process maps: independent of the rest of the machine
    int openFiles = 0;
    QStringList fileTargets; // "pid: target" of every open descriptor, sorted
    QStringList processes;   // "pid type: PSS, private" of each process
};

// The web engine's processes name their part in "--type=".
QString processType(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &argument : file.readAll().split('\0'))
        if (argument.startsWith("--type="))
            return QString::fromUtf8(argument.mid(7));
    return QStringLiteral("client");
}

QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/children")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : file.readAll().simplified().split(' '))
            if (!child.isEmpty())
                children.append(child.toLongLong());
    }
    return children;
}

qint64 rollupKiB(const QByteArray &rollup, const QByteArray &key)
{
    for (const QByteArray &line : rollup.split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).simplified().split(' ').value(0).toLongLong();
    return 0;
}

// This process and every descendant: summed memory and open file descriptors.
TreeFigures measureTree()
{
    TreeFigures figures;
    QList<qint64> pending{QCoreApplication::applicationPid()};
    while (!pending.isEmpty()) {
        const qint64 pid = pending.takeFirst();
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = rollup.readAll();
        ++figures.processCount;
        const qint64 pss = rollupKiB(text, "Pss:");
        const qint64 own = rollupKiB(text, "Private_Clean:") + rollupKiB(text, "Private_Dirty:");
        figures.pssKiB += pss;
        figures.rssKiB += rollupKiB(text, "Rss:");
        figures.privateKiB += own;
        figures.processes.append(
            QStringLiteral("%1 %2: PSS %3 KiB, private %4 KiB").arg(pid).arg(processType(pid)).arg(pss).arg(own));
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
            ++figures.openFiles;
            figures.fileTargets.append(QStringLiteral("%1: %2").arg(pid).arg(QFile::symLinkTarget(fds.filePath(fd))));
        }
        pending.append(childrenOf(pid));
    }
    figures.fileTargets.sort();
    return figures;
}

// The descriptors open at the end that were not open before (by target, so a number reused for
// the same file does not count).
QStringList newFiles(const TreeFigures &before, const TreeFigures &after)
{
    QStringList added = after.fileTargets;
    for (const QString &target : before.fileTargets)
        added.removeOne(target);
    return added;
}

// After a full garbage collection in the page (the soak starts the engine with gc exposed): the
// script heap in use and the number of elements.
QString pageFigures(QWebEnginePage *page)
{
    return WebTest::runJs(page, QStringLiteral("if (window.gc) gc(); "
                                               "`heap ${(performance.memory.usedJSHeapSize / 1048576).toFixed(2)} MiB, "
                                               "${document.getElementsByTagName('*').length} elements`"))
        .toString();
}

QString describe(const TreeFigures &f)
{
    return QStringLiteral("%1 processes, PSS %2 MiB, RSS %3 MiB, private %4 MiB, %5 open files")
        .arg(f.processCount)
        .arg(double(f.pssKiB) / 1024, 0, 'f', 1)
        .arg(double(f.rssKiB) / 1024, 0, 'f', 1)
        .arg(double(f.privateKiB) / 1024, 0, 'f', 1)
        .arg(f.openFiles);
}

// Answers of a few shapes: prose, a table, code, and all three.
StandIn::AnswerScript answerFor(int question)
{
    StandIn::AnswerScript script;
    const QString n = QString::number(question);
    switch (question % 4) {
    case 0:
        script.answer = QStringLiteral("第 %1 个回答：简短的说明，带 **加粗** 和 `代码`。").arg(n);
        break;
    case 1:
        script.answer = QStringLiteral("## 表 %1\n\n| 项 | 值 |\n|---|---|\n| 甲 | %1 |\n| 乙 | 2 |\n").arg(n);
        break;
    case 2:
        script.answer = QStringLiteral("```cpp\nint answer%1 = %1;\nreturn answer%1;\n```\n").arg(n);
        break;
    default:
        script.answer = QStringLiteral("# 综合 %1\n\n- 一\n- 二\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"
                                       "```python\nprint(%1)\n```\n\n> 引用 %1")
                            .arg(n);
        break;
    }
    script.answer += QStringLiteral("\n\n编号 %1 完").arg(n);
    script.think = QStringLiteral("思考 %1").arg(n);
    script.promptTokens = 10;
    script.completionTokens = 20;
    script.points = 0.1;
    script.pieceChars = 24;
    return script;
}

QMutex warningsMutex;
QStringList qtWarnings;
QtMessageHandler previousHandler = nullptr;

// The offscreen platform has no GL: the web engine's GPU thread says so once when a view is first
// composited in a window that is already on screen (the chat page is made after the first paint).
bool isOffscreenCompositorNote(const QString &message)
{
    return QGuiApplication::platformName() == QLatin1String("offscreen") &&
           message.trimmed() == QLatin1String("No suitable graphics backend found");
}

void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && !isOffscreenCompositorNote(message)) {
        QMutexLocker lock(&warningsMutex);
        qtWarnings.append(message);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

// Lines of the client's log files at warning level or above, start-up included.
QStringList warningLinesInLog()
{
    static const QRegularExpression warning(QStringLiteral("^\\[[^]]*\\] \\[[^]]*\\] \\[(warning|error|critical)\\]"));
    QStringList lines;
    const QDir folder = QFileInfo(MainWindowFixture::chatDataPath()).dir();
    for (const QString &name : folder.entryList({QStringLiteral("Quillmarsh*.log")}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QString text = QString::fromUtf8(line);
            if (warning.match(text).hasMatch())
                lines.append(text);
        }
    }
    return lines;
}

int questionCount()
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("QM_SOAK_QUESTIONS", &ok);
    return ok && count >= 60 ? count : 60;
}

double memoryTolerance()
{
    bool ok = false;
    const double tolerance = qEnvironmentVariable("QM_SOAK_MEMORY_TOLERANCE").toDouble(&ok);
    return ok && tolerance > 0 ? tolerance : 0.25;
}

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT
private:
    StandInServer m_server;

private slots:
    void initTestCase()
    {
        // The soak collects the pages' garbage before it measures, so that only what is still held
        // counts.
        WebTest::enableScriptHeapProbe();
        QVERIFY(m_server.listen());
        m_server.setRequireLogin(true);
        QFile::remove(MainWindowFixture::chatDataPath());
    }

    void manyQuestionsInOneRun()
    {
        const int questions = questionCount();
        MainWindowFixture f(m_server);
        // Installed after start-up, so it sits in front of the crash guard's handler.
        previousHandler = qInstallMessageHandler(recordWarnings);
        auto restoreHandler = qScopeGuard([] { qInstallMessageHandler(previousHandler); });
        Logger *logger = Application::service<Logger>();
        QVERIFY(logger);
        QStringList logWarnings;
        connect(logger, &Logger::logMessage, this, [&](Logger::LogLevel level, const QString &message) {
            if (level >= Logger::Warning)
                logWarnings.append(message);
        });

        QVERIFY(f.logIn(QStringLiteral("demo"), QStringLiteral("demo123")));
        MChatUnit *topic = f.createTopicWithModel(QStringLiteral("长跑"));
        QVERIFY(topic);
        ConversationWidget *conversation = f.window()->chatPage()->conversationWidget();

        auto *askView = conversation->findChild<AskViewContract *>(QStringLiteral("askWebView"));
        auto *answerView = conversation->findChild<AnswerViewContract *>();
        QVERIFY(askView && answerView);
        auto *askButton = conversation->findChild<QPushButton *>(QStringLiteral("m_askButton"));
        QSignalSpy sent(conversation, &ConversationWidget::messageSent);
        TestSupport::MessageBoxDriver boxes;

        TreeFigures afterFifty;
        double askHeapAfterFifty = 0;
        double answerHeapAfterFifty = 0;
        // Connections of the client and the stand-in come and go with the requests: the open
        // files are taken at their most over questions 41 to 50 and at their least over the last
        // ten, so only files that stay open count as growth.
        TreeFigures mostFilesEarly;
        TreeFigures leastFilesLate;
        leastFilesLate.openFiles = std::numeric_limits<int>::max();
        QElapsedTimer clock;
        clock.start();
        for (int question = 1; question <= questions; ++question) {
            const StandIn::AnswerScript script = answerFor(question);
            m_server.queueReply(QStringLiteral("AI/v2/StreamChat"),
                                StandIn::StreamScenarios::build(QStringLiteral("normal"), script));
            askView->setContent(QStringLiteral("<p>第 %1 个问题</p>").arg(question));
            QVERIFY(WebTest::waitForJs(
                WebTest::pageOf(askView),
                QStringLiteral("document.getElementById('editor') && "
                               "document.getElementById('editor').textContent.includes('第 %1 个问题')")
                    .arg(question)));
            const qsizetype before = sent.size();
            askButton->click();
            QVERIFY2(TestSupport::waitUntil([&] { return sent.size() > before; }, 30000),
                     qPrintable(boxes.seen().isEmpty() ? QStringLiteral("question %1").arg(question)
                                                       : boxes.seen().first().text));
            QCOMPARE(topic->records().last()->Answer, script.answer);
            // The stand-in lives in this process and keeps every request it saw: not the client's.
            m_server.clearRequests();
            // The page has shown it, with the statement under it.
            QVERIFY(WebTest::waitForJs(
                WebTest::pageOf(answerView),
                QStringLiteral(
                    "document.body.innerText.includes('编号 %1 完') && document.body.innerText.includes('模型信息')")
                    .arg(question)));
            if ((question > 40 && question <= 50) || question > questions - 10) {
                const TreeFigures now = measureTree();
                if (question <= 50 && now.openFiles > mostFilesEarly.openFiles)
                    mostFilesEarly = now;
                if (question > questions - 10 && now.openFiles < leastFilesLate.openFiles)
                    leastFilesLate = now;
            }
            if (question == 50) {
                QVERIFY(WebTest::roundTripThroughEngine());
                qInfo("after 50 questions: ask page %s; answer page %s",
                      qPrintable(pageFigures(WebTest::pageOf(askView))),
                      qPrintable(pageFigures(WebTest::pageOf(answerView))));
                askHeapAfterFifty = WebTest::scriptHeapBytes(WebTest::pageOf(askView));
                answerHeapAfterFifty = WebTest::scriptHeapBytes(WebTest::pageOf(answerView));
                afterFifty = measureTree();
                qInfo("after 50 questions: %s", qPrintable(describe(afterFifty)));
            } else if (question % 100 == 0) {
                qInfo("after %d questions (%.0f s): %s; ask page %s; answer page %s", question,
                      clock.elapsed() / 1000.0, qPrintable(describe(measureTree())),
                      qPrintable(pageFigures(WebTest::pageOf(askView))),
                      qPrintable(pageFigures(WebTest::pageOf(answerView))));
            }
        }
        QVERIFY(WebTest::waitForJs(WebTest::pageOf(answerView),
                                   QStringLiteral("document.body.innerText.includes('模型信息')")));
        QVERIFY(WebTest::roundTripThroughEngine());
        qInfo("at the end: ask page %s; answer page %s", qPrintable(pageFigures(WebTest::pageOf(askView))),
              qPrintable(pageFigures(WebTest::pageOf(answerView))));
        const TreeFigures atEnd = measureTree();
        qInfo("after %d questions (%.0f s): %s", questions, clock.elapsed() / 1000.0, qPrintable(describe(atEnd)));
        // The check counts resident memory: a process's PSS also depends on how many processes
        // elsewhere on the machine map the same libraries (other Qt programs, other tests), so
        // summed PSS moves with them; it is printed beside.
        const double growth = double(atEnd.rssKiB - afterFifty.rssKiB) / double(afterFifty.rssKiB);
        const double pssGrowth = double(atEnd.pssKiB - afterFifty.pssKiB) / double(afterFifty.pssKiB);
        const double privateGrowth = double(atEnd.privateKiB - afterFifty.privateKiB) / double(afterFifty.privateKiB);
        qInfo("processes after 50: %s", qPrintable(afterFifty.processes.join(QStringLiteral(", "))));
        qInfo("processes at the end: %s", qPrintable(atEnd.processes.join(QStringLiteral(", "))));
        qInfo("memory growth since question 50: %+.1f %% RSS (allowed %.0f %%), %+.1f %% PSS, %+.1f %% private",
              growth * 100, memoryTolerance() * 100, pssGrowth * 100, privateGrowth * 100);

        QCOMPARE(topic->recordCount(), questions);
        QCOMPARE(boxes.seen().size(), 0);
        QCOMPARE(atEnd.processCount, afterFifty.processCount);
        qInfo("open files: at most %d over questions 41-50, at least %d over the last ten", mostFilesEarly.openFiles,
              leastFilesLate.openFiles);
        QVERIFY2(leastFilesLate.openFiles <= mostFilesEarly.openFiles,
                 qPrintable(QStringLiteral("%1 -> %2, new: %3")
                                .arg(mostFilesEarly.openFiles)
                                .arg(leastFilesLate.openFiles)
                                .arg(newFiles(mostFilesEarly, leastFilesLate).join(QStringLiteral(", ")))));
        QVERIFY2(growth <= memoryTolerance(),
                 qPrintable(describe(afterFifty) + QStringLiteral(" -> ") + describe(atEnd)));
        // What stays in the pages does not grow with the questions (a kilobyte each would be a MiB).
        const double askHeapGrowth = WebTest::scriptHeapBytes(WebTest::pageOf(askView)) - askHeapAfterFifty;
        const double answerHeapGrowth = WebTest::scriptHeapBytes(WebTest::pageOf(answerView)) - answerHeapAfterFifty;
        QVERIFY2(
            askHeapGrowth < 1024 * 1024 && answerHeapGrowth < 1024 * 1024,
            qPrintable(
                QStringLiteral("ask page +%1 bytes, answer page +%2 bytes").arg(askHeapGrowth).arg(answerHeapGrowth)));
        QVERIFY2(logWarnings.isEmpty(), qPrintable(logWarnings.join(QLatin1Char('\n'))));
        const QStringList logged = warningLinesInLog();
        QVERIFY2(logged.isEmpty(), qPrintable(logged.join(QLatin1Char('\n'))));
        QMutexLocker lock(&warningsMutex);
        QVERIFY2(qtWarnings.isEmpty(), qPrintable(qtWarnings.join(QLatin1Char('\n'))));
    }
};

QM_TEST_MAIN(TestSoak)
#include "tst_soak.moc"
