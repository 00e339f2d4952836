// Screenshots of the chat page in both modes after a streamed answer with a table and a code block,
// kept as artefacts, with the answer page's background checked against the design tokens.

#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "tests/support/MessageBoxDriver.h"
#include "tests/support/TestMain.h"
#include "tests/ui/ServiceFixture.h"
#include "tests/webview/WebPageProbe.h"
#include "toolkitui/DesignTokens.h"
#include "toolkitui/ThemeManager.h"
#include "tools/standin/StreamScenarios.h"
#include "ui/chatpage/ChatPageWidget.h"
#include "ui/chatpage/conversation/ConversationWidget.h"
#include "webview/AnswerViewContract.h"
#include "webview/AskViewContract.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using ToolkitUI::ThemeManager;

namespace {

QString artefactDir()
{
    const QString dir = QStringLiteral(QM_ARTEFACT_DIR);
    QDir().mkpath(dir);
    return dir;
}

// Alpha is ignored and each of red, green and blue may differ by the tolerance at most. For
// example, (30,30,30) and (32,29,33) differ by 2, 1 and 3, so they count as near at the default of
// 3.
bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// The answer holds a heading, a three-row table, inline and display math, a fenced Python block
// and a quote. The tests below wait on the rendered table and code block, so both must stay in
// this script.
StandIn::AnswerScript tripAnswer()
{
    StandIn::AnswerScript script;
    script.think = QStringLiteral("用户要一份出行清单，用表格列物品，再给一段打包用的小脚本。");
    script.answer =
        QStringLiteral("## 周末出行清单\n\n"
                       "| 物品 | 数量 | 说明 |\n|---|---|---|\n"
                       "| 雨伞 | 1 | 山区天气多变 |\n| 充电宝 | 1 | 拍照耗电快 |\n| 饮用水 | 2 升 | 每人至少 1 升 |\n\n"
                       "按 $v = 4\\,\\text{km/h}$ 走完 $d = 12\\,\\text{km}$ 约需 $t = \\frac{d}{v} = 3$ 小时，"
                       "饮水量：\n\n$$V = \\sum_{i=1}^{n} V_i \\geq n \\times 1\\,\\text{L}$$\n\n"
                       "打包时可以用下面的小脚本核对：\n\n"
                       "```python\nitems = [\"雨伞\", \"充电宝\", \"饮用水\"]\nfor item in items:\n    "
                       "print(f\"已装好：{item}\")\n```\n\n"
                       "> 出发前记得查看天气预报。");
    script.promptTokens = 36;
    script.completionTokens = 180;
    script.points = 2.4;
    script.pieceChars = 8;
    script.delayMs = 2;
    return script;
}

// A chat page in the given mode over a fresh store, its topic ready to ask 岚舟通用 / 岚·专业.
struct ChatScene
{
    // The order matters. The mode goes to both the theme manager and the settings before the page
    // exists. The data file is removed before loadData so the store starts with no topics. The
    // topic gets its service and model before setChatUnit hands it to the page. The fixed 1280×720
    // size keeps the saved images the same size in each run.
    explicit ChatScene(bool dark)
    {
        ThemeManager::instance()->setThemeMode(dark ? ThemeManager::Dark : ThemeManager::Light);
        services.settings.setDarkTheme(dark);
        QFile::remove(store.dataFilePath());
        store.loadData();
        topic = store.createChatUnit(QStringLiteral("周末旅行攻略"));
        topic->setSelectedService(QStringLiteral("岚舟通用"));
        topic->setSelectedModel(QStringLiteral("lan-pro"));
        topic->setSelectedModelShowName(QStringLiteral("岚·专业"));
        page = std::make_unique<ChatPageWidget>(&logger, &services.settings, services.client.get(), &store);
        page->resize(1280, 720);
        page->setChatUnit(topic);
    }

    // Shows the page with the question in the editor.
    bool showWithQuestion()
    {
        // This returns false if the window is never exposed. Otherwise it gives the result of
        // waiting until the editor's JavaScript text contains the question. Without that wait, the
        // ask button could be clicked on an editor that is still empty.
        page->show();
        if (!QTest::qWaitForWindowExposed(page.get()))
            return false;
        auto *askView = page->conversationWidget()->findChild<AskViewContract *>(QStringLiteral("askWebView"));
        askView->setContent(QStringLiteral("<p>帮我列一份周末出行清单，用表格，再给一段核对用的代码。</p>"));
        return WebTest::waitForJs(WebTest::pageOf(askView),
                                  QStringLiteral("document.getElementById('editor').innerText.includes('清单')"));
    }

    // Members are built in declaration order, so logger must come first because services and store
    // take its address. They are destroyed in reverse order, so page goes before the store,
    // settings and client it was given.
    Logger logger;
    ServiceFixture services{&logger};
    ChatManager store{&logger};
    MChatUnit *topic = nullptr;
    std::unique_ptr<ChatPageWidget> page;
};

} // namespace

