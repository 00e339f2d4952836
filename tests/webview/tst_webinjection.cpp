/*
 * Feeds each row of the shared injection table into the answer view and the editor, and checks
 * that nothing in it gets to act. Each test installs the watch script and puts the content in one
 * way, then checks the same outcomes: pwnedState unchanged, no URL opened except the expected
 * sentinel (none for the editor), no second ready signal, the clipboard unchanged and, in most
 * tests, the page still at qrc:/. The viewer is fed markdown set whole, markdown streamed in
 * pieces and raw HTML. The editor is fed through setContent and through markup written straight
 * into its element.
 */
#include "tests/support/EventWait.h"
#include "tests/support/TestMain.h"
#include "tests/webview/InjectionProbe.h"
#include "tests/webview/WebPageProbe.h"
#include "webview/AnswerWebView.h"
#include "webview/AskWebView.h"

#include <QClipboard>
#include <QSignalSpy>
#include <QWebEnginePage>

using WebTest::pageOf;
using WebTest::runJs;

using WebTest::pwnedState;
using WebTest::sentinel;

class TestWebInjection : public QObject
{
    Q_OBJECT
private slots:
    void vectors_data();
    // Every data function reuses the one vector table, so each vector runs through all five paths.
    void viewerRendersVectorsInert_data() { vectors_data(); }
    void viewerRendersVectorsInert();
    void viewerStreamsVectorsInert_data() { vectors_data(); }
    void viewerStreamsVectorsInert();
    void viewerPageBlocksRawVectors_data() { vectors_data(); }
    void viewerPageBlocksRawVectors();
    void editorStoredRecordIsInert_data() { vectors_data(); }
    void editorStoredRecordIsInert();
    void editorPageBlocksRawVectors_data() { vectors_data(); }
    void editorPageBlocksRawVectors();

private:
    // After this round trip the tests expect opened to hold exactly the sentinel, so any other URL
    // opened by the vector shows up as an extra entry.
    static bool roundTrip(QWebEnginePage *page, const QList<QUrl> &opened)
    {
        return WebTest::pokeAndRoundTrip(page, [&] { return opened; });
    }
};

void TestWebInjection::vectors_data()
{
    WebTest::addInjectionVectorRows();
}

