/*
 * Tests AskWebView, an editable web page in a Qt view, by driving a real window. Each test builds
 * an Editor fixture and starts it, which waits for one editorReady signal and an exposed window.
 * The test then sends Qt key, mouse, input-method and clipboard events, or runs JavaScript in the
 * page, and reads results from the page's script state or the view's signals. TestAskWebView
 * registers itself as the http and https URL handler for the whole run, so a link passed to the
 * desktop services is logged in m_browserOpened, which init clears before each test. Several
 * checks rely on the bridge answering in order: a content reply proves that earlier page messages
 * have arrived.
 */
#include "tests/support/EventWait.h"
#include "tests/support/TestMain.h"
#include "tests/webview/WebPageProbe.h"
#include "toolkitui/DesignTokens.h"
#include "webview/AskWebView.h"
#include "webview/WebChannelBridge.h"

#include <QClipboard>
#include <QDesktopServices>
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
    // Each URL the view's external-link callback receives, in order; the link tests expect it to
    // stay empty.
    QList<QUrl> opened;
    // The options' second member is the callback that fills opened, which is declared above, so
    // the list is constructed before the view can call it. The first two constructor arguments are
    // null.
    AskWebView view{nullptr, nullptr, WebViewOptions{{}, [this](const QUrl &url) { opened.append(url); }, true}};
    // Declared after the view so it watches it from construction on; tests compare its count with
    // 1 to show the page never came up a second time.
    QSignalSpy ready{&view, &AskViewContract::editorReady};

    bool start()
    {
        // A fixed size gives layout checks and pixel probes, such as the point (200, 250) in the
        // theme test, a known area.
        view.resize(400, 300);
        view.show();
        // Short-circuits: exposure is only awaited once the ready signal came, and false from
        // either step fails the caller's QVERIFY.
        return WebTest::waitForCount(ready, 1) && QTest::qWaitForWindowExposed(&view);
    }
    // pageOf takes a non-const view, hence the cast in this const accessor.
    QWebEnginePage *page() const { return pageOf(const_cast<AskWebView *>(&view)); }
    // Reads the DOM directly through the page's editor global, unlike content(), which asks
    // through the bridge.
    QString html() const { return runJs(page(), QStringLiteral("editor.innerHTML")).toString(); }
    // The child widget that actually receives the Qt key, mouse and input-method events for the
    // page.
    QWidget *input() { return WebTest::inputWidgetOf(&view); }
    bool focusEditor()
    {
        // Both focuses are set: the Qt one on the widget that gets the events, the DOM one on the
        // element; the script's last expression is the returned value.
        input()->setFocus();
        return runJs(page(), QStringLiteral("editor.focus(); document.activeElement === editor")).toBool();
    }
    // Content through the bridge's one-shot request.
    QString content()
    {
        // The spy exists before the request, so a quick answer cannot be missed.
        QSignalSpy spy(&view, &AskViewContract::contentReady);
        view.requestContent();
        // A sentinel instead of an empty string keeps a missing answer apart from empty content,
        // as after clearContent.
        return WebTest::waitForCount(spy, 1) ? spy.at(0).at(0).toString() : QStringLiteral("<no answer>");
    }
    // Counts the clicks that reached the document, after the page's own handlers had their turn.
    bool watchClicks()
    {
        // The listeners sit on the document, so in bubbling they run after handlers on the editor
        // or a link, and each entry records whether one of those called preventDefault. auxclick
        // covers the middle button, which fires no click event. The trailing true gives runJs a
        // value.
        return runJs(page(), QStringLiteral("window.clicks = []; for (const type of ['click', 'auxclick']) "
                                            "document.addEventListener(type, e => clicks.push(e.defaultPrevented));"
                                            "true"))
            .toBool();
    }
    bool waitForClicks(int count)
    {
        // Uses >= rather than ===, so an extra event does not make the wait time out; arg puts the
        // count into the script.
        return WebTest::waitForJs(page(), QStringLiteral("clicks.length >= %1").arg(count));
    }
};

