#include "tests/support/EventWait.h"
#include "tests/support/TestMain.h"
#include "tests/webview/WebPageProbe.h"
#include "toolkitui/DesignTokens.h"
#include "webview/AnswerWebView.h"
#include "webview/MarkdownRenderer.h"

#include <QClipboard>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <utility>

using WebTest::pageOf;
using WebTest::runJs;

namespace {

// The blocks the page shows, as the markup a whole document would give: the stream's tail wrapper
// unwrapped, copy buttons and the inline position they set taken away.
const char *shownBlocksScript = R"((function () {
    const content = document.getElementById('content');
    const blocks = Array.from(content.children).filter(e => e.tagName === 'DIV').pop();
    if (!blocks) return '';
    const copy = blocks.cloneNode(true);
    for (const button of copy.querySelectorAll('.copy-btn')) button.remove();
    for (const pre of copy.querySelectorAll('pre')) pre.removeAttribute('style');
    for (const tail of copy.querySelectorAll('.stream-tail')) tail.replaceWith(...tail.childNodes);
    // The line feed after the document's content tag.
    return copy.innerHTML.replace(/^\n/, '');
})())";

const QString answerText = QStringLiteral("# 标题 Title\n\n第一段，**粗体** and *italic* with `code`.\n\n"
                                          "- 项目一\n- item two\n\n1. 第一\n2. second\n\n"
                                          "| 列 A | col B |\n|---|---|\n| 1 | 二 |\n| 3 | four |\n\n"
                                          "> 引用 quote\n\n```cpp\nint main() {\n    return 0; // 注释\n}\n```\n\n"
                                          "## 小结\n\n最后一段 [链接](https://example.com/a) 😀\n");

struct Viewer
{
    QList<QUrl> opened;
    AnswerWebView view;
    QSignalSpy ready{&view, &AnswerViewContract::answerReady};

    explicit Viewer(bool incremental = true)
        : view(nullptr, nullptr, WebViewOptions{{}, [this](const QUrl &url) { opened.append(url); }, incremental})
    {}

    bool start()
    {
        view.resize(500, 400);
        view.show();
        return WebTest::waitForCount(ready, 1) && QTest::qWaitForWindowExposed(&view);
    }
    QWebEnginePage *page() { return pageOf(&view); }
    QString text() { return runJs(page(), QStringLiteral("document.getElementById('content').innerText")).toString(); }
    QString blocks() { return runJs(page(), QString::fromUtf8(shownBlocksScript)).toString(); }
    bool shows(const QString &piece)
    {
        return WebTest::waitForJs(
            page(), QStringLiteral("document.getElementById('content').textContent.includes('%1')").arg(piece));
    }
};

} // namespace

class TestAnswerWebView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void bridgeComesUpAndShowsAnAnswerSetBeforeReady();
    void streamedAnswerShowsWhatAWholeRenderShows_data();
    void streamedAnswerShowsWhatAWholeRenderShows();
    void finishedBlocksStayAndUpdatesCoalesce();
    void placeholderStaysAndStatementComesBack();
    void setHtmlShowsMarkupAsItIsAndEmptiesTheMarkdown();
    void copyButtonsCopyTheCodeWithoutTheCaption();
    void themeSwitchRecoloursThePage();
    void linksOpenOnlyInTheSystemBrowser();
    void dropsAreRefused();
    void pageThatLeftItsAddressIsLoadedAgain();
    void distinctUpdatesLeaveNothingInThePage();
};

void TestAnswerWebView::initTestCase()
{
    WebTest::enableScriptHeapProbe();
}

void TestAnswerWebView::bridgeComesUpAndShowsAnAnswerSetBeforeReady()
{
    Viewer v;
    v.view.setAnswer(QStringLiteral("# 第一\n\n旧"), false, false, QString());
    v.view.setAnswer(QStringLiteral("# 第二\n\n正文"), false, true, QString());
    QVERIFY(v.start());
    QCOMPARE(v.page()->url(), QUrl(QStringLiteral("qrc:/")));
    QVERIFY(v.shows(QStringLiteral("正文")));
    QCOMPARE(v.blocks(), markdownToHtmlBody(QStringLiteral("# 第二\n\n正文")) + markdownStatementHtml(QString()));
    QCOMPARE(v.view.markdown(), QStringLiteral("# 第二\n\n正文"));
}

void TestAnswerWebView::streamedAnswerShowsWhatAWholeRenderShows_data()
{
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<bool>("incremental");
    QTest::addRow("one character at a time") << 1 << true;
    QTest::addRow("pieces of 7") << 7 << true;
    QTest::addRow("pieces of 40") << 40 << true;
    QTest::addRow("whole documents") << 7 << false;
}

