// The road of one question through the real client window with the real web views, against the
// stand-in service: log in, create a topic, choose a service and a model, ask, watch the answer
// stream in, then start the client again in the same profile and find the record.

#include "chat/ChatManager.h"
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

#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

using StandIn::StandInServer;

namespace {

// The answer holds a heading, a table and a fenced C++ block; it is compared word for word with
// the stored record, while the page checks look for a rendered table element and the code line.
const QString kAnswer =
    QStringLiteral("## 端到端\n\n| 列 | 值 |\n|---|---|\n| 甲 | 1 |\n\n```cpp\nint answer = 42;\n```\n");

// Reads the text the answer page shows via innerText, so markdown marks are gone; yields an empty
// string while the page has no body.
QString pageText(AnswerViewContract *view)
{
    return WebTest::runJs(WebTest::pageOf(view), QStringLiteral("document.body ? document.body.innerText : ''"))
        .toString();
}

// Puts the question into the real editor and clicks "提问".
bool askInEditor(ConversationWidget *conversation, const QString &text)
{
    // Waits until the page's editor element shows the text before clicking, so the click never
    // goes out with an empty editor; returns false if that text never appears.
    auto *askView = conversation->findChild<AskViewContract *>(QStringLiteral("askWebView"));
    askView->setContent(QStringLiteral("<p>%1</p>").arg(text));
    if (!WebTest::waitForJs(WebTest::pageOf(askView),
                            QStringLiteral("document.getElementById('editor').innerText.includes('%1')").arg(text)))
        return false;
    conversation->findChild<QPushButton *>(QStringLiteral("m_askButton"))->click();
    // The editor hands its content over on a later turn.
    return TestSupport::waitUntil([&] { return conversation->isWaiting(); });
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT
private:
    StandInServer m_server;

private slots:
    void initTestCase()
    {
        // Login is required so every fixture must pass the log-in step; the chat data file is
        // removed so the first run starts with no saved topics, and the restart checks read only
        // what these tests save.
        QVERIFY(m_server.listen());
        m_server.setRequireLogin(true);
        QFile::remove(MainWindowFixture::chatDataPath());
    }

    // The first fixture lives in an inner scope so its window is gone before the second one starts
    // in the same profile; the topic guid is kept outside that scope to find the topic again.
    void askAQuestionAndFindItAfterARestart()
    {
        QString guid;
        {
            MainWindowFixture f(m_server);
            QVERIFY(f.logIn(QStringLiteral("demo"), QStringLiteral("demo123")));

            MChatUnit *topic = f.createTopicWithModel(QStringLiteral("端到端话题"));
            QVERIFY(topic);
            QCOMPARE(f.title(), QStringLiteral("岚舟 - 端到端话题"));
            ConversationWidget *conversation = f.window()->chatPage()->conversationWidget();
            guid = topic->chatGuid();

            // The "normal" scenario builds the stream from this script, with a reasoning part and
            // an answer part; the points value reappears later as the string "1.25" in the
            // record's Info.
            StandIn::AnswerScript script;
            script.think = QStringLiteral("先列表格，再给代码。");
            script.answer = kAnswer;
            script.promptTokens = 20;
            script.completionTokens = 60;
            script.points = 1.25;
            script.pieceChars = 5;
            script.delayMs = 5;
            // Queued before the click, so the request the click causes gets this reply.
            m_server.queueReply(QStringLiteral("AI/v2/StreamChat"),
                                StandIn::StreamScenarios::build(QStringLiteral("normal"), script));

            auto *askView = conversation->findChild<AskViewContract *>(QStringLiteral("askWebView"));
            auto *answerView = conversation->findChild<AnswerViewContract *>();
            QVERIFY(askView && answerView);
            askView->setContent(QStringLiteral("<p>给我一个表格和一段代码</p>"));
            QVERIFY(WebTest::waitForJs(WebTest::pageOf(askView),
                                       QStringLiteral("document.getElementById('editor').innerText.includes('表格')")));
            // The spy exists before the click, so a messageSent emitted during the click is not
            // missed.
            QSignalSpy sent(conversation, &ConversationWidget::messageSent);
            TestSupport::MessageBoxDriver boxes; // a refusal or failure would show here instead of blocking
            conversation->findChild<QPushButton *>(QStringLiteral("m_askButton"))->click();
            // On timeout the failure message is the text of the first message box seen, or empty
            // when none was shown.
            QVERIFY2(sent.wait(30000), qPrintable(boxes.seen().isEmpty() ? QString() : boxes.seen().first().text));

            QCOMPARE(topic->recordCount(), 1);
            const MessageRecord *record = topic->records().first();
            QCOMPARE(record->Answer, kAnswer);
            QCOMPARE(record->Reason, script.think);
            QCOMPARE(record->Info.value(QStringLiteral("Points")), QStringLiteral("1.25"));
            QVERIFY(record->AskContents.first().content.contains(QStringLiteral("表格和一段代码")));
            // The table and the code line must appear in the page, which shows the answer was
            // rendered and not only stored.
            QVERIFY(WebTest::waitForJs(WebTest::pageOf(answerView),
                                       QStringLiteral("document.querySelector('table') && "
                                                      "document.body.innerText.includes('int answer = 42;')")));
            // The footer names the model as the person chose it, not by its code.
            QVERIFY(pageText(answerView).contains(QStringLiteral("模型信息：岚舟通用 岚·专业")));

            const QByteArray request = m_server.requestsTo(QStringLiteral("AI/v2/StreamChat")).first().body;
            QVERIFY(request.contains("给我一个表格和一段代码"));
            QVERIFY(m_server.requestsTo(QStringLiteral("AI/v2/StreamChat")).first().problems.isEmpty());
        }

        // Same server, fresh window; login is required again because the server demands it.
        MainWindowFixture again(m_server);
        QVERIFY(again.logIn(QStringLiteral("demo"), QStringLiteral("demo123")));
        QVERIFY(again.waitForPage(MainWindow::ChatPage)); // the topic that was open last
        ConversationWidget *conversation = again.window()->chatPage()->conversationWidget();
        QVERIFY(conversation->chatUnit());
        // The same guid shows the topic was loaded from the saved data, not created again.
        QCOMPARE(conversation->chatUnit()->chatGuid(), guid);
        QCOMPARE(conversation->chatUnit()->recordCount(), 1);
        QCOMPARE(conversation->chatUnit()->records().first()->Answer, kAnswer);
        auto *answerView = conversation->findChild<AnswerViewContract *>();
        // The answer is rendered again after loading, not only kept in memory.
        QVERIFY(WebTest::waitForJs(WebTest::pageOf(answerView),
                                   QStringLiteral("document.body.innerText.includes('int answer = 42;')")));
    }

    // A stopped answer and an interrupted answer are both stored with their ending, and both
    // survive a restart.
    void stoppedAndInterruptedAnswersAreKept()
    {
        using namespace StandIn;
        QString guid;
        {
            MainWindowFixture f(m_server);
            QVERIFY(f.logIn(QStringLiteral("demo"), QStringLiteral("demo123")));
            MChatUnit *topic = f.createTopicWithModel(QStringLiteral("停止话题"));
            QVERIFY(topic);
            guid = topic->chatGuid();
            ConversationWidget *conversation = f.window()->chatPage()->conversationWidget();
            auto *answerView = conversation->findChild<AnswerViewContract *>();
            auto *stop = conversation->findChild<QPushButton *>(QStringLiteral("m_stopButton"));
            // The stop button is disabled while nothing is being waited for.
            QVERIFY(stop && !stop->isEnabled());

            // A service that stops talking after a few words: Esc in the editor ends the wait.
            m_server.queueReply(QStringLiteral("AI/v2/StreamChat"),
                                ScriptedReply::eventStream({Events::delta(QStringLiteral("停在**这里**"), QString())},
                                                           0, ScriptedReply::Ending::Stall));
            // The stalled stream keeps the connection open, so the conversation keeps waiting
            // until Esc; askInEditor returns once waiting has begun.
            QVERIFY(askInEditor(conversation, QStringLiteral("请慢慢说")));
            QVERIFY(stop->isVisible() && stop->isEnabled());
            // The bold marks are rendered, so the page text has no asterisks while the stored
            // answer keeps them.
            QVERIFY(WebTest::waitForJs(WebTest::pageOf(answerView),
                                       QStringLiteral("document.body.innerText.includes('停在这里')")));
            auto *askView = conversation->findChild<AskViewContract *>(QStringLiteral("askWebView"));
            // The window must be active for the key press to reach the focused editor; the key
            // goes to the focus proxy when the web view has one.
            f.window()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(f.window()));
            askView->setFocus();
            QWidget *keyTarget = askView->focusProxy() ? askView->focusProxy() : askView;
            QTest::keyClick(keyTarget, Qt::Key_Escape);
            // Checked at once after the key press with no wait, so stopping takes effect within
            // the key handling.
            QVERIFY(!conversation->isWaiting());
            QVERIFY(!stop->isEnabled());
            QCOMPARE(topic->recordCount(), 1);
            QCOMPARE(topic->records().first()->AnswerEnd, AnswerEnding::Stopped);
            QVERIFY(WebTest::waitForJs(WebTest::pageOf(answerView),
                                       QStringLiteral("document.body.innerText.includes('（已停止）')")));
            // The status bar message may come later, so it is waited for.
            QVERIFY(TestSupport::waitUntil(
                [&] { return f.window()->statusBar()->currentMessage().contains(QStringLiteral("已停止回答")); }));

            // A stream cut off after some text: kept as interrupted, and the box still offers a retry.
            m_server.queueReply(QStringLiteral("AI/v2/StreamChat"),
                                ScriptedReply::eventStream({Events::delta(QStringLiteral("说到一半"), QString())}, 50,
                                                           ScriptedReply::Ending::Reset));
            // The driver answers the next message box with the "关闭" button, so the box cannot
            // block the test; it also records the box's buttons.
            TestSupport::MessageBoxDriver boxes;
            boxes.queueAnswerText(QStringLiteral("关闭"));
            QVERIFY(askInEditor(conversation, QStringLiteral("再问一次")));
            // Up to 10 seconds for the reset stream to end the wait.
            QVERIFY(TestSupport::waitUntil([&] { return !conversation->isWaiting(); }, 10000));
            QVERIFY(TestSupport::waitUntil([&] { return boxes.seen().size() == 1; }));
            QVERIFY(boxes.seen().first().buttons.contains(QStringLiteral("重试")));
            // The interrupted answer is kept as a second record next to the stopped one.
            QCOMPARE(topic->recordCount(), 2);
            QCOMPARE(topic->records().last()->Answer, QStringLiteral("说到一半"));
            QCOMPARE(topic->records().last()->AnswerEnd, AnswerEnding::Interrupted);
        }

        // Restart in the same profile; the topic that was open last comes back with both records.
        MainWindowFixture again(m_server);
        QVERIFY(again.logIn(QStringLiteral("demo"), QStringLiteral("demo123")));
        QVERIFY(again.waitForPage(MainWindow::ChatPage));
        ConversationWidget *conversation = again.window()->chatPage()->conversationWidget();
        QCOMPARE(conversation->chatUnit()->chatGuid(), guid);
        const QList<MessageRecord *> records = conversation->chatUnit()->records();
        QCOMPARE(records.size(), 2);
        // The stored answer keeps the raw markdown.
        QCOMPARE(records.at(0)->Answer, QStringLiteral("停在**这里**"));
        QCOMPARE(records.at(0)->AnswerEnd, AnswerEnding::Stopped);
        QCOMPARE(records.at(1)->AnswerEnd, AnswerEnding::Interrupted);
        auto *answerView = conversation->findChild<AnswerViewContract *>();
        // After loading, the interrupted record shows its label in the answer page.
        QVERIFY(WebTest::waitForJs(WebTest::pageOf(answerView),
                                   QStringLiteral("document.body.innerText.includes('（回答中断）')")));
    }
};

QM_TEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
