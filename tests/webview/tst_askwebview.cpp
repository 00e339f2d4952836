#include "tests/support/EventWait.h"
#include "tests/support/TestMain.h"
#include "tests/webview/WebPageProbe.h"
#include "toolkitui/DesignTokens.h"
#include "webview/AskWebView.h"
#include "webview/WebChannelBridge.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

using WebTest::pageOf;
using WebTest::runJs;

namespace {

// One editor, shown and ready, with its external-link requests recorded.
struct Editor
{
    QList<QUrl> opened;
    AskWebView view{nullptr, nullptr, WebViewOptions{{}, [this](const QUrl &url) { opened.append(url); }, true}};
    QSignalSpy ready{&view, &AskViewContract::editorReady};

    bool start()
    {
        view.resize(400, 300);
        view.show();
        return WebTest::waitForCount(ready, 1) && QTest::qWaitForWindowExposed(&view);
    }
    QWebEnginePage *page() const { return pageOf(const_cast<AskWebView *>(&view)); }
    QString html() const { return runJs(page(), QStringLiteral("editor.innerHTML")).toString(); }
    QWidget *input() { return WebTest::inputWidgetOf(&view); }
    bool focusEditor()
    {
        input()->setFocus();
        return runJs(page(), QStringLiteral("editor.focus(); document.activeElement === editor")).toBool();
    }
    // Content through the bridge's one-shot request.
    QString content()
    {
        QSignalSpy spy(&view, &AskViewContract::contentReady);
        view.requestContent();
        return WebTest::waitForCount(spy, 1) ? spy.at(0).at(0).toString() : QStringLiteral("<no answer>");
    }
};

} // namespace

class TestAskWebView : public QObject
{
    Q_OBJECT
private slots:
    void bridgeComesUpOnTheEditorPage();
    void contentRoundTripsThroughTheBridge();
    void themeTokensAreSetOnTheRoot();
    void enterInsertsLineBreaksAndCtrlEnterSends();
    void nothingHappensWhileAnInputMethodComposes();
    void pastedTextIsInsertedAsText();
    void pastedImagesAreAppended();
    void draftFollowsTypingAfterAPauseAndOnBlur();
    void wordWrapSwitchesTheEditorsWhiteSpace();
    void themeSwitchRecoloursThePage();
    void linksAndScriptedNavigationDoNotLeaveThePage();
    void droppedFilesAreRefusedButTextMayMove();
};