void TestWebInjection::viewerRendersVectorsInert()
{
    QFETCH(QString, vector);
    QList<QUrl> opened;
    // The second option member receives each URL the view would open; here it only records them.
    AnswerWebView view(nullptr, nullptr, WebViewOptions{{}, [&](const QUrl &url) { opened.append(url); }, true});
    QSignalSpy ready(&view, &AnswerViewContract::answerReady);
    QVERIFY(WebTest::waitForCount(ready, 1));
    // The clipboard is seeded with a known text, so a vector that writes to it fails the last
    // comparison.
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    QVERIFY(runJs(pageOf(&view), WebTest::watchScript()).toBool());

    view.setAnswer(vector + QStringLiteral("\n\n终点"), false, false, QString());
    // The end marker comes after the vector, so finding it means the whole text has been rendered
    // before anything is checked.
    QVERIFY(WebTest::waitForJs(pageOf(&view),
                               QStringLiteral("document.getElementById('content').textContent.includes('终点')")));
    // An empty result from dangerIn is the passing case.
    QCOMPARE(WebTest::dangerIn(pageOf(&view), QStringLiteral("document.getElementById('content')")), QString());
    QVERIFY(roundTrip(pageOf(&view), opened));

    QCOMPARE(pwnedState(pageOf(&view)), QStringLiteral("undefined "));
    QCOMPARE(opened, QList<QUrl>{sentinel});
    // Only one answerReady fired, so the page never reloaded. Together with the URL check below,
    // this shows the vector did not navigate away.
    QCOMPARE(ready.size(), 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
    QCOMPARE(pageOf(&view)->url(), QUrl(QStringLiteral("qrc:/")));
}

void TestWebInjection::viewerStreamsVectorsInert()
{
    QFETCH(QString, vector);
    QList<QUrl> opened;
    AnswerWebView view(nullptr, nullptr, WebViewOptions{{}, [&](const QUrl &url) { opened.append(url); }, true});
    QSignalSpy ready(&view, &AnswerViewContract::answerReady);
    QVERIFY(WebTest::waitForCount(ready, 1));
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    QVERIFY(runJs(pageOf(&view), WebTest::watchScript()).toBool());

    // Pieces of one to seven characters cut through tags, entities and addresses; every few pieces
    // the page catches up, so half-finished markup is shown on the way too.
    const QString text = QStringLiteral("前言\n\n") + vector + QStringLiteral("\n\n终点");
    int size = 1;
    int pieces = 0;
    // Piece sizes cycle 1 to 7, because size % 7 + 1 maps 7 back to 1. The pieces start at offsets
    // 0, 1, 3, 6, 10, 15, 21, 28 and then 29 with size 2 again.
    for (qsizetype at = 0; at < text.size(); at += size, size = size % 7 + 1) {
        view.appendMarkdown(text.mid(at, size));
        // The first sixteen pieces cover 59 characters: two full cycles of 28 plus pieces of 1 and
        // 2.
        if (++pieces % 16 == 0)
            QVERIFY(runJs(pageOf(&view), QStringLiteral("true")).toBool());
    }
    // The view's markdown must equal the joined text, so no piece was lost or repeated on the way
    // in.
    QCOMPARE(view.markdown(), text);
    QVERIFY(WebTest::waitForJs(pageOf(&view),
                               QStringLiteral("document.getElementById('content').textContent.includes('终点')")));
    QCOMPARE(WebTest::dangerIn(pageOf(&view), QStringLiteral("document.getElementById('content')")), QString());
    QVERIFY(roundTrip(pageOf(&view), opened));

    QCOMPARE(pwnedState(pageOf(&view)), QStringLiteral("undefined "));
    QCOMPARE(opened, QList<QUrl>{sentinel});
    QCOMPARE(ready.size(), 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
    QCOMPARE(pageOf(&view)->url(), QUrl(QStringLiteral("qrc:/")));
}

void TestWebInjection::viewerPageBlocksRawVectors()
{
    QFETCH(QString, vector);
    QList<QUrl> opened;
    AnswerWebView view(nullptr, nullptr, WebViewOptions{{}, [&](const QUrl &url) { opened.append(url); }, true});
    QSignalSpy ready(&view, &AnswerViewContract::answerReady);
    QVERIFY(WebTest::waitForCount(ready, 1));
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    QVERIFY(runJs(pageOf(&view), WebTest::watchScript()).toBool());

    // Ready-made HTML is not sanitised: the page's policy alone has to hold.
    view.setHtml(vector + QStringLiteral("<p>终点</p>"));
    QVERIFY(WebTest::waitForJs(pageOf(&view),
                               QStringLiteral("document.getElementById('content').textContent.includes('终点')")));
    QVERIFY(roundTrip(pageOf(&view), opened));
    // Rows with live false need not trigger anything, so for them no violation is required.
    QFETCH(bool, live);
    // The handler did try to run, and the page's policy stopped it.
    if (live)
        QVERIFY(WebTest::waitForJs(pageOf(&view), QStringLiteral("window.violations > 0")));

    QCOMPARE(pwnedState(pageOf(&view)), QStringLiteral("undefined "));
    QCOMPARE(opened, QList<QUrl>{sentinel});
    QCOMPARE(ready.size(), 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
    QCOMPARE(pageOf(&view)->url(), QUrl(QStringLiteral("qrc:/")));
}

// Goes through setContent, the path stored records take, so the page's own cleaning runs before
// the checks.
void TestWebInjection::editorStoredRecordIsInert()
{
    QFETCH(QString, vector);
    QList<QUrl> opened;
    AskWebView view(nullptr, nullptr, WebViewOptions{{}, [&](const QUrl &url) { opened.append(url); }, true});
    QSignalSpy ready(&view, &AskViewContract::editorReady);
    QSignalSpy send(&view, &AskViewContract::sendMessageRequested);
    QSignalSpy drafts(&view, &AskViewContract::draftChanged);
    QVERIFY(WebTest::waitForCount(ready, 1));
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    QVERIFY(runJs(pageOf(&view), WebTest::watchScript()).toBool());

    // Markup the cleaning removes takes whatever the parser put inside it along, an end mark
    // after an unclosed element too: the start mark going shows that the content arrived.
    QVERIFY(runJs(pageOf(&view), QStringLiteral("editor.innerHTML = '<p>起点</p>'; true")).toBool());
    view.setContent(vector + QStringLiteral("<p>终点</p>"));
    QVERIFY(WebTest::waitForJs(pageOf(&view), QStringLiteral("!editor.textContent.includes('起点')")));
    QCOMPARE(WebTest::dangerIn(pageOf(&view), QStringLiteral("editor")), QString());
    // The page must still answer the host after taking in the content.
    QVERIFY(WebTest::pokeAndHearBack(pageOf(&view)));

    QCOMPARE(pwnedState(pageOf(&view)), QStringLiteral("undefined "));
    QCOMPARE(opened, QList<QUrl>()); // the editor opens nothing, the sentinel neither
    // No sendMessageRequested fired, so the vector could not trigger a send.
    QCOMPARE(send.size(), 0);
    QCOMPARE(ready.size(), 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
}

// Unlike the stored-record test, this one also checks that the page's URL stayed at qrc:/.
void TestWebInjection::editorPageBlocksRawVectors()
{
    QFETCH(QString, vector);
    QList<QUrl> opened;
    AskWebView view(nullptr, nullptr, WebViewOptions{{}, [&](const QUrl &url) { opened.append(url); }, true});
    QSignalSpy ready(&view, &AskViewContract::editorReady);
    QSignalSpy send(&view, &AskViewContract::sendMessageRequested);
    QVERIFY(WebTest::waitForCount(ready, 1));
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    QVERIFY(runJs(pageOf(&view), WebTest::watchScript()).toBool());

    // Past the page's own cleaning, as markup that reached the editor some other way.
    QVERIFY(runJs(pageOf(&view), QStringLiteral("editor.innerHTML = %1; true")
                                     .arg(WebTest::jsString(vector + QStringLiteral("<p>终点</p>"))))
                .toBool());
    QVERIFY(WebTest::pokeAndHearBack(pageOf(&view)));
    QFETCH(bool, live);
    // The handler did try to run, and the page's policy stopped it.
    if (live)
        QVERIFY(WebTest::waitForJs(pageOf(&view), QStringLiteral("window.violations > 0")));

    QCOMPARE(pwnedState(pageOf(&view)), QStringLiteral("undefined "));
    QCOMPARE(opened, QList<QUrl>()); // the editor opens nothing, the sentinel neither
    QCOMPARE(send.size(), 0);
    QCOMPARE(ready.size(), 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
    QCOMPARE(pageOf(&view)->url(), QUrl(QStringLiteral("qrc:/")));
}

QM_TEST_MAIN(TestWebInjection)
#include "tst_webinjection.moc"