void TestAnswerWebView::streamedAnswerShowsWhatAWholeRenderShows()
{
    QFETCH(int, pieceSize);
    QFETCH(bool, incremental);
    Viewer v(incremental);
    QVERIFY(v.start());
    v.view.setAnswer(QStringLiteral("思考中…\n\n"), false, true, QStringLiteral("由模型生成"));
    for (int at = 0; at < answerText.size(); at += pieceSize) {
        v.view.appendMarkdown(answerText.mid(at, pieceSize));
        // Let some updates reach the page while the answer grows.
        if (at % (pieceSize * 5) == 0)
            runJs(v.page(), QStringLiteral("true"));
    }
    const QString whole = QStringLiteral("思考中…\n\n") + answerText;
    QCOMPARE(v.view.markdown(), whole);
    QVERIFY(
        WebTest::waitForJs(v.page(), QStringLiteral("document.getElementById('content').textContent.includes('😀')")));
    QVERIFY(v.shows(QStringLiteral("由模型生成")));
    const QString streamed = v.blocks();

    // The final answer of the stream with its footer: the streamed blocks stay, the footer is new.
    v.view.setAnswer(whole, false, true, QStringLiteral("页脚"));
    QVERIFY(v.shows(QStringLiteral("页脚")));
    if (incremental)
        QVERIFY(runJs(v.page(), QStringLiteral("!!document.querySelector('.stream-tail')")).toBool());
    const QString withFooter = v.blocks();

    // The same texts rendered whole, in the same page.
    for (const auto &[footer, shown] :
         {std::pair{QStringLiteral("由模型生成"), streamed}, std::pair{QStringLiteral("页脚"), withFooter}}) {
        v.view.clearContent();
        v.view.setAnswer(whole, false, true, footer);
        QVERIFY(WebTest::waitForJs(v.page(), QStringLiteral("!document.querySelector('.stream-tail')")));
        QVERIFY(v.shows(footer));
        QCOMPARE(v.blocks(), shown);
    }
    // One copy button for the one code block.
    QCOMPARE(runJs(v.page(), QStringLiteral("document.querySelectorAll('.copy-btn').length")).toInt(), 1);
}

void TestAnswerWebView::finishedBlocksStayAndUpdatesCoalesce()
{
    Viewer v;
    QVERIFY(v.start());
    v.view.clearContent();
    v.view.appendMarkdown(QStringLiteral("# 固定的标题\n\n第一段\n\n"));
    QVERIFY(v.shows(QStringLiteral("第一段")));
    QVERIFY(runJs(v.page(), QStringLiteral("window.kept = document.querySelector('#content h1'); "
                                           "window.updates = 0; const original = updateContent; "
                                           "updateContent = function () { ++window.updates; "
                                           "return original.apply(null, arguments); }; true"))
                .toBool());
    // Many pieces without a turn of the event loop: one update goes at once, one more carries
    // everything that came meanwhile.
    for (int i = 0; i < 200; ++i)
        v.view.appendMarkdown(QStringLiteral("字%1 ").arg(i));
    QVERIFY(v.shows(QStringLiteral("字199")));
    QCOMPARE(runJs(v.page(), QStringLiteral("window.updates")).toInt(), 2);
    QVERIFY(runJs(v.page(), QStringLiteral("window.kept === document.querySelector('#content h1') && "
                                           "window.kept.isConnected"))
                .toBool());

    // A theme switch renders whole: the heading is a new element then.
    v.view.applyTheme(true);
    QVERIFY(WebTest::waitForJs(v.page(), QStringLiteral("!window.kept.isConnected")));
    QVERIFY(v.shows(QStringLiteral("字199")));
}

void TestAnswerWebView::placeholderStaysAndStatementComesBack()
{
    Viewer v;
    QVERIFY(v.start());
    v.view.setAnswer(QStringLiteral("正在生成"), false, true, QStringLiteral("声明"));
    v.view.appendMarkdown(QStringLiteral("……回答"));
    QVERIFY(v.shows(QStringLiteral("正在生成……回答")));
    QCOMPARE(v.view.markdown(), QStringLiteral("正在生成……回答"));

    v.view.clearContent();
    QVERIFY(WebTest::waitForJs(v.page(), QStringLiteral("document.getElementById('content').innerHTML === ''")));
    QCOMPARE(v.view.markdown(), QString());
    // The statement options stay.
    v.view.appendMarkdown(QStringLiteral("新的"));
    QVERIFY(v.shows(QStringLiteral("声明")));
    QCOMPARE(v.text(), QStringLiteral("新的\n\n声明"));
}