class TestConversationScreenshot : public QObject
{
    Q_OBJECT
private slots:
    // This runs once, before any data row sets a theme mode.
    void initTestCase() { ThemeManager::instance()->initialize(qApp); }

    void streamedAnswerInBothModes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addRow("light") << false;
        QTest::addRow("dark") << true;
    }

    void streamedAnswerInBothModes()
    {
        QFETCH(bool, dark);
        ChatScene scene(dark);
        scene.topic->setViewer(true);
        scene.services.server.queueReply(QStringLiteral("AI/v2/StreamChat"),
                                         StandIn::StreamScenarios::build(QStringLiteral("normal"), tripAnswer()));
        QVERIFY(scene.showWithQuestion());
        ChatPageWidget &page = *scene.page;
        ConversationWidget *conversation = page.conversationWidget();
        auto *answerView = conversation->findChild<AnswerViewContract *>();

        // The spy is created before the click so a messageSent emitted during the click is not
        // missed. On a timeout, the text of the first message box seen becomes the failure
        // message.
        QSignalSpy sent(conversation, &ConversationWidget::messageSent);
        TestSupport::MessageBoxDriver boxes;
        conversation->findChild<QPushButton *>(QStringLiteral("m_askButton"))->click();
        QVERIFY2(sent.wait(30000), qPrintable(boxes.seen().isEmpty() ? QString() : boxes.seen().first().text));
        // The answer counts as complete only when the table, a pre block and the "模型信息" footer are
        // all in the page's text.
        QVERIFY(WebTest::waitForJs(WebTest::pageOf(answerView),
                                   QStringLiteral("document.querySelector('table') && document.querySelector('pre') && "
                                                  "document.body.innerText.includes('模型信息')")));
        QVERIFY(WebTest::roundTripThroughEngine()); // the last update is painted

        const QImage image = page.grab().toImage();
        const QString name =
            QStringLiteral("conversation-%1.png").arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QVERIFY(image.save(QDir(artefactDir()).filePath(name)));

        // The answer page's own background, at its lower right corner, follows the mode.
        const QPoint corner = answerView->mapTo(&page, QPoint(answerView->width() - 20, answerView->height() - 6));
        // The expected colour is the bg.surface token for the current mode, compared within the
        // near() tolerance.
        const QColor surface(ToolkitUI::DesignTokens::value(QStringLiteral("bg.surface"), dark));
        const QColor shown = image.pixelColor(corner);
        QVERIFY2(near(shown, surface), qPrintable(QStringLiteral("%1 != %2").arg(shown.name(), surface.name())));
    }

    // While an answer streams the tool bar offers "停止"; the picture shows it beside the partial answer.
    void streamingAnswerWithTheStopButton_data() { streamedAnswerInBothModes_data(); }

    void streamingAnswerWithTheStopButton()
    {
        QFETCH(bool, dark);
        ChatScene scene(dark);
        // The first 120 characters of the answer reach past the table's opening rows. The single
        // delta is followed by a stalled ending, so the stream never finishes while the picture is
        // taken.
        const QString half = tripAnswer().answer.left(120);
        scene.services.server.queueReply(QStringLiteral("AI/v2/StreamChat"),
                                         StandIn::ScriptedReply::eventStream({StandIn::Events::delta(half, QString())},
                                                                             0, StandIn::ScriptedReply::Ending::Stall));
        QVERIFY(scene.showWithQuestion());
        ChatPageWidget &page = *scene.page;
        ConversationWidget *conversation = page.conversationWidget();
        auto *answerView = conversation->findChild<AnswerViewContract *>();
        TestSupport::MessageBoxDriver boxes;
        conversation->findChild<QPushButton *>(QStringLiteral("m_askButton"))->click();
        // Waiting for the table proves that the partial delta has been rendered while the request
        // is still open.
        QVERIFY(WebTest::waitForJs(WebTest::pageOf(answerView),
                                   QStringLiteral("document.querySelector('table') !== null")));
        QVERIFY(WebTest::roundTripThroughEngine());
        auto *stop = conversation->findChild<QPushButton *>(QStringLiteral("m_stopButton"));
        QVERIFY(stop->isEnabled());

        const QImage image = page.grab().toImage();
        const QString name = QStringLiteral("conversation-streaming-%1.png")
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QVERIFY(image.save(QDir(artefactDir()).filePath(name)));
        // Clicking stop must end the wait without raising a message box. The spy-free check
        // through boxes.seen() covers that.
        stop->click();
        QVERIFY(!conversation->isWaiting());
        QCOMPARE(boxes.seen().size(), 0);
    }
};

QM_TEST_MAIN(TestConversationScreenshot)
#include "tst_conversationscreenshot.moc"