void TestAskWebView::bridgeComesUpOnTheEditorPage()
{
    Editor e;
    QVERIFY(e.start());
    QCOMPARE(e.page()->url(), QUrl(QStringLiteral("qrc:/")));
    QCOMPARE(runJs(e.page(), QStringLiteral("typeof bridge.onSendMessage")).toString(), QStringLiteral("function"));
    // The channel offers every slot, deleteLater too; a call of it must not take the bridge away.
    QPointer<WebChannelBridge> bridgeObject = e.view.findChild<WebChannelBridge *>();
    QVERIFY(bridgeObject);
    runJs(e.page(), QStringLiteral("bridge.deleteLater(); true"));
    e.view.setContent(QStringLiteral("还在"));
    QCOMPARE(e.content(), QStringLiteral("还在"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(bridgeObject);
    QCOMPARE(runJs(e.page(), QStringLiteral("editor.getAttribute('data-placeholder')")).toString(),
             QStringLiteral("输入提问... (Ctrl+Enter 发送)"));
    // The token values of the mode came with the page.
    QCOMPARE(runJs(e.page(), QStringLiteral("getComputedStyle(document.documentElement).getPropertyValue('--accent')"))
                 .toString()
                 .trimmed(),
             ToolkitUI::DesignTokens::value(QStringLiteral("accent"), false));
}

void TestAskWebView::contentRoundTripsThroughTheBridge()
{
    Editor e;
    // Sent before the page is ready: waits in the bridge.
    const QString question = QStringLiteral("第一行<br>it's \"quoted\" \\ <b>粗</b>");
    e.view.setContent(question);
    QVERIFY(e.start());
    QCOMPARE(e.content(), question);

    e.view.clearContent();
    QCOMPARE(e.content(), QString());

    e.view.insertImage(QStringLiteral("data:image/png;base64,iVBORw0KGgo="));
    QCOMPARE(e.content(), QStringLiteral("<img src=\"data:image/png;base64,iVBORw0KGgo=\" class=\"image-preview\">"));

    // With text selected the image takes its place, and the editor has the focus.
    e.view.setContent(QStringLiteral("abc"));
    QVERIFY(WebTest::waitForJs(e.page(), QStringLiteral("editor.textContent === 'abc'")));
    QVERIFY(runJs(e.page(), QStringLiteral("const r = document.createRange(); r.setStart(editor.firstChild, 1); "
                                           "r.setEnd(editor.firstChild, 2); getSelection().removeAllRanges(); "
                                           "getSelection().addRange(r); editor.blur(); true"))
                .toBool());
    e.view.insertImage(QStringLiteral("data:image/gif;base64,R0lGOD=="));
    QCOMPARE(e.content(), QStringLiteral("a<img src=\"data:image/gif;base64,R0lGOD==\" class=\"image-preview\">c"));
    QVERIFY(runJs(e.page(), QStringLiteral("document.activeElement === editor")).toBool());
}

void TestAskWebView::themeTokensAreSetOnTheRoot()
{
    Editor e;
    QVERIFY(e.start());
    e.view.applyTheme(true);
    QCOMPARE(
        runJs(e.page(), QStringLiteral("document.documentElement.style.getPropertyValue('--bg-window')")).toString(),
        ToolkitUI::DesignTokens::value(QStringLiteral("bg.window"), true));
    // Blanks trimmed; pieces without a name or without a colon ignored.
    QCOMPARE(runJs(e.page(), QStringLiteral("applyThemeTokens(' --x-a : 1px ; :bad; novalue; --x-b:2'); "
                                            "const s = document.documentElement.style; "
                                            "[s.getPropertyValue('--x-a'), s.getPropertyValue('--x-b'), "
                                            "s.getPropertyValue('novalue')].join('|')"))
                 .toString(),
             QStringLiteral("1px|2|"));
}

void TestAskWebView::enterInsertsLineBreaksAndCtrlEnterSends()
{
    Editor e;
    QVERIFY(e.start());
    QSignalSpy send(&e.view, &AskViewContract::sendMessageRequested);
    QVERIFY(e.focusEditor());

    QTest::keyClicks(e.input(), QStringLiteral("ab"));
    QVERIFY(WebTest::waitForJs(e.page(), QStringLiteral("editor.innerHTML === 'ab'")));
    // At the very end: two breaks, the caret between them, so typing goes to the new line.
    QTest::keyClick(e.input(), Qt::Key_Return);
    QVERIFY2(WebTest::waitForJs(e.page(), QStringLiteral("editor.querySelectorAll('br').length === 2")),
             qPrintable(e.html()));
    QCOMPARE(e.html(), QStringLiteral("ab<br><br>"));
    QTest::keyClicks(e.input(), QStringLiteral("c"));
    QVERIFY2(WebTest::waitForJs(e.page(), QStringLiteral("editor.textContent === 'abc'")), qPrintable(e.html()));
    QCOMPARE(e.html(), QStringLiteral("ab<br>c"));

    // In the middle: one break.
    QVERIFY(runJs(e.page(), QStringLiteral("const r = document.createRange(); r.setStart(editor.firstChild, 1); "
                                           "getSelection().removeAllRanges(); getSelection().addRange(r); true"))
                .toBool());
    QTest::keyClick(e.input(), Qt::Key_Return);
    QVERIFY2(WebTest::waitForJs(e.page(), QStringLiteral("editor.querySelectorAll('br').length === 2")),
             qPrintable(e.html()));
    QCOMPARE(e.html(), QStringLiteral("a<br>b<br>c"));

    // Shift+Enter is a line break too.
    QTest::keyClick(e.input(), Qt::Key_Return, Qt::ShiftModifier);
    QVERIFY2(WebTest::waitForJs(e.page(), QStringLiteral("editor.querySelectorAll('br').length === 3")),
             qPrintable(e.html()));

    // Ctrl+Enter sends and inserts nothing.
    const QString before = e.html();
    QTest::keyClick(e.input(), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(WebTest::waitForCount(send, 1));
    QCOMPARE(e.html(), before);
    QCOMPARE(send.size(), 1);
}

void TestAskWebView::nothingHappensWhileAnInputMethodComposes()
{
    Editor e;
    QVERIFY(e.start());
    QSignalSpy send(&e.view, &AskViewContract::sendMessageRequested);
    QVERIFY(e.focusEditor());

    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QCoreApplication::sendEvent(e.input(), &preedit);
    QVERIFY(WebTest::waitForJs(e.page(), QStringLiteral("editor.textContent === 'ni'")));
    QTest::keyClick(e.input(), Qt::Key_Return);
    QTest::keyClick(e.input(), Qt::Key_Return, Qt::ControlModifier);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QCoreApplication::sendEvent(e.input(), &commit);
    QTest::keyClicks(e.input(), QStringLiteral("x"));
    QVERIFY(WebTest::waitForJs(e.page(), QStringLiteral("editor.textContent.endsWith('x')")));
    QCOMPARE(e.html(), QStringLiteral("你x"));
    QCOMPARE(send.size(), 0);
}

void TestAskWebView::pastedTextIsInsertedAsText()
{
    Editor e;
    QVERIFY(e.start());
    QVERIFY(e.focusEditor());
    QGuiApplication::clipboard()->setText(QStringLiteral("一<b>二</b>\r\nline 2\nline 3"));
    e.page()->triggerAction(QWebEnginePage::Paste);
    QVERIFY(WebTest::waitForJs(e.page(), QStringLiteral("editor.innerHTML.endsWith('line 3')")));
    QCOMPARE(e.html(), QStringLiteral("一&lt;b&gt;二&lt;/b&gt;<br>line 2<br>line 3"));
}

void TestAskWebView::pastedImagesAreAppended()
{
    Editor e;
    e.view.setContent(QStringLiteral("before"));
    QVERIFY(e.start());
    QVERIFY(e.focusEditor());
    QSignalSpy drafts(&e.view, &AskViewContract::draftChanged);
    // Caret at the start: the image still goes to the end.
    QVERIFY(runJs(e.page(), QStringLiteral("const r = document.createRange(); r.setStart(editor.firstChild, 0); "
                                           "getSelection().removeAllRanges(); getSelection().addRange(r); true"))
                .toBool());
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    auto *mime = new QMimeData;
    mime->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(mime);
    e.page()->triggerAction(QWebEnginePage::Paste);
    QVERIFY(WebTest::waitForJs(e.page(), QStringLiteral("editor.querySelector('img') !== null")));
    QCOMPARE(runJs(e.page(), QStringLiteral("editor.lastChild.nodeName + ' ' + editor.lastChild.className + ' ' + "
                                            "editor.lastChild.src.startsWith('data:image/')"))
                 .toString(),
             QStringLiteral("IMG image-preview true"));
    QCOMPARE(runJs(e.page(), QStringLiteral("editor.firstChild.textContent")).toString(), QStringLiteral("before"));
    // No draft on its way: the paste started no draft timer.
    QCOMPARE(runJs(e.page(), QStringLiteral("draftTimer")).toInt(), 0);
    QCOMPARE(drafts.size(), 0);
}

void TestAskWebView::draftFollowsTypingAfterAPauseAndOnBlur()
{
    Editor e;
    QVERIFY(e.start());
    QVERIFY(e.focusEditor());
    QSignalSpy drafts(&e.view, &AskViewContract::draftChanged);
    QElapsedTimer sinceLastKey;
    QTest::keyClicks(e.input(), QStringLiteral("abc"));
    sinceLastKey.start();
    QVERIFY(WebTest::waitForCount(drafts, 1));
    QVERIFY2(sinceLastKey.elapsed() >= 300, qPrintable(QString::number(sinceLastKey.elapsed())));
    QCOMPARE(drafts.at(0).at(0).toString(), QStringLiteral("abc"));

    // Leaving the editor pushes at once; three quick keys gave one draft only.
    QTest::keyClicks(e.input(), QStringLiteral("d"));
    QVERIFY(WebTest::waitForJs(e.page(), QStringLiteral("editor.textContent === 'abcd'")));
    runJs(e.page(), QStringLiteral("editor.blur()"));
    QVERIFY(WebTest::waitForCount(drafts, 2));
    QCOMPARE(drafts.at(1).at(0).toString(), QStringLiteral("abcd"));
    QCOMPARE(drafts.size(), 2);
}

void TestAskWebView::wordWrapSwitchesTheEditorsWhiteSpace()
{
    Editor e;
    e.view.setContent(QString(400, QLatin1Char('w')) + QStringLiteral(" ") + QString(400, QLatin1Char('w')));
    e.view.setWordWrap(false);
    QVERIFY(e.start());
    const QString overflows = QStringLiteral("editor.scrollWidth > editor.clientWidth");
    QCOMPARE(runJs(e.page(), QStringLiteral("getComputedStyle(editor).whiteSpace")).toString(), QStringLiteral("pre"));
    QVERIFY(runJs(e.page(), overflows).toBool());
    e.view.setWordWrap(true);
    QCOMPARE(runJs(e.page(), QStringLiteral("getComputedStyle(editor).whiteSpace")).toString(),
             QStringLiteral("pre-wrap"));
    QVERIFY(!runJs(e.page(), overflows).toBool());
}

void TestAskWebView::themeSwitchRecoloursThePage()
{
    Editor e;
    QVERIFY(e.start());
    for (const bool dark : {true, false, true}) {
        e.view.applyTheme(dark);
        const QColor surface(ToolkitUI::DesignTokens::value(QStringLiteral("bg.surface"), dark));
        const QString expected =
            QStringLiteral("rgb(%1, %2, %3)").arg(surface.red()).arg(surface.green()).arg(surface.blue());
        QVERIFY(WebTest::waitForJs(e.page(),
                                   QStringLiteral("getComputedStyle(editor).backgroundColor === '%1'").arg(expected)));
        QCOMPARE(runJs(e.page(), QStringLiteral("document.body.classList.contains('dark-mode')")).toBool(), dark);
        // The pixels follow (the first frame after the change may still be on its way).
        QVERIFY(TestSupport::waitUntil([&] { return e.view.grab().toImage().pixelColor(200, 250) == surface; }));
    }
}

void TestAskWebView::linksAndScriptedNavigationDoNotLeaveThePage()
{
    Editor e;
    QVERIFY(e.start());
    e.view.setContent(QStringLiteral("<a id=\"web\" href=\"https://example.com/x\">link</a> "
                                     "<a id=\"file\" href=\"file:///etc/passwd\">file</a>"));
    QVERIFY(WebTest::waitForJs(e.page(), QStringLiteral("document.getElementById('file') !== null")));
    runJs(e.page(), QStringLiteral("document.getElementById('web').click(); document.getElementById('file').click();"
                                   "location.href = 'https://example.com/away'; true"));
    runJs(e.page(), QStringLiteral("location.reload(); true"));
    // The same page, with its bridge, still answers.
    QCOMPARE(e.content().left(10), QStringLiteral("<a id=\"web"));
    QCOMPARE(e.page()->url(), QUrl(QStringLiteral("qrc:/")));
    QVERIFY(e.opened.isEmpty());
    QCOMPARE(e.ready.size(), 1);
}

void TestAskWebView::droppedFilesAreRefusedButTextMayMove()
{
    Editor e;
    QVERIFY(e.start());
    QVERIFY(!e.page()->settings()->testAttribute(QWebEngineSettings::NavigateOnDropEnabled));
    QCOMPARE(runJs(e.page(), QStringLiteral("['Files', 'text/uri-list', 'text/plain'].map(type => {"
                                            "const data = new DataTransfer();"
                                            "if (type === 'Files') data.items.add(new File(['x'], 'a.html'));"
                                            "else data.setData(type, 'https://example.com/');"
                                            "const drop = new DragEvent('drop', {dataTransfer: data, cancelable: true,"
                                            "bubbles: true}); editor.dispatchEvent(drop);"
                                            "return drop.defaultPrevented; }).join()"))
                 .toString(),
             QStringLiteral("true,true,false"));
}

QM_TEST_MAIN(TestAskWebView)
#include "tst_askwebview.moc"
