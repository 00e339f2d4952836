/*
 * Drives the editor view and the answer view through renderer crashes and checks how each
 * recovers. A crash is forced by killing the page's renderer; the view reports it through
 * rendererCrashed with a message, reloads the page and signals ready again. The editor tests check
 * that content set during the reload reaches the new page. The viewer tests check that the answer,
 * its picture and pieces sent around the crash all show again. Both check that the fourth crash
 * gives a different message and no further reload.
 */
#include "tests/support/TestMain.h"
#include "tests/webview/WebPageProbe.h"
#include "webview/AnswerWebView.h"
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
    void viewerShowsTheSameAnswerAgainAfterACrash();
    void viewerGivesUpAtTheFourthCrashInAMinute();
};

// Content set during the reload is read back from the new page. requestContent answers through
// contentReady with exactly that text, so the update was queued for the reloaded page and not sent
// to the dead one.
void TestWebCrash::editorReloadsAndQueuesUntilTheNewPageIsReady()
{
    AskWebView view(nullptr, nullptr);
    QSignalSpy ready(&view, &AskViewContract::editorReady);
    QSignalSpy crashed(&view, &AskViewContract::rendererCrashed);
    QVERIFY(WebTest::waitForCount(ready, 1));
    // The spy starts only after the first ready, so the initial page load is not counted and only
    // reloads after crashes are.
    QSignalSpy loads(pageOf(&view), &QWebEnginePage::loadStarted);

    QVERIFY(WebTest::killRenderer(pageOf(&view)));
    QVERIFY(WebTest::waitForCount(crashed, 1));
    QCOMPARE(crashed.at(0).at(0).toString(), QStringLiteral("编辑器组件已自动恢复（未提交的草稿可能丢失）"));
    // Sent while the page reloads: kept until the new page is ready, not lost with the old one.
    view.setContent(QStringLiteral("重新加载后的内容"));
    // The second editorReady comes from the reloaded page, and the content has to be applied there
    // before requestContent reads it.
    QVERIFY(WebTest::waitForCount(ready, 2));
    QSignalSpy content(&view, &AskViewContract::contentReady);
    view.requestContent();
    QVERIFY(WebTest::waitForCount(content, 1));
    QCOMPARE(content.at(0).at(0).toString(), QStringLiteral("重新加载后的内容"));
}

// Each of the first three crashes gets a reload and a new ready; the fourth gets only a message.
// That leaves loads at 3 and ready at 4, which is the initial ready plus three reloads.
void TestWebCrash::editorGivesUpAtTheFourthCrashInAMinute()
{
    AskWebView view(nullptr, nullptr);
    QSignalSpy ready(&view, &AskViewContract::editorReady);
    QSignalSpy crashed(&view, &AskViewContract::rendererCrashed);
    QVERIFY(WebTest::waitForCount(ready, 1));
    QSignalSpy loads(pageOf(&view), &QWebEnginePage::loadStarted);
    for (int crash = 1; crash <= 3; ++crash) {
        // A trivial script has to run first, so the renderer is killed only once the reloaded page
        // answers.
        QVERIFY(WebTest::waitForJs(pageOf(&view), QStringLiteral("true")));
        QVERIFY(WebTest::killRenderer(pageOf(&view)));
        QVERIFY(WebTest::waitForCount(crashed, crash));
        QVERIFY(WebTest::waitForCount(ready, crash + 1));
    }
    QVERIFY(WebTest::killRenderer(pageOf(&view)));
    QVERIFY(WebTest::waitForCount(crashed, 4));
    QCOMPARE(crashed.at(3).at(0).toString(), QStringLiteral("编辑器组件异常，请切换页面后重试"));
    // Lets any pending load start before the counts are read, so a late fourth reload would be
    // counted.
    QVERIFY(WebTest::roundTripThroughEngine());
    QCOMPARE(loads.size(), 3);
    QCOMPARE(ready.size(), 4);
}

namespace {

// Polls the page until the content element's text includes the given text. The text goes through
// jsString before it is put into the script.
bool pageShows(QWebEnginePage *page, const QString &text)
{
    return WebTest::waitForJs(
        page,
        QStringLiteral("document.getElementById('content').textContent.includes(%1)").arg(WebTest::jsString(text)));
}

} // namespace

