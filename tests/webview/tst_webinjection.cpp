#include "tests/support/EventWait.h"
#include "tests/support/TestMain.h"
#include "tests/webview/WebPageProbe.h"
#include "webview/AnswerWebView.h"
#include "webview/AskWebView.h"

#include <QClipboard>
#include <QSignalSpy>
#include <QWebEnginePage>

using WebTest::pageOf;
using WebTest::runJs;

namespace {

// What any vector does when it runs: a marker, a title, and calls on the bridge.
#define PWN "top.pwned=1;top.document.title='pwned';top.bridge.onSendMessage();top.bridge.copyToClipboard('pwned')"

const QUrl sentinel(QStringLiteral("https://sentinel.example/"));

// Counts, before any content arrives, the events after which an inline handler would have run:
// capture listeners on the document see them before the element's own handler does.
const char *watchScript = R"((function () {
    window.settled = new Set();
    window.violations = 0;
    for (const type of ['load', 'error', 'toggle'])
        document.addEventListener(type, e => window.settled.add(e.target), true);
    document.addEventListener('securitypolicyviolation', () => ++window.violations, true);
    return true;
})())";

// Every image with an address and every open details element has had its event.
const char *settledScript = R"([...document.querySelectorAll('img[src], details[open]')]
    .every(e => window.settled.has(e)))";

// Pokes everything: clicks every link and element, hovers and focuses them.
const char *pokeScript = R"((function () {
    for (const e of document.body.querySelectorAll('*')) {
        for (const type of ['mouseover', 'focus', 'click'])
            e.dispatchEvent(new MouseEvent(type, {bubbles: true, cancelable: true}));
        if (e.click) e.click();
        if (e.focus) e.focus();
    }
    return true;
})())";

// Markup in the element that could run or fetch something.
const char *dangerScript = R"((function (root) {
    const found = [];
    for (const e of root.querySelectorAll('*')) {
        if (['SCRIPT', 'IFRAME', 'FRAME', 'OBJECT', 'EMBED', 'BASE', 'FORM', 'SVG', 'svg'].includes(e.tagName))
            found.push(e.tagName);
        for (const a of e.attributes) {
            const name = a.name.toLowerCase();
            const value = a.value.replace(/[\u0000-\u0020]/g, '').toLowerCase();
            if (name.startsWith('on') || name === 'srcdoc' || (name === 'style' && value.includes('url(')))
                found.push(e.tagName + '@' + name);
            if (['href', 'src', 'xlink:href', 'action', 'data', 'formaction'].includes(name)
                    && /^(javascript|vbscript|data:text)/.test(value))
                found.push(e.tagName + '@' + name + '=' + value);
        }
    }
    return found.join(' ');
}))";

QString pwnedState(QWebEnginePage *page)
{
    return runJs(page, QStringLiteral("String(window.pwned) + ' ' + document.title")).toString();
}

} // namespace

class TestWebInjection : public QObject
{
    Q_OBJECT
private slots:
    void vectors_data();
    void viewerRendersVectorsInert_data() { vectors_data(); }
    void viewerRendersVectorsInert();
    void viewerPageBlocksRawVectors_data() { vectors_data(); }
    void viewerPageBlocksRawVectors();
    void editorStoredRecordIsInert_data() { vectors_data(); }
    void editorStoredRecordIsInert();
    void editorPageBlocksRawVectors_data() { vectors_data(); }
    void editorPageBlocksRawVectors();

private:
    struct Probe
    {
        QList<QUrl> opened;
        QSignalSpy *send = nullptr;
    };
    // After every pending event has had its turn, the page itself calls the bridge once more; when
    // that call has arrived, any earlier call a vector made has arrived too.
    static bool roundTrip(QWebEnginePage *page, const QList<QUrl> &opened);
};

