// The "字体大小" setting on the whole window: the application font, the style sheet and the computed
// text size in both web pages of the chat page, changed at once.

#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "tests/support/TestMain.h"
#include "tests/ui/ServiceFixture.h"
#include "tests/webview/WebPageProbe.h"
#include "toolkitui/ThemeManager.h"
#include "ui/chatpage/ChatPageWidget.h"
#include "ui/chatpage/conversation/ConversationWidget.h"
#include "ui/overview/FontSizeChoice.h"
#include "webview/AnswerViewContract.h"
#include "webview/AskViewContract.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using ToolkitUI::ThemeManager;

namespace {

// The computed font size of the element, in CSS pixels; 0 when the page gave none.
double computedSize(QWidget *view, const QString &selector)
{
    // Runs the expression in the view's page; querySelector takes the first element matching the
    // selector, and parseFloat drops the unit from the computed value, so "14px" comes back as 14.
    const QVariant size = WebTest::runJs(
        WebTest::pageOf(view), QStringLiteral("parseFloat(getComputedStyle(document.querySelector(%1)).fontSize)")
                                   .arg(WebTest::jsString(selector)));
    // A QVariant holding no number converts to 0, which is how a missing result shows up in the
    // comparisons below.
    return size.toDouble();
}

} // namespace

class TestFontSizePages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { ThemeManager::instance()->initialize(qApp); }

    void choiceScalesWindowAndBothPages()
    {
        Logger logger;
        ServiceFixture services{&logger};
        ChatManager store{&logger};
        // Deleting the data file first means loadData brings in no topics saved by an earlier run.
        QFile::remove(store.dataFilePath());
        store.loadData();
        MChatUnit *topic = store.createChatUnit(QStringLiteral("字号"));
        ChatPageWidget page(&logger, &services.settings, services.client.get(), &store);
        page.resize(1100, 700);
        page.setChatUnit(topic);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        ConversationWidget *conversation = page.conversationWidget();
        auto *ask = conversation->findChild<AskViewContract *>(QStringLiteral("askWebView"));
        auto *answer = conversation->findChild<AnswerViewContract *>();
        QVERIFY(ask && answer);
        // The answer page needs text in its body before its size means anything; the wait below
        // holds until that text is rendered.
        answer->setAnswer(QStringLiteral("一段回答"), false, false, QString());
        QVERIFY(WebTest::waitForJs(WebTest::pageOf(ask), QStringLiteral("!!document.getElementById('editor')")));
        QVERIFY(WebTest::waitForJs(WebTest::pageOf(answer),
                                   QStringLiteral("document.body.innerText.includes('一段回答')")));
        // With the standard choice both pages compute 14 px, the base the later steps scale.
        QCOMPARE(computedSize(ask, QStringLiteral("#editor")), 14.0);
        QCOMPARE(computedSize(answer, QStringLiteral("body")), 14.0);

        FontSizeChoice choice;
        QCOMPARE(choice.currentText(), QStringLiteral("标准"));
        struct Step
        {
            QString label;
            int appPixels;
            double pagePixels;
        };
        // Each step gives a level, the application font it must set and the size both pages must
        // reach: 特大 gives 17 px and 14 × 1.3 = 18.2, 小 gives 12 px and 14 × 0.9 = 12.6, and 标准
        // comes last to return to 13 px and 14.
        for (const Step &step : {Step{QStringLiteral("特大"), 17, 14 * 1.3}, Step{QStringLiteral("小"), 12, 14 * 0.9},
                                 Step{QStringLiteral("标准"), 13, 14}}) {
            // Selecting the entry is the whole trigger; no other call applies the level to the
            // application and the pages.
            choice.setCurrentIndex(choice.findText(step.label));
            QCOMPARE(QApplication::font().pixelSize(), step.appPixels);
            // The style sheet must carry the same pixel size, e.g. "font-size: 17px" for 特大.
            QVERIFY(qApp->styleSheet().contains(QStringLiteral("font-size: %1px").arg(step.appPixels)));
            // QString::number keeps six significant digits, so the pages must report exactly 18.2,
            // 12.6 or 14 under the strict === comparison.
            const QString expected = QString::number(step.pagePixels);
            // The pages restyle after the choice changes, so the script is waited on rather than
            // read once; the label names the failing step.
            QVERIFY2(WebTest::waitForJs(WebTest::pageOf(ask),
                                        QStringLiteral("parseFloat(getComputedStyle(document.getElementById('editor'))"
                                                       ".fontSize) === %1")
                                            .arg(expected)),
                     qPrintable(step.label));
            QVERIFY2(WebTest::waitForJs(
                         WebTest::pageOf(answer),
                         QStringLiteral("parseFloat(getComputedStyle(document.body).fontSize) === %1").arg(expected)),
                     qPrintable(step.label));
        }
    }
};

QM_TEST_MAIN(TestFontSizePages)
#include "tst_fontsizepages.moc"