// The editor's rectangle in the view, a few pixels inside its edges.
QRect editorBox(QWebEnginePage *page)
{
    // The arrow function is applied at once, so the four numbers come back as one list.
    const QVariantList box = runJs(page, QStringLiteral("(r => [r.left, r.top, r.width, r.height])("
                                                        "editor.getBoundingClientRect())"))
                                 .toList();
    // Any other size, as from a failed script, gives an empty QRect, which callers reject by its
    // width and height. adjusted moves each edge 4 pixels inward, so (0, 0, 400, 300) becomes left
    // 4, top 4, width 392, height 292.
    return box.size() == 4 ? QRect(box.at(0).toInt(), box.at(1).toInt(), box.at(2).toInt(), box.at(3).toInt())
                                 .adjusted(4, 4, -4, -4)
                           : QRect();
}

} // namespace

// Test slots run in declaration order, each building a fresh Editor; the URL handlers stay in
// place for the whole run.
class TestAskWebView : public QObject
{
    Q_OBJECT
public slots:
    // Whatever the client would hand to the system browser.
    void openUrl(const QUrl &url) { m_browserOpened.append(url); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Clears the handler log so that one test's stray opening cannot fail the next one.
    void init() { m_browserOpened.clear(); }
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
    // The _data slot supplies one row per style string, and QTest runs the slot below once for
    // each row.
    void storedStylesKeepOnlyHowTextLooks_data();
    void storedStylesKeepOnlyHowTextLooks();
    void stylesArrivingLaterAreCleanedToo();
    void anOverlayLinkCannotCoverTheEditor();
    void aClickOnALinkOpensNothing_data();
    void aClickOnALinkOpensNothing();

private:
    // Nothing went to the browser: not from the page's bridge, nor the view, nor the system.
    void verifyNothingOpened(Editor &e, const QSignalSpy &bridgeRequests);

    // URLs that the desktop services routed to openUrl.
    QList<QUrl> m_browserOpened;
};

void TestAskWebView::initTestCase()
{
    // setUrlHandler calls the slot by its name with the URL, so openUrl must stay a slot; both
    // schemes are caught, so no test launches a real browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
}

void TestAskWebView::cleanupTestCase()
{
    // Unregistered at the end, so the handlers do not outlive this object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

void TestAskWebView::verifyNothingOpened(Editor &e, const QSignalSpy &bridgeRequests)
{
    // Checks the three routes out of the editor: the bridge's signal, the view's callback and the
    // desktop services. Then it checks the page's URL, and that a single ready signal shows the
    // page never came up again.
    QCOMPARE(bridgeRequests.size(), 0);
    QCOMPARE(e.opened, QList<QUrl>());
    QCOMPARE(m_browserOpened, QList<QUrl>());
    QCOMPARE(e.page()->url(), QUrl(QStringLiteral("qrc:/")));
    QCOMPARE(e.ready.size(), 1);
}

void TestAskWebView::bridgeComesUpOnTheEditorPage()
{
    Editor e;
    QVERIFY(e.start());
    // qrc:/ is the editor page's address, and the navigation checks compare against it.
    QCOMPARE(e.page()->url(), QUrl(QStringLiteral("qrc:/")));
    // A function-typed handler shows that the channel object reached the page's script.
    QCOMPARE(runJs(e.page(), QStringLiteral("typeof bridge.onSendMessage")).toString(), QStringLiteral("function"));
    // The channel offers every slot, deleteLater too; a call of it must not take the bridge away.
    QPointer<WebChannelBridge> bridgeObject = e.view.findChild<WebChannelBridge *>();
    // The QPointer becomes null if the object is deleted, which is what the later check watches.
    QVERIFY(bridgeObject);
    // deleteLater only posts an event; nothing is deleted until deferred deletes are processed
    // below.
    runJs(e.page(), QStringLiteral("bridge.deleteLater(); true"));
    // This content round trip makes sure the page's call has reached the C++ side before the
    // deferred deletes are flushed.
    e.view.setContent(QStringLiteral("还在"));
    QCOMPARE(e.content(), QStringLiteral("还在"));
    // Processes pending DeferredDelete events now, so a deletion queued by the page's call would
    // already have happened.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(bridgeObject);
    // The placeholder that the page shows while the editor is empty.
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
    // The question mixes markup, quotes, an apostrophe, a backslash and non-ASCII text, so any
    // escaping lost on the way in or out shows in the comparison.
    e.view.setContent(question);
    QVERIFY(e.start());
    QCOMPARE(e.content(), question);

    // After clearing, the answer is an empty string rather than the sentinel.
    e.view.clearContent();
    QCOMPARE(e.content(), QString());

    // With no selection the image goes into the empty editor; it comes back with src first and the
    // image-preview class.
    e.view.insertImage(QStringLiteral("data:image/png;base64,iVBORw0KGgo="));
    QCOMPARE(e.content(), QStringLiteral("<img src=\"data:image/png;base64,iVBORw0KGgo=\" class=\"image-preview\">"));

    // With text selected the image takes its place, and the editor has the focus.
    e.view.setContent(QStringLiteral("abc"));
    // setContent reaches the page asynchronously, so the text is awaited before a selection is
    // made in it.
    QVERIFY(WebTest::waitForJs(e.page(), QStringLiteral("editor.textContent === 'abc'")));
    // Selects offsets 1 to 2 of the text node, the letter b, then blurs, so the later focus check
    // shows that insertImage refocused the editor.
    QVERIFY(runJs(e.page(), QStringLiteral("const r = document.createRange(); r.setStart(editor.firstChild, 1); "
                                           "r.setEnd(editor.firstChild, 2); getSelection().removeAllRanges(); "
                                           "getSelection().addRange(r); editor.blur(); true"))
                .toBool());
    e.view.insertImage(QStringLiteral("data:image/gif;base64,R0lGOD=="));
    // The selected b was replaced: a, then the image, then c.
    QCOMPARE(e.content(), QStringLiteral("a<img src=\"data:image/gif;base64,R0lGOD==\" class=\"image-preview\">c"));
    QVERIFY(runJs(e.page(), QStringLiteral("document.activeElement === editor")).toBool());
}

void TestAskWebView::themeTokensAreSetOnTheRoot()
{
    Editor e;
    QVERIFY(e.start());
    // The page comes up with light values, as the first test's accent check shows, so reading dark
    // values proves a switch.
    e.view.applyTheme(true);
    // Read from the root's inline style, where the token's dot becomes a dash: bg.window is
    // --bg-window.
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
    // Counts send requests; plain Enter and Shift+Enter must leave it at zero until Ctrl+Enter.
    QSignalSpy send(&e.view, &AskViewContract::sendMessageRequested);
    QVERIFY(e.focusEditor());

    // Typed through the real input widget, so the page's key handlers see ordinary typing.
    QTest::keyClicks(e.input(), QStringLiteral("ab"));
    QVERIFY(WebTest::waitForJs(e.page(), QStringLiteral("editor.innerHTML === 'ab'")));
    // At the very end: two breaks, the caret between them, so typing goes to the new line.
    QTest::keyClick(e.input(), Qt::Key_Return);
    // QVERIFY2 prints the editor's HTML if the wait fails.
    QVERIFY2(WebTest::waitForJs(e.page(), QStringLiteral("editor.querySelectorAll('br').length === 2")),
             qPrintable(e.html()));
    QCOMPARE(e.html(), QStringLiteral("ab<br><br>"));
    // Typing c leaves ab<br>c: the second break is gone once the new line has text.
    QTest::keyClicks(e.input(), QStringLiteral("c"));
    QVERIFY2(WebTest::waitForJs(e.page(), QStringLiteral("editor.textContent === 'abc'")), qPrintable(e.html()));
    QCOMPARE(e.html(), QStringLiteral("ab<br>c"));

    // In the middle: one break.
    QVERIFY(runJs(e.page(), QStringLiteral("const r = document.createRange(); r.setStart(editor.firstChild, 1); "
                                           "getSelection().removeAllRanges(); getSelection().addRange(r); true"))
                .toBool());
    // The caret was put after a in the first text node, so text follows and one break is enough.
    QTest::keyClick(e.input(), Qt::Key_Return);
    QVERIFY2(WebTest::waitForJs(e.page(), QStringLiteral("editor.querySelectorAll('br').length === 2")),
             qPrintable(e.html()));
    // Two breaks in all: the earlier one plus the new one.
    QCOMPARE(e.html(), QStringLiteral("a<br>b<br>c"));

    // Shift+Enter is a line break too.
    QTest::keyClick(e.input(), Qt::Key_Return, Qt::ShiftModifier);
    // Three breaks now, the modifier changing nothing.
    QVERIFY2(WebTest::waitForJs(e.page(), QStringLiteral("editor.querySelectorAll('br').length === 3")),
             qPrintable(e.html()));

    // Ctrl+Enter sends and inserts nothing.
    const QString before = e.html();
    QTest::keyClick(e.input(), Qt::Key_Return, Qt::ControlModifier);
    // Returns once the signal fired; the HTML is then compared to show no break was added.
    QVERIFY(WebTest::waitForCount(send, 1));
    QCOMPARE(e.html(), before);
    // Exactly one, so a single keypress sent only once.
    QCOMPARE(send.size(), 1);
}

void TestAskWebView::nothingHappensWhileAnInputMethodComposes()
{
    Editor e;
    QVERIFY(e.start());
    QSignalSpy send(&e.view, &AskViewContract::sendMessageRequested);
    QVERIFY(e.focusEditor());

    // A preedit event with the text ni and no attributes starts a composition, and the page shows
    // the uncommitted text.
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QCoreApplication::sendEvent(e.input(), &preedit);
    QVERIFY(WebTest::waitForJs(e.page(), QStringLiteral("editor.textContent === 'ni'")));
    // Enter and Ctrl+Enter come during the composition; neither may break a line or send.
    QTest::keyClick(e.input(), Qt::Key_Return);
    QTest::keyClick(e.input(), Qt::Key_Return, Qt::ControlModifier);
    // An event that carries only a commit string ends the composition, and the committed text
    // replaces the preedit ni.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QCoreApplication::sendEvent(e.input(), &commit);
    // A key after the commit shows typing works again, and the HTML then proves that neither Enter
    // left a break.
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
    // Text with markup and with both CRLF and LF line ends.
    QGuiApplication::clipboard()->setText(QStringLiteral("一<b>二</b>\r\nline 2\nline 3"));
    // Pastes through the page's own action, which reads the system clipboard.
    e.page()->triggerAction(QWebEnginePage::Paste);
    QVERIFY(WebTest::waitForJs(e.page(), QStringLiteral("editor.innerHTML.endsWith('line 3')")));
    // The markup arrives escaped as text, and each line end, CRLF as well as LF, becomes a single
    // br.
    QCOMPARE(e.html(), QStringLiteral("一&lt;b&gt;二&lt;/b&gt;<br>line 2<br>line 3"));
}

void TestAskWebView::pastedImagesAreAppended()
{
    Editor e;
    e.view.setContent(QStringLiteral("before"));
    QVERIFY(e.start());
    QVERIFY(e.focusEditor());
    // Counting starts after setup, so only the paste could add a draft.
    QSignalSpy drafts(&e.view, &AskViewContract::draftChanged);
    // Caret at the start: the image still goes to the end.
    QVERIFY(runJs(e.page(), QStringLiteral("const r = document.createRange(); r.setStart(editor.firstChild, 0); "
                                           "getSelection().removeAllRanges(); getSelection().addRange(r); true"))
                .toBool());
    // A small solid 4 by 3 image; only the fact that the clipboard holds image data matters.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The clipboard takes ownership of the QMimeData, so it is not deleted here.
    auto *mime = new QMimeData;
    mime->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(mime);
    e.page()->triggerAction(QWebEnginePage::Paste);
    QVERIFY(WebTest::waitForJs(e.page(), QStringLiteral("editor.querySelector('img') !== null")));
    // The last child must be the new img, with the preview class and a data URL as its source.
    QCOMPARE(runJs(e.page(), QStringLiteral("editor.lastChild.nodeName + ' ' + editor.lastChild.className + ' ' + "
                                            "editor.lastChild.src.startsWith('data:image/')"))
                 .toString(),
             QStringLiteral("IMG image-preview true"));
    // The original text is still first, untouched by the paste.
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
    // Started when keyClicks returns, at the last key, so the elapsed time measures the pause
    // before the draft.
    QElapsedTimer sinceLastKey;
    QTest::keyClicks(e.input(), QStringLiteral("abc"));
    sinceLastKey.start();
    QVERIFY(WebTest::waitForCount(drafts, 1));
    // At least 300 ms passed between the last key and the draft; the actual value is printed on
    // failure.
    QVERIFY2(sinceLastKey.elapsed() >= 300, qPrintable(QString::number(sinceLastKey.elapsed())));
    // One draft for the three keys, carrying the whole text.
    QCOMPARE(drafts.at(0).at(0).toString(), QStringLiteral("abc"));

    // Leaving the editor pushes at once; three quick keys gave one draft only.
    QTest::keyClicks(e.input(), QStringLiteral("d"));
    // Waits for the d to land, so the blur sees abcd.
    QVERIFY(WebTest::waitForJs(e.page(), QStringLiteral("editor.textContent === 'abcd'")));
    // The blur comes from script with no pause first, so no debounce could have delivered this
    // draft.
    runJs(e.page(), QStringLiteral("editor.blur()"));
    QVERIFY(WebTest::waitForCount(drafts, 2));
    QCOMPARE(drafts.at(1).at(0).toString(), QStringLiteral("abcd"));
    QCOMPARE(drafts.size(), 2);
}

void TestAskWebView::wordWrapSwitchesTheEditorsWhiteSpace()
{
    Editor e;
    // Two 400-character words joined by one space, far wider than the 400 px view, so only a wrap
    // at the space can keep the line inside.
    e.view.setContent(QString(400, QLatin1Char('w')) + QStringLiteral(" ") + QString(400, QLatin1Char('w')));
    // Set before start, so the page must take up the setting when it comes up.
    e.view.setWordWrap(false);
    QVERIFY(e.start());
    const QString overflows = QStringLiteral("editor.scrollWidth > editor.clientWidth");
    // Without wrapping the editor uses white-space pre, and the long line overflows its client
    // width.
    QCOMPARE(runJs(e.page(), QStringLiteral("getComputedStyle(editor).whiteSpace")).toString(), QStringLiteral("pre"));
    QVERIFY(runJs(e.page(), overflows).toBool());
    // Checked without waiting: the change must already be in the page when the next script runs.
    e.view.setWordWrap(true);
    QCOMPARE(runJs(e.page(), QStringLiteral("getComputedStyle(editor).whiteSpace")).toString(),
             QStringLiteral("pre-wrap"));
    // pre-wrap breaks the line at the space, so nothing overflows.
    QVERIFY(!runJs(e.page(), overflows).toBool());
}

void TestAskWebView::themeSwitchRecoloursThePage()
{
    Editor e;
    QVERIFY(e.start());
    // Dark, light, dark: the middle step proves the switch back, and the last proves the switch
    // can repeat.
    for (const bool dark : {true, false, true}) {
        e.view.applyTheme(dark);
        // The surface token parses as a QColor, and its channels build the rgb() form that
        // getComputedStyle reports; red 30, green 31 and blue 32 would give rgb(30, 31, 32).
        const QColor surface(ToolkitUI::DesignTokens::value(QStringLiteral("bg.surface"), dark));
        const QString expected =
            QStringLiteral("rgb(%1, %2, %3)").arg(surface.red()).arg(surface.green()).arg(surface.blue());
        // Waits, since the computed style may settle after applyTheme returns.
        QVERIFY(WebTest::waitForJs(e.page(),
                                   QStringLiteral("getComputedStyle(editor).backgroundColor === '%1'").arg(expected)));
        // The body carries the dark-mode class exactly when the theme is dark.
        QCOMPARE(runJs(e.page(), QStringLiteral("document.body.classList.contains('dark-mode')")).toBool(), dark);
        // The pixels follow (the first frame after the change may still be on its way).
        QVERIFY(TestSupport::waitUntil([&] { return e.view.grab().toImage().pixelColor(200, 250) == surface; }));
    }
}

void TestAskWebView::linksAndScriptedNavigationDoNotLeaveThePage()
{
    Editor e;
    QVERIFY(e.start());
    // One web link and one file link, both clickable from script.
    e.view.setContent(QStringLiteral("<a id=\"web\" href=\"https://example.com/x\">link</a> "
                                     "<a id=\"file\" href=\"file:///etc/passwd\">file</a>"));
    QVERIFY(WebTest::waitForJs(e.page(), QStringLiteral("document.getElementById('file') !== null")));
    // Clicks on both links and a scripted navigation in one script; none of them may take the page
    // away.
    runJs(e.page(), QStringLiteral("document.getElementById('web').click(); document.getElementById('file').click();"
                                   "location.href = 'https://example.com/away'; true"));
    // The single ready signal checked below rules out that the reload brought the page up again.
    runJs(e.page(), QStringLiteral("location.reload(); true"));
    // Not even the bridge's own link request opens anything from the editor.
    runJs(e.page(), QStringLiteral("bridge.openLink('https://example.com/asked'); true"));
    // The same page, with its bridge, still answers (after the request above arrived).
    QCOMPARE(e.content().left(10), QStringLiteral("<a id=\"web"));
    // Still the editor page, with no link passed to the view's callback or to the desktop
    // services.
    QCOMPARE(e.page()->url(), QUrl(QStringLiteral("qrc:/")));
    QVERIFY(e.opened.isEmpty());
    QVERIFY(m_browserOpened.isEmpty());
    QCOMPARE(e.ready.size(), 1);
}

void TestAskWebView::droppedFilesAreRefusedButTextMayMove()
{
    Editor e;
    QVERIFY(e.start());
    // The view's setting that would let a drop load a dropped URL is off.
    QVERIFY(!e.page()->settings()->testAttribute(QWebEngineSettings::NavigateOnDropEnabled));
    // Dispatches three synthetic drops on the editor: a file, a URI list and plain text.
    // defaultPrevented shows which ones the page refused. The result true,true,false means the
    // file and the URI list are refused, while text may still move in.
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

void TestAskWebView::storedStylesKeepOnlyHowTextLooks_data()
{
    // Each row pairs a style set through setContent with the attribute as the browser serialises
    // it after the page cleans it; empty means the attribute was removed.
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("kept");

    // Colours come back in rgb() form: #123456 has red 0x12 = 18, green 0x34 = 52 and blue 0x56 =
    // 86.
    QTest::addRow("colours") << "color: #123456; background-color: rgb(1 2 3)"
                             << "color: rgb(18, 52, 86); background-color: rgb(1, 2, 3);";
    QTest::addRow("weight, slant, family")
        << "font-weight: 700; font-style: italic; font-family: 'Noto Sans CJK SC', sans-serif"
        << "font-weight: 700; font-style: italic; font-family: \"Noto Sans CJK SC\", sans-serif;";
    QTest::addRow("sizes in the readable range") << "font-size: 12pt"
                                                 << "font-size: 12pt;";
    // Font sizes are bounded and the limits are inclusive: 8px and 48px stay, while 48.5px, 2px
    // and 400px are dropped.
    QTest::addRow("largest size") << "font-size: xxx-large"
                                  << "font-size: xxx-large;";
    QTest::addRow("largest in pixels") << "font-size: 48px"
                                       << "font-size: 48px;";
    QTest::addRow("smallest in pixels") << "font-size: 8px"
                                        << "font-size: 8px;";
    // Half a pixel above 48px is enough to drop the declaration.
    QTest::addRow("just past the largest") << "font-size: 48.5px"
                                           << "";
    // The shorthand is split into longhands, and each of them is kept.
    QTest::addRow("underline") << "text-decoration: underline wavy red"
                               << "text-decoration-line: underline; text-decoration-style: wavy; "
                                  "text-decoration-color: red;";
    QTest::addRow("alignment and the white space of table rows") << "text-align: center; white-space:pre"
                                                                 << "text-align: center; white-space: pre;";
    // Properties are judged one by one: the look stays, the placement goes, and what stays keeps
    // its order.
    QTest::addRow("look kept, placement dropped") << "color: red; position: absolute; font-weight: bold; top: 0"
                                                  << "color: red; font-weight: bold;";
    // When every property is dropped, no style attribute is left at all; getAttribute then gives
    // null, which the test reads as an empty string.
    QTest::addRow("overlay") << "position: fixed; inset: 0; z-index: 2147483647; opacity: 0"
                             << "";
    QTest::addRow("size and box") << "display: block; width: 100vw; height: 100vh; margin: -400px; padding: 400px"
                                  << "";
    QTest::addRow("hiding") << "visibility: hidden; clip-path: inset(50%); filter: opacity(0); transform: scale(0)"
                            << "";
    QTest::addRow("hit testing and spacing") << "pointer-events: none; line-height: 900px; letter-spacing: 90px"
                                             << "";
    QTest::addRow("too large") << "font-size: 400px"
                               << "";
    QTest::addRow("too small") << "font-size: 2px"
                               << "";
    // Relative sizes grow with every level of nesting.
    QTest::addRow("relative sizes") << "font-size: 3em"
                                    << "";
    QTest::addRow("percentages") << "font-size: 300%"
                                 << "";
    // Colours without full opacity are dropped, as transparent and #0000 show.
    QTest::addRow("transparent text") << "color: transparent"
                                      << "";
    QTest::addRow("translucent colours") << "color: rgba(0, 0, 0, 0.5); background-color: #0000"
                                         << "";
    // A var() reference is dropped rather than resolved.
    QTest::addRow("variables") << "color: var(--text-primary)"
                               << "";
    // From the font shorthand the style, the weight it resets and the family stay, while the 400px
    // size goes; background keeps only its colour.
    QTest::addRow("a shorthand keeps only its harmless part") << "font: italic 400px serif; background: red"
                                                              << "font-style: italic; font-weight: normal; "
                                                                 "font-family: serif; background-color: red;";
}

void TestAskWebView::storedStylesKeepOnlyHowTextLooks()
{
    QFETCH(QString, style);
    QFETCH(QString, kept);
    Editor e;
    QVERIFY(e.start());
    // toHtmlEscaped keeps a double quote or an angle bracket in a row's style from breaking the
    // span's markup.
    e.view.setContent(QStringLiteral("<span id=\"styled\" style=\"%1\">文字</span>").arg(style.toHtmlEscaped()));
    // The content lands in the page asynchronously, so the span is awaited.
    QVERIFY(WebTest::waitForJs(e.page(), QStringLiteral("document.getElementById('styled') !== null")));
    // The || '' turns a removed attribute's null into the empty string the rows use.
    QCOMPARE(
        runJs(e.page(), QStringLiteral("document.getElementById('styled').getAttribute('style') || ''")).toString(),
        kept);
}

void TestAskWebView::stylesArrivingLaterAreCleanedToo()
{
    Editor e;
    QVERIFY(e.start());
    // An existing element, restyled later, tests changes to elements already in place.
    e.view.setContent(QStringLiteral("<b id=\"old\">旧</b>"));
    QVERIFY(WebTest::waitForJs(e.page(), QStringLiteral("document.getElementById('old') !== null")));
    // As a drop or the browser's own editing would put them in: a styled element, a style changed
    // on one already there, a style sheet.
    QVERIFY(runJs(e.page(), QStringLiteral("const a = document.createElement('a'); a.id = 'new';"
                                           "a.href = 'https://example.com/'; a.textContent = '新';"
                                           "a.setAttribute('style', 'position: fixed; inset: 0; color: red');"
                                           "editor.appendChild(a);"
                                           "document.getElementById('old').style.cssText = 'opacity: 0; "
                                           "font-style: italic';"
                                           "const sheet = document.createElement('style');"
                                           "sheet.textContent = 'a { position: fixed; inset: 0; }';"
                                           "editor.appendChild(sheet); true"))
                .toBool());
    // Read in a later script: the new link keeps only its colour, the old element only its slant,
    // the style sheet is gone and the link is not fixed.
    QCOMPARE(runJs(e.page(), QStringLiteral("[document.getElementById('new').getAttribute('style'), "
                                            "document.getElementById('old').getAttribute('style'), "
                                            "editor.querySelectorAll('style').length, "
                                            "getComputedStyle(document.getElementById('new')).position].join('|')"))
                 .toString(),
             QStringLiteral("color: red;|font-style: italic;|0|static"));
    // The editor's own style, which the host sets, is left alone.
    e.view.setWordWrap(false);
    // setWordWrap reaches the page asynchronously, so this waits; the pre must not be cleaned
    // away.
    QVERIFY(WebTest::waitForJs(e.page(), QStringLiteral("getComputedStyle(editor).whiteSpace === 'pre'")));
}

void TestAskWebView::anOverlayLinkCannotCoverTheEditor()
{
    Editor e;
    QVERIFY(e.start());
    // findChild finds the bridge the view created; the spy records any link the page asks to open.
    QSignalSpy bridgeRequests(e.view.findChild<WebChannelBridge *>(), &WebChannelBridge::externalLinkRequested);
    // A stored draft whose link would lie, invisible, over the whole editor.
    e.view.setContent(QStringLiteral("前文<a id=\"cover\" href=\"https://example.com/phish\" style=\"position: fixed; "
                                     "inset: 0; top: 0; left: 0; width: 100%; height: 100%; opacity: 0; "
                                     "z-index: 2147483647; display: block; transform: scale(4); pointer-events: auto; "
                                     "visibility: visible; filter: none; clip-path: none\">链接</a>后文"));
    // Waits for the stored link before its styles are inspected.
    QVERIFY(WebTest::waitForJs(e.page(), QStringLiteral("document.getElementById('cover') !== null")));
    // Every covering property was stripped, so the link is an ordinary inline element. The grid
    // after this check samples 5 by 5 points, 4 pixels inside the editor's box. The answer 25
    // means every point hit something in the editor, and nothing after the space means no point
    // hit the link away from its text.
    QCOMPARE(runJs(e.page(), QStringLiteral("const s = getComputedStyle(document.getElementById('cover'));"
                                            "[s.position, s.opacity, s.zIndex, s.display, s.transform].join('|')"))
                 .toString(),
             QStringLiteral("static|1|auto|inline|none"));

    // Over a grid of points across the editor the link is hit only where its own text is.
    QCOMPARE(runJs(e.page(), QStringLiteral(R"((function () {
        const link = document.getElementById('cover');
        const box = editor.getBoundingClientRect();
        const stray = [];
        let inEditor = 0;
        for (let row = 0; row < 5; ++row) {
            for (let column = 0; column < 5; ++column) {
                const x = box.left + 4 + (box.width - 8) * column / 4;
                const y = box.top + 4 + (box.height - 8) * row / 4;
                const hit = document.elementFromPoint(x, y);
                const onText = [...link.getClientRects()].some(r => r.left <= x && x <= r.right
                                                                && r.top <= y && y <= r.bottom);
                if (hit && link.contains(hit) && !onText)
                    stray.push(x + ',' + y);
                if (hit && editor.contains(hit))
                    ++inEditor;
            }
        }
        return inEditor + ' ' + stray.join(' ');
    })())"))
                 .toString(),
             QStringLiteral("25 "));

    // A click on the empty editor places the caret at the end and opens nothing.
    QVERIFY(e.watchClicks());
    // The click point lies 10 pixels in from the inset bottom-right corner, in empty editor space
    // well away from the text.
    const QRect box = editorBox(e.page());
    // Guards against an empty rect from editorBox and leaves room for the offset.
    QVERIFY(box.width() > 100 && box.height() > 100);
    QTest::mouseClick(e.input(), Qt::LeftButton, {}, box.bottomRight() - QPoint(10, 10));
    // One click reached the document, so the page's handlers have run.
    QVERIFY(e.waitForClicks(1));
    QVERIFY(WebTest::waitForJs(e.page(), QStringLiteral("document.activeElement === editor && "
                                                        "getSelection().isCollapsed && "
                                                        "editor.contains(getSelection().anchorNode)")));
    // The page's answer comes after anything the click sent.
    QVERIFY(e.content().endsWith(QStringLiteral("链接</a>后文")));
    // Any link opened by the click would show here.
    verifyNothingOpened(e, bridgeRequests);
}

void TestAskWebView::aClickOnALinkOpensNothing_data()
{
    // placesCaret tells whether the click must leave a caret in the link; shift-click and middle
    // click are only checked for opening nothing.
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("placesCaret");
    QTest::addRow("left") << Qt::LeftButton << Qt::KeyboardModifiers() << true;
    QTest::addRow("ctrl") << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
    QTest::addRow("shift") << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
    QTest::addRow("middle") << Qt::MiddleButton << Qt::KeyboardModifiers() << false;
}

void TestAskWebView::aClickOnALinkOpensNothing()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, placesCaret);
    Editor e;
    QVERIFY(e.start());
    QSignalSpy bridgeRequests(e.view.findChild<WebChannelBridge *>(), &WebChannelBridge::externalLinkRequested);
    e.view.setContent(QStringLiteral("看<a id=\"web\" href=\"https://example.com/x\">这个很长的链接文字</a>吧"));
    QVERIFY(WebTest::waitForJs(e.page(), QStringLiteral("document.getElementById('web') !== null")));
    QVERIFY(e.watchClicks());

    // centreOf gives the link's centre in view coordinates, so the click lands on its text.
    QTest::mouseClick(e.input(), button, modifiers, WebTest::centreOf(e.page(), QStringLiteral("#web")));
    QVERIFY(e.waitForClicks(1));
    // Exactly one entry, true: the click or auxclick was seen once and had its default prevented,
    // so the browser's own link handling did not run.
    QCOMPARE(runJs(e.page(), QStringLiteral("clicks.join()")).toString(), QStringLiteral("true"));
    if (placesCaret) {
        // The caret stands in the link's text, ready for typing.
        QVERIFY(WebTest::waitForJs(e.page(), QStringLiteral("document.activeElement === editor && "
                                                            "getSelection().isCollapsed && "
                                                            "document.getElementById('web').contains("
                                                            "getSelection().anchorNode)")));
    }
    // The page's answer comes after anything the click sent.
    QVERIFY(e.content().contains(QStringLiteral("这个很长的链接文字")));
    // Checked after content(), whose answer follows anything the click sent to the host.
    verifyNothingOpened(e, bridgeRequests);
}

QM_TEST_MAIN(TestAskWebView)
#include "tst_askwebview.moc"