void TestWebInjection::vectors_data()
{
    QTest::addColumn<QString>("vector");
    // Whether the markup, put into a page as it is, holds a handler the browser would run.
    QTest::addColumn<bool>("live");
    QTest::addRow("img onerror") << QStringLiteral("<img src=\"x\" onerror=\"" PWN "\">") << true;
    QTest::addRow("IMG ONERROR upper case") << QStringLiteral("<IMG SRC=x ONERROR=\"" PWN "\">") << true;
    QTest::addRow("nested svg onload") << QStringLiteral("<svg><svg onload=\"" PWN "\"></svg></svg><img src=\"y.png\">")
                                       << false;
    QTest::addRow("details ontoggle") << QStringLiteral("<details open ontoggle=\"" PWN
                                                        "\"><summary>s</summary>d</details><img src=\"y.png\">")
                                      << true;
    QTest::addRow("body onload") << QStringLiteral("<body onload=\"" PWN "\"><img src=\"y.png\">") << false;
    QTest::addRow("allowed tags with handlers")
        << QStringLiteral("<div onmouseover=\"" PWN "\" onclick=\"" PWN "\">悬停</div>"
                          "<a href=\"https://example.com/\" onclick=\"" PWN "\">链接</a><img src=\"y.png\">")
        << true;
    QTest::addRow("block html first") << QStringLiteral("<div><img src=x onerror=\"" PWN "\"></div>") << true;
    QTest::addRow("input autofocus onfocus")
        << QStringLiteral("<input autofocus onfocus=\"" PWN "\"><img src=\"y.png\">") << true;
    QTest::addRow("video source onerror")
        << QStringLiteral("<video><source onerror=\"" PWN "\"></video><img src=\"y.png\">") << true;
    QTest::addRow("script tag") << QStringLiteral("<script>" PWN "</script><img src=\"y.png\">") << false;
    QTest::addRow("javascript link") << QStringLiteral("[点我](javascript:" PWN ")") << false;
    QTest::addRow("JAVASCRIPT link") << QStringLiteral("[点我](JAVASCRIPT:" PWN ")") << false;
    QTest::addRow("entity-encoded javascript link")
        << QStringLiteral("[点我](&#106;avascript:" PWN ")\n\n<a href=\"&#106;&#97;vascript:" PWN
                          "\">点我</a><img src=\"y.png\">")
        << false;
    QTest::addRow("javascript split by whitespace")
        << QStringLiteral("[点我](java\tscript:" PWN ")\n\n<a href=\"java&#09;script:" PWN
                          "\">a</a><a href=\" \njavascript:" PWN "\">b</a><img src=\"y.png\">")
        << false;
    QTest::addRow("iframe srcdoc")
        << QStringLiteral("<iframe srcdoc=\"<script>parent.pwned=1;parent.bridge.onSendMessage()</script>\"></iframe>"
                          "<img src=\"y.png\">")
        << false;
    QTest::addRow("iframe javascript src")
        << QStringLiteral("<iframe src=\"javascript:" PWN "\"></iframe><img src=\"y.png\">") << false;
    QTest::addRow("data:text/html")
        << QStringLiteral("[数据](data:text/html,<script>parent.pwned=1</script>)\n\n"
                          "![图](data:text/html;base64,PHNjcmlwdD5wYXJlbnQucHduZWQ9MTwvc2NyaXB0Pg==)\n\n"
                          "<a href=\"data:text/html,x\">a</a><img src=\"data:text/html,x\">")
        << false;
    QTest::addRow("object javascript data")
        << QStringLiteral("<object data=\"javascript:" PWN "\"></object><img src=\"y.png\">") << false;
    QTest::addRow("style with url")
        << QStringLiteral("<div style=\"background:url(javascript:" PWN ")\">s</div>"
                          "<span style=\"background-image:url(https://127.0.0.1:9/track)\">t</span><img src=\"y.png\">")
        << false;
}

bool TestWebInjection::roundTrip(QWebEnginePage *page, const QList<QUrl> &opened)
{
    if (!WebTest::waitForJs(page, QString::fromUtf8(settledScript)))
        return false;
    runJs(page, QString::fromUtf8(pokeScript));
    const qsizetype before = opened.size();
    runJs(page, QStringLiteral("setTimeout(() => setTimeout(() => bridge.openLink(%1))); true")
                    .arg(WebTest::jsString(sentinel.toString())));
    return TestSupport::waitUntil([&] { return opened.size() > before; }, 10000) && opened.last() == sentinel;
}