void TestAnswerWebView::setHtmlShowsMarkupAsItIsAndEmptiesTheMarkdown()
{
    Viewer v;
    QVERIFY(v.start());
    v.view.setAnswer(QStringLiteral("旧的回答"), false, false, QString());
    v.view.setHtml(QStringLiteral("<div id=\"raw\"><b>现成</b> markup</div>"));
    QVERIFY(WebTest::waitForJs(v.page(), QStringLiteral("document.getElementById('raw') !== null")));
    QCOMPARE(v.view.markdown(), QString());
    // Not rendered again on a theme switch; the page's colours follow the tokens.
    v.view.applyTheme(true);
    const QColor surface(ToolkitUI::DesignTokens::value(QStringLiteral("bg.surface"), true));
    QVERIFY(WebTest::waitForJs(v.page(), QStringLiteral("getComputedStyle(document.body).backgroundColor === "
                                                        "'rgb(%1, %2, %3)'")
                                             .arg(surface.red())
                                             .arg(surface.green())
                                             .arg(surface.blue())));
    QCOMPARE(runJs(v.page(), QStringLiteral("document.getElementById('content').innerHTML")).toString(),
             QStringLiteral("<div id=\"raw\"><b>现成</b> markup</div>"));
}

void TestAnswerWebView::copyButtonsCopyTheCodeWithoutTheCaption()
{
    Viewer v;
    QVERIFY(v.start());
    v.view.setAnswer(QStringLiteral("```python\nprint('一')\n\n```\n\n文字\n\n```\nsecond block\n```\n"), false, false,
                     QString());
    QVERIFY(WebTest::waitForJs(v.page(), QStringLiteral("document.querySelectorAll('pre .copy-btn').length === 2")));
    QCOMPARE(runJs(v.page(), QStringLiteral("Array.from(document.querySelectorAll('pre')).map("
                                            "p => p.querySelectorAll('.copy-btn').length).join()"))
                 .toString(),
             QStringLiteral("1,1"));
    QGuiApplication::clipboard()->clear();
    QSignalSpy clipboard(QGuiApplication::clipboard(), &QClipboard::dataChanged);
    WebTest::clickElement(&v.view, QStringLiteral("pre .copy-btn"));
    QVERIFY(WebTest::waitForCount(clipboard, 1));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("print('一')\n\n"));
    QVERIFY(
        WebTest::waitForJs(v.page(), QStringLiteral("document.querySelector('.copy-btn').textContent === '✓ 已复制'")));

    // A block without a code element: its own text, without the button's caption.
    v.view.setHtml(QStringLiteral("<pre>plain 文本</pre>"));
    QVERIFY(WebTest::waitForJs(v.page(), QStringLiteral("document.querySelectorAll('pre .copy-btn').length === 1")));
    WebTest::clickElement(&v.view, QStringLiteral("pre .copy-btn"));
    QVERIFY(WebTest::waitForCount(clipboard, 2));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("plain 文本"));

    // A click by script copies nothing.
    runJs(v.page(), QStringLiteral("document.querySelector('.copy-btn').click()"));
    QVERIFY(WebTest::roundTripThroughEngine());
    QCOMPARE(clipboard.size(), 2);
}