// The first piece is sent just before the kill and the second during the reload. Both must appear
// on the reloaded page, together with the earlier answer and picture.
void TestWebCrash::viewerShowsTheSameAnswerAgainAfterACrash()
{
    AnswerWebView view(nullptr, nullptr);
    QSignalSpy ready(&view, &AnswerViewContract::answerReady);
    QSignalSpy crashed(&view, &AnswerViewContract::rendererCrashed);
    QVERIFY(WebTest::waitForCount(ready, 1));
    view.setAnswer(QStringLiteral("# 回答\n\n第一段"), false, true, QStringLiteral("声明"));
    QVERIFY(pageShows(pageOf(&view), QStringLiteral("第一段")));
    const QString picture = QStringLiteral("http://127.0.0.1:9/images/1.png");
    const QString pictureShown = QStringLiteral("document.querySelector('#picture img')?.getAttribute('src') === %1")
                                     .arg(WebTest::jsString(picture));
    view.setPicture(picture);
    QVERIFY(WebTest::waitForJs(pageOf(&view), pictureShown));

    // A piece goes out, and the page dies before it could answer.
    view.appendMarkdown(QStringLiteral("，继续"));
    QVERIFY(WebTest::killRenderer(pageOf(&view)));
    QVERIFY(WebTest::waitForCount(crashed, 1));
    QCOMPARE(crashed.at(0).at(0).toString(), QStringLiteral("回答显示组件已自动恢复"));
    // Pieces that arrive while the page reloads are not lost.
    view.appendMarkdown(QStringLiteral("\n\n重新加载时到达"));
    QVERIFY(WebTest::waitForCount(ready, 2));
    QVERIFY(pageShows(pageOf(&view), QStringLiteral("重新加载时到达")));
    // innerText must hold the heading, both pieces in order and the closing text passed as
    // setAnswer's last argument. Any piece lost or repeated would change this string.
    QCOMPARE(runJs(pageOf(&view), QStringLiteral("document.getElementById('content').innerText")).toString(),
             QStringLiteral("回答\n\n第一段，继续\n\n重新加载时到达\n\n声明"));
    // The picture set before the crash must show again without another setPicture call.
    QVERIFY(WebTest::waitForJs(pageOf(&view), pictureShown));

    // Updates flow again: nothing is stuck waiting for the dead page's answer.
    view.appendMarkdown(QStringLiteral("，然后更多"));
    QVERIFY(pageShows(pageOf(&view), QStringLiteral("然后更多")));
}

// The viewer has the same limit as the editor. Each round first waits until the answer is shown,
// so every kill hits a loaded page.
void TestWebCrash::viewerGivesUpAtTheFourthCrashInAMinute()
{
    AnswerWebView view(nullptr, nullptr);
    QSignalSpy ready(&view, &AnswerViewContract::answerReady);
    QSignalSpy crashed(&view, &AnswerViewContract::rendererCrashed);
    QVERIFY(WebTest::waitForCount(ready, 1));
    view.setAnswer(QStringLiteral("答案"), false, false, QString());
    // The spy is created after setAnswer, so only reloads caused by crashes are counted.
    QSignalSpy loads(pageOf(&view), &QWebEnginePage::loadStarted);
    for (int crash = 1; crash <= 3; ++crash) {
        QVERIFY(pageShows(pageOf(&view), QStringLiteral("答案")));
        QVERIFY(WebTest::killRenderer(pageOf(&view)));
        QVERIFY(WebTest::waitForCount(crashed, crash));
        QVERIFY(WebTest::waitForCount(ready, crash + 1));
    }
    QVERIFY(WebTest::waitForJs(pageOf(&view), QStringLiteral("true")));
    QVERIFY(WebTest::killRenderer(pageOf(&view)));
    QVERIFY(WebTest::waitForCount(crashed, 4));
    QCOMPARE(crashed.at(3).at(0).toString(), QStringLiteral("回答显示组件异常，请切换页面后重试"));
    QVERIFY(WebTest::roundTripThroughEngine());
    QCOMPARE(loads.size(), 3);
    QCOMPARE(ready.size(), 4);
}

QM_TEST_MAIN(TestWebCrash)
#include "tst_webcrash.moc"