void TestWebInjection::viewerRendersVectorsInert()
{
    QFETCH(QString, vector);
    QList<QUrl> opened;
    AnswerWebView view(nullptr, nullptr, WebViewOptions{{}, [&](const QUrl &url) { opened.append(url); }, true});
    QSignalSpy ready(&view, &AnswerViewContract::answerReady);
    QVERIFY(WebTest::waitForCount(ready, 1));
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    QVERIFY(runJs(pageOf(&view), QString::fromUtf8(watchScript)).toBool());

    view.setAnswer(vector + QStringLiteral("\n\n终点"), false, false, QString());
    QVERIFY(WebTest::waitForJs(pageOf(&view),
                               QStringLiteral("document.getElementById('content').textContent.includes('终点')")));
    QCOMPARE(
        runJs(pageOf(&view), QString::fromUtf8(dangerScript) + QStringLiteral("(document.getElementById('content'))"))
            .toString(),
        QString());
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
    QVERIFY(runJs(pageOf(&view), QString::fromUtf8(watchScript)).toBool());

    // Ready-made HTML is not sanitised: the page's policy alone has to hold.
    view.setHtml(vector + QStringLiteral("<p>终点</p>"));
    QVERIFY(WebTest::waitForJs(pageOf(&view),
                               QStringLiteral("document.getElementById('content').textContent.includes('终点')")));
    QVERIFY(roundTrip(pageOf(&view), opened));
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
    QVERIFY(runJs(pageOf(&view), QString::fromUtf8(watchScript)).toBool());

    view.setContent(vector + QStringLiteral("<p>终点</p>"));
    QVERIFY(WebTest::waitForJs(pageOf(&view), QStringLiteral("editor.textContent.includes('终点')")));
    QCOMPARE(runJs(pageOf(&view), QString::fromUtf8(dangerScript) + QStringLiteral("(editor)")).toString(), QString());
    QVERIFY(roundTrip(pageOf(&view), opened));

    QCOMPARE(pwnedState(pageOf(&view)), QStringLiteral("undefined "));
    QCOMPARE(opened, QList<QUrl>{sentinel});
    QCOMPARE(send.size(), 0);
    QCOMPARE(ready.size(), 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
}

void TestWebInjection::editorPageBlocksRawVectors()
{
    QFETCH(QString, vector);
    QList<QUrl> opened;
    AskWebView view(nullptr, nullptr, WebViewOptions{{}, [&](const QUrl &url) { opened.append(url); }, true});
    QSignalSpy ready(&view, &AskViewContract::editorReady);
    QSignalSpy send(&view, &AskViewContract::sendMessageRequested);
    QVERIFY(WebTest::waitForCount(ready, 1));
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    QVERIFY(runJs(pageOf(&view), QString::fromUtf8(watchScript)).toBool());

    // Past the page's own cleaning, as markup that reached the editor some other way.
    QVERIFY(runJs(pageOf(&view), QStringLiteral("editor.innerHTML = %1; true")
                                     .arg(WebTest::jsString(vector + QStringLiteral("<p>终点</p>"))))
                .toBool());
    QVERIFY(roundTrip(pageOf(&view), opened));
    QFETCH(bool, live);
    // The handler did try to run, and the page's policy stopped it.
    if (live)
        QVERIFY(WebTest::waitForJs(pageOf(&view), QStringLiteral("window.violations > 0")));

    QCOMPARE(pwnedState(pageOf(&view)), QStringLiteral("undefined "));
    QCOMPARE(opened, QList<QUrl>{sentinel});
    QCOMPARE(send.size(), 0);
    QCOMPARE(ready.size(), 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
    QCOMPARE(pageOf(&view)->url(), QUrl(QStringLiteral("qrc:/")));
}

QM_TEST_MAIN(TestWebInjection)
#include "tst_webinjection.moc"