void TestAnswerWebView::themeSwitchRecoloursThePage()
{
    Viewer v;
    QVERIFY(v.start());
    v.view.setAnswer(QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n\n正文"), false, false, QString());
    QVERIFY(v.shows(QStringLiteral("正文")));
    for (const bool dark : {true, false}) {
        v.view.applyTheme(dark);
        const QColor surface(ToolkitUI::DesignTokens::value(QStringLiteral("bg.surface"), dark));
        const QColor header(ToolkitUI::DesignTokens::value(QStringLiteral("bg.subtle"), dark));
        QVERIFY(WebTest::waitForJs(v.page(), QStringLiteral("getComputedStyle(document.body).backgroundColor === "
                                                            "'rgb(%1, %2, %3)'")
                                                 .arg(surface.red())
                                                 .arg(surface.green())
                                                 .arg(surface.blue())));
        const QPoint th = WebTest::centreOf(v.page(), QStringLiteral("th"));
        QVERIFY(TestSupport::waitUntil([&] {
            const QImage shot = v.view.grab().toImage();
            return shot.pixelColor(5, shot.height() - 5) == surface && shot.pixelColor(th.x() + 30, th.y()) == header;
        }));
    }
}

void TestAnswerWebView::linksOpenOnlyInTheSystemBrowser()
{
    Viewer v;
    QVERIFY(v.start());
    v.view.setAnswer(QStringLiteral("[网页](https://example.com/page)\n\n[邮件](mailto:a@example.com)\n\n"
                                    "<a href=\"qrc:/answer_viewer.html\">本地</a><img src=\"x.png\">"),
                     false, false, QString());
    QVERIFY(v.shows(QStringLiteral("邮件")));
    // Scripted clicks and navigations go nowhere.
    runJs(v.page(), QStringLiteral("for (const a of document.querySelectorAll('a')) a.click(); "
                                   "location.href = 'https://example.com/away'; true"));
    runJs(v.page(), QStringLiteral("history.back(); location.reload(); true"));
    QVERIFY(WebTest::roundTripThroughEngine());
    QVERIFY(v.opened.isEmpty());

    // A person's click opens the web address outside.
    WebTest::clickElement(&v.view, QStringLiteral("a[href^='https']"));
    QVERIFY(TestSupport::waitUntil([&] { return !v.opened.isEmpty(); }));
    QCOMPARE(v.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/page"))});
    WebTest::clickElement(&v.view, QStringLiteral("a[href^='mailto']"));
    QVERIFY(WebTest::roundTripThroughEngine());
    QCOMPARE(v.page()->url(), QUrl(QStringLiteral("qrc:/")));
    QCOMPARE(v.ready.size(), 1);
    QVERIFY(v.shows(QStringLiteral("网页")));
    QCOMPARE(v.opened.size(), 1);
}

void TestAnswerWebView::dropsAreRefused()
{
    Viewer v;
    QVERIFY(v.start());
    QVERIFY(!v.page()->settings()->testAttribute(QWebEngineSettings::NavigateOnDropEnabled));
    QVERIFY(!v.view.findChild<QWebEngineView *>()->acceptDrops());
    // The page refuses whatever is dropped on it, files and text alike.
    QCOMPARE(runJs(v.page(), QStringLiteral("['Files', 'text/plain'].map(type => { const data = new DataTransfer();"
                                            "if (type === 'Files') data.items.add(new File(['x'], 'a.html'));"
                                            "else data.setData(type, 'text');"
                                            "const drop = new DragEvent('drop', {dataTransfer: data, cancelable: true,"
                                            "bubbles: true}); document.body.dispatchEvent(drop);"
                                            "return drop.defaultPrevented; }).join()"))
                 .toString(),
             QStringLiteral("true,true"));
}

void TestAnswerWebView::pageThatLeftItsAddressIsLoadedAgain()
{
    Viewer v;
    QVERIFY(v.start());
    v.view.setAnswer(QStringLiteral("仍然是这个回答"), false, false, QString());
    QVERIFY(v.shows(QStringLiteral("仍然是这个回答")));
    runJs(v.page(), QStringLiteral("history.pushState(null, '', 'qrc:/elsewhere.html'); true"));
    QVERIFY(WebTest::waitForCount(v.ready, 2));
    QCOMPARE(v.page()->url(), QUrl(QStringLiteral("qrc:/")));
    QVERIFY(v.shows(QStringLiteral("仍然是这个回答")));
}

// Each update carries its content in the source of a script of its own; a long session sends
// thousands, and none of them may stay in the page once shown.
void TestAnswerWebView::distinctUpdatesLeaveNothingInThePage()
{
    Viewer v;
    QVERIFY(v.start());
    const auto showAnswer = [&v](int i) {
        const QString mark = QStringLiteral("第 %1 个回答").arg(i);
        v.view.setAnswer(answerText + QStringLiteral("\n\n") + mark + QLatin1Char(' ') +
                             QString(2000, QChar(u'a' + i % 26)),
                         false, false, QString());
        return v.shows(mark);
    };
    // The first answers leave the page's own warm-up behind (compiled functions and the like).
    for (int i = 0; i < 200; ++i)
        QVERIFY(showAnswer(i));
    const double before = WebTest::scriptHeapBytes(v.page());
    for (int i = 200; i < 400; ++i)
        QVERIFY(showAnswer(i));
    const double after = WebTest::scriptHeapBytes(v.page());
    QVERIFY2(after - before < 256 * 1024, qPrintable(QStringLiteral("%1 -> %2 bytes").arg(before).arg(after)));
}

QM_TEST_MAIN(TestAnswerWebView)
#include "tst_answerwebview.moc"
