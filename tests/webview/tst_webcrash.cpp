#include "tests/support/TestMain.h"
#include "tests/webview/WebPageProbe.h"
#include "webview/AskWebView.h"

#include <QSignalSpy>
#include <QWebEnginePage>

using WebTest::pageOf;
using WebTest::runJs;

class TestWebCrash : public QObject
{
    Q_OBJECT
private slots:
    void editorReloadsAndQueuesUntilTheNewPageIsReady();
    void editorGivesUpAtTheFourthCrashInAMinute();
};

void TestWebCrash::editorReloadsAndQueuesUntilTheNewPageIsReady()
{
    AskWebView view(nullptr, nullptr);
    QSignalSpy ready(&view, &AskViewContract::editorReady);
    QSignalSpy crashed(&view, &AskViewContract::rendererCrashed);
    QVERIFY(WebTest::waitForCount(ready, 1));
    QSignalSpy loads(pageOf(&view), &QWebEnginePage::loadStarted);

    QVERIFY(WebTest::killRenderer(pageOf(&view)));
    QVERIFY(WebTest::waitForCount(crashed, 1));
    QCOMPARE(crashed.at(0).at(0).toString(), QStringLiteral("编辑器组件已自动恢复（未提交的草稿可能丢失）"));
    // Sent while the page reloads: kept until the new page is ready, not lost with the old one.
    view.setContent(QStringLiteral("重新加载后的内容"));
    QVERIFY(WebTest::waitForCount(ready, 2));
    QSignalSpy content(&view, &AskViewContract::contentReady);
    view.requestContent();
    QVERIFY(WebTest::waitForCount(content, 1));
    QCOMPARE(content.at(0).at(0).toString(), QStringLiteral("重新加载后的内容"));
}

void TestWebCrash::editorGivesUpAtTheFourthCrashInAMinute()
{
    AskWebView view(nullptr, nullptr);
    QSignalSpy ready(&view, &AskViewContract::editorReady);
    QSignalSpy crashed(&view, &AskViewContract::rendererCrashed);
    QVERIFY(WebTest::waitForCount(ready, 1));
    QSignalSpy loads(pageOf(&view), &QWebEnginePage::loadStarted);
    for (int crash = 1; crash <= 3; ++crash) {
        QVERIFY(WebTest::waitForJs(pageOf(&view), QStringLiteral("true")));
        QVERIFY(WebTest::killRenderer(pageOf(&view)));
        QVERIFY(WebTest::waitForCount(crashed, crash));
        QVERIFY(WebTest::waitForCount(ready, crash + 1));
    }
    QVERIFY(WebTest::killRenderer(pageOf(&view)));
    QVERIFY(WebTest::waitForCount(crashed, 4));
    QCOMPARE(crashed.at(3).at(0).toString(), QStringLiteral("编辑器组件异常，请切换页面后重试"));
    QVERIFY(WebTest::roundTripThroughEngine());
    QCOMPARE(loads.size(), 3);
    QCOMPARE(ready.size(), 4);
}

QM_TEST_MAIN(TestWebCrash)
#include "tst_webcrash.moc"
