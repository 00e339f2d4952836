/*
 * Drives a real AnswerWebView in a shown window and checks what its page holds after each call.
 * Streamed pieces must end in the same markup as the same text rendered whole, and that markup
 * must match markdownToHtmlBody followed by markdownStatementHtml. Viewer builds the view, spies
 * on answerReady from construction and reads the page through scripts. PictureServer serves a
 * picture over local HTTP and counts the requests for it. Other tests cover scrolling that follows
 * a stream, links that leave only through a real click, refused drops and picture addresses, heap
 * growth over many answers, and the cut applied to very long answers.
 */
#include "tests/support/EventWait.h"
#include "tests/support/TestMain.h"
#include "tests/webview/WebPageProbe.h"
#include "toolkitui/DesignTokens.h"
#include "webview/AnswerWebView.h"
#include "webview/MarkdownRenderer.h"

#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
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

// Covers most block and inline forms in mixed Chinese and English. The closing 😀 is its last
// character, so seeing it means the whole text arrived.
const QString answerText = QStringLiteral("# 标题 Title\n\n第一段，**粗体** and *italic* with `code`.\n\n"
                                          "- 项目一\n- item two\n\n1. 第一\n2. second\n\n"
                                          "| 列 A | col B |\n|---|---|\n| 1 | 二 |\n| 3 | four |\n\n"
                                          "> 引用 quote\n\n```cpp\nint main() {\n    return 0; // 注释\n}\n```\n\n"
                                          "## 小结\n\n最后一段 [链接](https://example.com/a) 😀\n");

// How far the page is scrolled, and how far from its end.
const char *scrollTopScript = "document.scrollingElement.scrollTop";
// Gives 0 when the page is scrolled to its very end.
const char *belowViewScript = "(function () { const r = document.scrollingElement;"
                              " return r.scrollHeight - r.clientHeight - r.scrollTop; })()";

// The picture element under the answer as "tag|attribute names|src|alt", or "" when there is none;
// "many" when the container holds more than one element.
const char *pictureScript = R"((function () {
    const box = document.getElementById('picture');
    const all = box.querySelectorAll('*');
    if (all.length === 0) return '';
    if (all.length > 1 || box.childNodes.length > 1) return 'many';
    const e = all[0];
    return [e.tagName, e.getAttributeNames().sort().join(), e.getAttribute('src'), e.alt].join('|');
})())";

// Serves a wide PNG over HTTP on 127.0.0.1 and counts the requests for it.
class PictureServer : public QObject
{
public:
    // 1600 pixels wide, wider than the 500-pixel view, so the test can check that the picture
    // stays within the pane.
    PictureServer()
    {
        QImage image(1600, 40, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QBuffer buffer(&m_png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Takes every pending connection; each socket deletes itself once disconnected.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Bytes are gathered across reads until the blank line that ends the request's
                    // header. Only then is one request counted and answered.
                    m_request += socket->readAll();
                    if (!m_request.contains("\r\n\r\n"))
                        return;
                    m_request.clear();
                    ++requests;
                    // Sends the whole PNG in one reply with its length, then closes the
                    // connection, so each request gets one response.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n"
                                  "Content-Length: " +
                                  QByteArray::number(m_png.size()) + "\r\n\r\n" + m_png);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/images/1.png").arg(m_server.serverPort()); }

    // Complete requests answered so far.
    int requests = 0;

private:
    QTcpServer m_server;
    QByteArray m_png;
    QByteArray m_request;
};

// An address nothing answers at: the page tries it and fails at once.
const QString deadPicture = QStringLiteral("http://127.0.0.1:9/images/2.png");

// Owns the view under test, and opened collects every address the view hands to its link callback.
// The third option picks between the two modes the data rows call tail updates and whole
// documents.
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
        // A window actually exposed is needed for real clicks and for grabbing its pixels.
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
    QString picture() { return runJs(page(), QString::fromUtf8(pictureScript)).toString(); }
    bool showsPicture(const QString &src)
    {
        // Compares the whole description, so any extra attribute or element fails the wait.
        return WebTest::waitForJs(
            page(),
            QStringLiteral("%1 === %2").arg(QString::fromUtf8(pictureScript), WebTest::jsString(pictureOf(src))));
    }
    // Exactly two attributes, alt and src, and the fixed alt text 绘画结果.
    static QString pictureOf(const QString &src) { return QStringLiteral("IMG|alt,src|%1|绘画结果").arg(src); }
    double scrollTop() { return runJs(page(), QString::fromUtf8(scrollTopScript)).toDouble(); }
    double belowView() { return runJs(page(), QString::fromUtf8(belowViewScript)).toDouble(); }
    // Appends numbered paragraphs, one piece each, letting some updates reach the page meanwhile.
    bool stream(int from, int to)
    {
        // A round trip after every third piece lets queued updates reach the page, so the page
        // sees the stream in steps. Returns true when the last paragraph shows.
        for (int i = from; i < to; ++i) {
            view.appendMarkdown(QStringLiteral("第 %1 段，内容 content %1。\n\n").arg(i));
            if (i % 3 == 0)
                runJs(page(), QStringLiteral("true"));
        }
        return shows(QStringLiteral("第 %1 段").arg(to - 1));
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
    void streamedShapesShowWhatAWholeRenderShows_data();
    void streamedShapesShowWhatAWholeRenderShows();
    void finishedBlocksStayAndUpdatesCoalesce();
    void placeholderStaysAndStatementComesBack();
    void setHtmlShowsMarkupAsItIsAndEmptiesTheMarkdown();
    void copyButtonsCopyTheCodeWithoutTheCaption();
    void themeSwitchRecoloursThePage();
    void linksOpenOnlyInTheSystemBrowser();
    void dropsAreRefused();
    void pageThatLeftItsAddressIsLoadedAgain();
    void distinctUpdatesLeaveNothingInThePage();
    void streamIsFollowedUntilTheReaderScrollsAway_data();
    void streamIsFollowedUntilTheReaderScrollsAway();
    void newAnswerShowsFromItsStartAndIsFollowedAgain();
    void pictureLoadsUnderTheAnswerAtThePaneWidth();
    void keptPictureShowsFromItsData();
    void pictureGoesAway_data();
    void pictureGoesAway();
    void pictureRefusesOtherAddresses_data();
    void pictureRefusesOtherAddresses();
    void pictureAddressCannotBreakOut_data();
    void pictureAddressCannotBreakOut();
    void longAnswerShowsItsStartAndANote_data();
    void longAnswerShowsItsStartAndANote();
};

void TestAnswerWebView::initTestCase()
{
    // Must come before any page exists, since only later pages get the flags;
    // distinctUpdatesLeaveNothingInThePage needs it.
    WebTest::enableScriptHeapProbe();
}

void TestAnswerWebView::bridgeComesUpAndShowsAnAnswerSetBeforeReady()
{
    Viewer v;
    // Both answers are set before the page is ready; only the later one may show.
    v.view.setAnswer(QStringLiteral("# 第一\n\n旧"), false, false, QString());
    v.view.setAnswer(QStringLiteral("# 第二\n\n正文"), false, true, QString());
    QVERIFY(v.start());
    // The page stays at its own address, qrc:/.
    QCOMPARE(v.page()->url(), QUrl(QStringLiteral("qrc:/")));
    QVERIFY(v.shows(QStringLiteral("正文")));
    // The page's blocks equal the renderer's body for the text, followed by the statement markup
    // for an empty statement.
    QCOMPARE(v.blocks(), markdownToHtmlBody(QStringLiteral("# 第二\n\n正文")) + markdownStatementHtml(QString()));
    QCOMPARE(v.view.markdown(), QStringLiteral("# 第二\n\n正文"));
}

void TestAnswerWebView::streamedAnswerShowsWhatAWholeRenderShows_data()
{
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<bool>("incremental");
    // Pieces of 1, 7 and 40 streamed as tail updates, and pieces of 7 sent as whole documents.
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
    // A placeholder with a statement, to which the answer's pieces are appended.
    v.view.setAnswer(QStringLiteral("思考中…\n\n"), false, true, QStringLiteral("由模型生成"));
    for (int at = 0; at < answerText.size(); at += pieceSize) {
        v.view.appendMarkdown(answerText.mid(at, pieceSize));
        // Let some updates reach the page while the answer grows.
        if (at % (pieceSize * 5) == 0)
            runJs(v.page(), QStringLiteral("true"));
    }
    const QString whole = QStringLiteral("思考中…\n\n") + answerText;
    // The view's markdown is the placeholder followed by every piece in order.
    QCOMPARE(v.view.markdown(), whole);
    QVERIFY(
        WebTest::waitForJs(v.page(), QStringLiteral("document.getElementById('content').textContent.includes('😀')")));
    QVERIFY(v.shows(QStringLiteral("由模型生成")));
    // What the stream left, before the final answer arrives.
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
        // Cleared first, so this setAnswer renders from nothing.
        v.view.clearContent();
        v.view.setAnswer(whole, false, true, footer);
        // Waits until no tail wrapper is left, so the whole render has replaced the old blocks.
        QVERIFY(WebTest::waitForJs(v.page(), QStringLiteral("!document.querySelector('.stream-tail')")));
        QVERIFY(v.shows(footer));
        QCOMPARE(v.blocks(), shown);
    }
    // One copy button for the one code block.
    QCOMPARE(runJs(v.page(), QStringLiteral("document.querySelectorAll('.copy-btn').length")).toInt(), 1);
}

void TestAnswerWebView::streamedShapesShowWhatAWholeRenderShows_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pieceSize");
    // Pieces end blocks in the middle of their markup; each text ends with "【完】".
    const QList<std::pair<const char *, QString>> shapes{
        {"fences", QStringLiteral("前文\n\n```python\ndef f():\n    return \"```\"\n```\n\n```\nlet x = 1;\n```\n"
                                  "后文 `x` 【完】\n")},
        {"unclosed fence at the end", QStringLiteral("一段\n\n```js\nconst a = 1; // 【完】\n")},
        {"block formulas", QStringLiteral("$$\n\\frac{a_1 * b}{c}\n$$\n\n段落 $x$\n\\[ x^2 *y* \\]\n$$z$$\n【完】")},
        {"inline formulas and money", QStringLiteral("文字 $a*b$ 和 \\(c_1\\)，价格 $5 与 $10，*强调 $d*e$* 【完】")},
        {"formula opener cut off by a blank line", QStringLiteral("$$ 不闭合\n**粗体**\n\n\\[ 也不\n\n【完】\n")},
        {"tables", QStringLiteral("| a | b |\n|---|---|\n| $x$ | 2 |\n| 3 | 4 |\n$$y$$\n| c | d |\n【完】")},
        {"lists", QStringLiteral("- 一\n- $z_1$\n\n1. 二\n2. 三\n$$w$$\n- 四 【完】")},
        {"image line opening a font",
         QStringLiteral("看图 <img src=\"data:image/png;base64,AA\"><font color=\"red\">红色\n\n"
                        "后面的段落\n\n- 列表 【完】\n")},
        {"stray closing tags",
         QStringLiteral("x <img src=\"data:image/png;base64,AA\"></div></p><b>粗\n\n下一段 【完】\n")},
        {"table parts at a block start",
         QStringLiteral("段落\n\n<tr><td>单元</td></tr><img src=\"data:image/png;base64,AA\">\n\n"
                        "<td>x <img src=\"data:image/png;base64,AA\">\n【完】")},
    };
    for (const auto &[name, text] : shapes) {
        for (const int size : {1, 3, 7})
            QTest::addRow("%s, pieces of %d", name, size) << text << size;
    }
}

// The stream, ended by the stored answer with its footer as the conversation does, shows what the
// same answer given whole shows: highlighted, typeset and parsed alike.
void TestAnswerWebView::streamedShapesShowWhatAWholeRenderShows()
{
    QFETCH(QString, text);
    QFETCH(int, pieceSize);
    Viewer v;
    QVERIFY(v.start());
    v.view.clearContent();
    for (int at = 0; at < text.size(); at += pieceSize) {
        // A round trip after every fourth piece.
        v.view.appendMarkdown(text.mid(at, pieceSize));
        if (at % (pieceSize * 4) == 0)
            runJs(v.page(), QStringLiteral("true"));
    }
    QVERIFY(v.shows(QStringLiteral("【完】")));
    v.view.setAnswer(text, false, true, QStringLiteral("由模型生成"));
    QVERIFY(v.shows(QStringLiteral("由模型生成")));
    // The stream's blocks were kept through the final answer, tail wrapper included.
    QVERIFY(runJs(v.page(), QStringLiteral("!!document.querySelector('.stream-tail')")).toBool());
    const QString streamed = v.blocks();

    v.view.clearContent();
    v.view.setAnswer(text, false, true, QStringLiteral("由模型生成"));
    QVERIFY(WebTest::waitForJs(v.page(), QStringLiteral("!document.querySelector('.stream-tail')")));
    QVERIFY(v.shows(QStringLiteral("由模型生成")));
    // shownBlocksScript unwraps the tail, so the two renders compare as plain markup.
    QCOMPARE(v.blocks(), streamed);
}

void TestAnswerWebView::finishedBlocksStayAndUpdatesCoalesce()
{
    Viewer v;
    QVERIFY(v.start());
    v.view.clearContent();
    v.view.appendMarkdown(QStringLiteral("# 固定的标题\n\n第一段\n\n"));
    QVERIFY(v.shows(QStringLiteral("第一段")));
    // Wraps the page's updateContent to count its calls from here on. Keeps the heading to check
    // later that it is not rebuilt.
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
    // 200 appends in one turn of the event loop give exactly two calls.
    QCOMPARE(runJs(v.page(), QStringLiteral("window.updates")).toInt(), 2);
    QVERIFY(runJs(v.page(), QStringLiteral("window.kept === document.querySelector('#content h1') && "
                                           "window.kept.isConnected"))
                .toBool());

    // A theme switch renders whole: the heading is a new element then.
    v.view.applyTheme(true);
    QVERIFY(WebTest::waitForJs(v.page(), QStringLiteral("!window.kept.isConnected")));
    // The text survives the whole render.
    QVERIFY(v.shows(QStringLiteral("字199")));
}

void TestAnswerWebView::placeholderStaysAndStatementComesBack()
{
    Viewer v;
    QVERIFY(v.start());
    v.view.setAnswer(QStringLiteral("正在生成"), false, true, QStringLiteral("声明"));
    v.view.appendMarkdown(QStringLiteral("……回答"));
    // Appended text continues the placeholder directly: the page and the markdown both read
    // 正在生成……回答.
    QVERIFY(v.shows(QStringLiteral("正在生成……回答")));
    QCOMPARE(v.view.markdown(), QStringLiteral("正在生成……回答"));

    v.view.clearContent();
    // clearContent empties the page's content and the stored markdown.
    QVERIFY(WebTest::waitForJs(v.page(), QStringLiteral("document.getElementById('content').innerHTML === ''")));
    QCOMPARE(v.view.markdown(), QString());
    // The statement options stay.
    v.view.appendMarkdown(QStringLiteral("新的"));
    QVERIFY(v.shows(QStringLiteral("声明")));
    // The statement from the earlier setAnswer follows the new text, a blank line apart in
    // innerText.
    QCOMPARE(v.text(), QStringLiteral("新的\n\n声明"));
}

void TestAnswerWebView::setHtmlShowsMarkupAsItIsAndEmptiesTheMarkdown()
{
    Viewer v;
    QVERIFY(v.start());
    v.view.setAnswer(QStringLiteral("旧的回答"), false, false, QString());
    // Markup given as it is replaces the rendered answer.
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
    // The markup is still exactly what was given: nothing rendered it again.
    QCOMPARE(runJs(v.page(), QStringLiteral("document.getElementById('content').innerHTML")).toString(),
             QStringLiteral("<div id=\"raw\"><b>现成</b> markup</div>"));
}

void TestAnswerWebView::copyButtonsCopyTheCodeWithoutTheCaption()
{
    Viewer v;
    QVERIFY(v.start());
    // The first block's code ends with a blank line, which the copy must keep.
    v.view.setAnswer(QStringLiteral("```python\nprint('一')\n\n```\n\n文字\n\n```\nsecond block\n```\n"), false, false,
                     QString());
    QVERIFY(WebTest::waitForJs(v.page(), QStringLiteral("document.querySelectorAll('pre .copy-btn').length === 2")));
    QCOMPARE(runJs(v.page(), QStringLiteral("Array.from(document.querySelectorAll('pre')).map("
                                            "p => p.querySelectorAll('.copy-btn').length).join()"))
                 .toString(),
             QStringLiteral("1,1"));
    // Cleared before the spy exists, so only the click's copy is counted.
    QGuiApplication::clipboard()->clear();
    QSignalSpy clipboard(QGuiApplication::clipboard(), &QClipboard::dataChanged);
    WebTest::clickElement(&v.view, QStringLiteral("pre .copy-btn"));
    QVERIFY(WebTest::waitForCount(clipboard, 1));
    // The code text with its trailing blank line, without the button's caption.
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
    // Nothing more reached the clipboard by the end of a full page-load round trip.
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
        // The header cell's centre, in the same coordinates as the grabbed widget image.
        const QPoint th = WebTest::centreOf(v.page(), QStringLiteral("th"));
        // Polled until both pixels match: the bottom-left corner must show the surface colour, and
        // a point 30 pixels right of the header cell's centre the header colour.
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
    // Links of three kinds (web, mail, local resource) and an image with a relative address.
    v.view.setAnswer(QStringLiteral("[网页](https://example.com/page)\n\n[邮件](mailto:a@example.com)\n\n"
                                    "<a href=\"qrc:/answer_viewer.html\">本地</a><img src=\"x.png\">"),
                     false, false, QString());
    QVERIFY(v.shows(QStringLiteral("邮件")));
    // Scripted clicks and navigations go nowhere.
    runJs(v.page(), QStringLiteral("for (const a of document.querySelectorAll('a')) a.click(); "
                                   "location.href = 'https://example.com/away'; true"));
    runJs(v.page(), QStringLiteral("history.back(); location.reload(); true"));
    // Gives any navigation or open request started by those scripts time to arrive.
    QVERIFY(WebTest::roundTripThroughEngine());
    QVERIFY(v.opened.isEmpty());

    // A person's click opens the web address outside.
    WebTest::clickElement(&v.view, QStringLiteral("a[href^='https']"));
    QVERIFY(TestSupport::waitUntil([&] { return !v.opened.isEmpty(); }));
    // Exactly the clicked web address, once.
    QCOMPARE(v.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/page"))});
    WebTest::clickElement(&v.view, QStringLiteral("a[href^='mailto']"));
    // The mail link is not opened, and the page neither navigates nor reloads: the address stays
    // qrc:/ and answerReady still counts one.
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
    // Drops neither navigate the page nor reach the inner view as a drop target.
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
    // Changes the page's address without a load. The view loads its page again, and answerReady
    // fires a second time.
    runJs(v.page(), QStringLiteral("history.pushState(null, '', 'qrc:/elsewhere.html'); true"));
    QVERIFY(WebTest::waitForCount(v.ready, 2));
    QCOMPARE(v.page()->url(), QUrl(QStringLiteral("qrc:/")));
    // The stored answer is shown again in the reloaded page.
    QVERIFY(v.shows(QStringLiteral("仍然是这个回答")));
}

// Each update carries its content in the source of a script of its own; a long session sends
// thousands, and none of them may stay in the page once shown.
void TestAnswerWebView::distinctUpdatesLeaveNothingInThePage()
{
    Viewer v;
    QVERIFY(v.start());
    // Each answer differs by its number and by a 2000-letter run cycling through a to z; answer 27
    // repeats b.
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
    // Measured after a full collection, so only live objects count.
    const double before = WebTest::scriptHeapBytes(v.page());
    for (int i = 200; i < 400; ++i)
        QVERIFY(showAnswer(i));
    const double after = WebTest::scriptHeapBytes(v.page());
    // Two hundred more answers may grow the heap by less than 256 KiB.
    QVERIFY2(after - before < 256 * 1024, qPrintable(QStringLiteral("%1 -> %2 bytes").arg(before).arg(after)));
}

void TestAnswerWebView::streamIsFollowedUntilTheReaderScrollsAway_data()
{
    QTest::addColumn<bool>("incremental");
    QTest::addRow("tail updates") << true;
    QTest::addRow("whole documents") << false;
}

void TestAnswerWebView::streamIsFollowedUntilTheReaderScrollsAway()
{
    QFETCH(bool, incremental);
    Viewer v(incremental);
    QVERIFY(v.start());
    // A short start, then sixty streamed paragraphs, more than the 400-pixel view holds.
    v.view.setAnswer(QStringLiteral("思考中…\n\n"), false, false, QString());
    QVERIFY(v.stream(0, 60));
    // Followed to the end: scrolled well down, with nothing below the view.
    QVERIFY(v.scrollTop() > 500);
    QCOMPARE(v.belowView(), 0.0);

    // Scrolled up: further pieces, and the stream's final text, leave the position alone.
    runJs(v.page(), QStringLiteral("window.scrollTo(0, 0)"));
    QVERIFY(v.stream(60, 80));
    const QString whole = v.view.markdown();
    // The final text, sent with a statement as the conversation sends it.
    v.view.setAnswer(whole, false, true, QStringLiteral("声明在末尾"));
    QVERIFY(v.shows(QStringLiteral("声明在末尾")));
    QCOMPARE(v.scrollTop(), 0.0);

    // Back at the end: following again.
    runJs(v.page(), QStringLiteral("window.scrollTo(0, document.scrollingElement.scrollHeight)"));
    // The position at the end before more pieces arrive.
    const double end = v.scrollTop();
    QVERIFY(v.stream(80, 100));
    QVERIFY(v.scrollTop() > end);
    QCOMPARE(v.belowView(), 0.0);

    // A few pixels short of the end still counts as the end; a screenful does not.
    for (const auto &[up, follows] : {std::pair{20, true}, std::pair{300, false}}) {
        // The paragraphs are numbered 120 to 129 after 20 pixels up and 400 to 409 after 300. They
        // are new each time, so shows() waits for them.
        runJs(v.page(), QStringLiteral("window.scrollBy(0, -%1)").arg(up));
        const double before = v.scrollTop();
        QVERIFY(v.stream(100 + up, 110 + up));
        if (follows)
            QCOMPARE(v.belowView(), 0.0);
        else
            QCOMPARE(v.scrollTop(), before);
    }
}

void TestAnswerWebView::newAnswerShowsFromItsStartAndIsFollowedAgain()
{
    Viewer v;
    QVERIFY(v.start());
    // Starts from an empty answer, so the streamed paragraphs are all there is.
    v.view.setAnswer(QString(), false, false, QString());
    QVERIFY(v.stream(0, 60));
    QVERIFY(v.scrollTop() > 500);

    QString other;
    for (int i = 0; i < 60; ++i)
        other += QStringLiteral("另一个回答的第 %1 段。\n\n").arg(i);
    v.view.setAnswer(other, false, false, QString());
    QVERIFY(v.shows(QStringLiteral("另一个回答的第 59 段")));
    // A different answer starts at the top, not where the last one was followed to.
    QCOMPARE(v.scrollTop(), 0.0);

    // The reader had left the end of the first answer; pieces added to the new one are followed.
    runJs(v.page(), QStringLiteral("window.scrollTo(0, 100)"));
    // A text that differs from the one shown. It is expected back at the top, and pieces after it
    // are followed to the end.
    v.view.setAnswer(other + QStringLiteral("\n\n"), false, false, QString());
    QVERIFY(WebTest::waitForJs(v.page(), QStringLiteral("document.scrollingElement.scrollTop === 0")));
    QVERIFY(v.stream(60, 62));
    QCOMPARE(v.belowView(), 0.0);
}

void TestAnswerWebView::pictureLoadsUnderTheAnswerAtThePaneWidth()
{
    PictureServer server;
    QVERIFY(server.listen());
    Viewer v;
    QVERIFY(v.start());
    v.view.setAnswer(QStringLiteral("# 一幅画\n\n画好了。"), false, true, QStringLiteral("由模型生成"));
    v.view.setPicture(server.url());
    // showsPicture waits until the element is the only one in #picture, with just alt and src.
    QVERIFY(v.showsPicture(server.url()));
    QVERIFY(WebTest::waitForJs(v.page(), QStringLiteral("document.querySelector('#picture img').complete")));
    // Exactly one request for the shown picture.
    QCOMPARE(server.requests, 1);
    // Loaded, below the answer and its statement, no wider than the pane.
    QCOMPARE(runJs(v.page(), QStringLiteral("(function () { const img = document.querySelector('#picture img');"
                                            " const box = img.getBoundingClientRect();"
                                            " const text = document.getElementById('content').getBoundingClientRect();"
                                            " return [img.naturalWidth, box.top >= text.bottom,"
                                            " box.width > 0 && box.right <= document.documentElement.clientWidth,"
                                            " !document.getElementById('content').contains(img)].join(); })()"))
                 .toString(),
             QStringLiteral("1600,true,true,true"));

    // Streaming text above it leaves it in place.
    v.view.appendMarkdown(QStringLiteral("\n\n补充"));
    QVERIFY(v.shows(QStringLiteral("补充")));
    // Appending text to the answer leaves the picture element as it was.
    QCOMPARE(v.picture(), Viewer::pictureOf(server.url()));
}

// A kept copy comes as a data address and shows without any request.
void TestAnswerWebView::keptPictureShowsFromItsData()
{
    QImage image(5, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    // A 5 by 3 red PNG as a base64 data address.
    const QString data = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    Viewer v;
    QVERIFY(v.start());
    v.view.setAnswer(QString(), false, true, QStringLiteral("由模型生成"));
    v.view.setPicture(data);
    QVERIFY(v.showsPicture(data));
    QVERIFY(WebTest::waitForJs(v.page(), QStringLiteral("document.querySelector('#picture img').complete")));
    // A natural width of 5 shows the data itself was decoded, with no server involved.
    QCOMPARE(runJs(v.page(), QStringLiteral("document.querySelector('#picture img').naturalWidth")).toInt(), 5);
}

void TestAnswerWebView::pictureGoesAway_data()
{
    QTest::addColumn<QString>("how");
    // Five ways to end a picture: another answer, the same answer again with other options and a
    // statement, clearing, an empty address, and markup set as it is.
    for (const char *how : {"new answer", "same answer again", "clear", "empty address", "markup"})
        QTest::addRow("%s", how) << QString::fromLatin1(how);
}

void TestAnswerWebView::pictureGoesAway()
{
    QFETCH(QString, how);
    Viewer v;
    QVERIFY(v.start());
    const QString answer = QStringLiteral("画好了");
    v.view.setAnswer(answer, false, false, QString());
    v.view.setPicture(deadPicture);
    QVERIFY(v.showsPicture(deadPicture));

    if (how == QLatin1String("new answer"))
        v.view.setAnswer(QStringLiteral("下一个回答"), false, false, QString());
    else if (how == QLatin1String("same answer again"))
        v.view.setAnswer(answer, false, true, QStringLiteral("声明"));
    else if (how == QLatin1String("clear"))
        v.view.clearContent();
    else if (how == QLatin1String("empty address"))
        v.view.setPicture(QString());
    else
        v.view.setHtml(QStringLiteral("<p>现成</p>"));
    // The picture box is emptied, and no image is left anywhere in the page.
    QVERIFY(WebTest::waitForJs(v.page(), QStringLiteral("document.getElementById('picture').childNodes.length === 0")));
    QCOMPARE(runJs(v.page(), QStringLiteral("document.images.length")).toInt(), 0);

    // The same address may be shown again afterwards.
    v.view.setPicture(deadPicture);
    // The same address shows again: having shown it once does not block it.
    QVERIFY(v.showsPicture(deadPicture));
}

void TestAnswerWebView::pictureRefusesOtherAddresses_data()
{
    QTest::addColumn<QString>("address");
    // Script addresses, data addresses that are not plain base64 pictures or that carry text after
    // them, local files, the page's own resources and relative paths.
    QTest::addRow("javascript") << QStringLiteral("javascript:bridge.onSendMessage()");
    QTest::addRow("javascript, mixed case") << QStringLiteral("JaVaScRiPt:bridge.onSendMessage()");
    QTest::addRow("data, not base64") << QStringLiteral("data:image/png,<svg onload=alert(1)>");
    QTest::addRow("data, svg") << QStringLiteral("data:image/svg+xml;base64,PHN2ZyBvbmxvYWQ9YWxlcnQoMSk+");
    QTest::addRow("data, html") << QStringLiteral("data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==");
    QTest::addRow("data, something after") << QStringLiteral("data:image/png;base64,iVBORw0KGgo=\"><b>");
    QTest::addRow("file") << QStringLiteral("file:///etc/passwd");
    QTest::addRow("qrc") << QStringLiteral("qrc:/answer_viewer.html");
    QTest::addRow("relative") << QStringLiteral("images/1.png");
}

void TestAnswerWebView::pictureRefusesOtherAddresses()
{
    QFETCH(QString, address);
    Viewer v;
    QVERIFY(v.start());
    v.view.setAnswer(QStringLiteral("回答"), false, false, QString());
    v.view.setPicture(deadPicture);
    QVERIFY(v.showsPicture(deadPicture));
    // Nothing is on its way now: had the address been taken, it would reach the page before the
    // next round trip.
    v.view.setPicture(address);
    QVERIFY(runJs(v.page(), QStringLiteral("true")).toBool());
    // Still the dead picture from before.
    QCOMPARE(v.picture(), Viewer::pictureOf(deadPicture));

    // The page refuses it by itself as well.
    runJs(v.page(),
          QStringLiteral("setPicture(%1)").arg(WebTest::jsString(QString::fromLatin1(address.toUtf8().toBase64()))));
    QCOMPARE(v.picture(), QString());
}

void TestAnswerWebView::pictureAddressCannotBreakOut_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shown");
    // Each address tries to leave the src attribute or the script it passes through. shown is the
    // src the page must report, with the breaking characters percent-encoded.
    QTest::addRow("double quote and tag")
        << QStringLiteral("http://127.0.0.1:9/a.png\"><img src=x onerror=\"window.hit=1\">")
        << QStringLiteral("http://127.0.0.1:9/a.png%22%3E%3Cimg%20src=x%20onerror=%22window.hit=1%22%3E");
    QTest::addRow("single quote and script")
        << QStringLiteral("http://127.0.0.1:9/a.png');window.hit=1;//'</script><script>window.hit=1</script>")
        << QStringLiteral(
               "http://127.0.0.1:9/a.png');window.hit=1;//'%3C/script%3E%3Cscript%3Ewindow.hit=1%3C/script%3E");
    QTest::addRow("line breaks and backslash")
        << QStringLiteral("http://127.0.0.1:9/a.png?x=\\');\u2028window.hit=1\n")
        << QStringLiteral("http://127.0.0.1:9/a.png?x=%5C%27);%E2%80%A8window.hit=1%0A");
}

void TestAnswerWebView::pictureAddressCannotBreakOut()
{
    QFETCH(QString, address);
    QFETCH(QString, shown);
    Viewer v;
    QVERIFY(v.start());
    v.view.setAnswer(QStringLiteral("回答"), false, false, QString());
    // Counts the page's scripts before the picture, to check that none is added.
    const int pageScripts = runJs(v.page(), QStringLiteral("document.scripts.length")).toInt();
    v.view.setPicture(address);
    // On failure the message holds what the picture element did show.
    QVERIFY2(v.showsPicture(shown), qPrintable(v.picture()));
    QVERIFY(WebTest::waitForJs(v.page(), QStringLiteral("document.querySelector('#picture img').complete")));
    // One image, no new script, and window.hit never set.
    QCOMPARE(runJs(v.page(), QStringLiteral("[document.images.length, document.scripts.length,"
                                            " typeof window.hit].join()"))
                 .toString(),
             QStringLiteral("1,%1,undefined").arg(pageScripts));
}

void TestAnswerWebView::longAnswerShowsItsStartAndANote_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("streamed");

    QString paragraphs;
    // About five million characters of numbered paragraphs, and the same length inside one code
    // block after a short preface.
    for (int i = 0; paragraphs.size() < 5'000'000; ++i)
        paragraphs += QStringLiteral("第 %1 段，长回答 long answer text %1。\n\n").arg(i);
    QString code = QStringLiteral("前言\n\n```text\n");
    for (int i = 0; code.size() < 5'000'000; ++i)
        code += QStringLiteral("line %1 of a very long code block\n").arg(i);
    code += QStringLiteral("```\n");
    // Each text is given whole and streamed.
    QTest::addRow("paragraphs, whole") << paragraphs << false;
    QTest::addRow("paragraphs, streamed") << paragraphs << true;
    QTest::addRow("one code block, whole") << code << false;
    QTest::addRow("one code block, streamed") << code << true;
}

void TestAnswerWebView::longAnswerShowsItsStartAndANote()
{
    QFETCH(QString, answer);
    QFETCH(bool, streamed);
    Viewer v;
    QVERIFY(v.start());
    if (streamed) {
        // Pieces of 100,000 characters, with a round trip after every fifth piece, starting with
        // the first.
        for (qsizetype at = 0; at < answer.size(); at += 100'000) {
            v.view.appendMarkdown(answer.mid(at, 100'000));
            if (at % 500'000 == 0)
                runJs(v.page(), QStringLiteral("true"));
        }
    } else {
        v.view.setAnswer(answer, false, false, QString());
    }
    // The full answer is kept even though the page shows only its start.
    QCOMPARE(v.view.markdown(), answer);
    // The note carries the answer's full length in characters.
    const QString note = QStringLiteral("回答过长（共 %1 字）").arg(answer.size());
    QVERIFY(WebTest::waitForJs(
        v.page(), QStringLiteral("document.getElementById('content').textContent.includes('%1')").arg(note), 30000));

    // The start of the answer, cut between blocks, and the note after it, outside any code block.
    const QVariantList shown =
        runJs(v.page(),
              QStringLiteral("(function () { const c = document.getElementById('content');"
                             " const pre = c.querySelector('pre');"
                             " return [c.textContent.length, c.textContent.includes('第 0 段') ||"
                             " c.textContent.includes('line 0 of'), !!pre && pre.textContent.includes('回答过长'),"
                             " c.lastElementChild.textContent.trim().endsWith('完整内容见「原始答案」。')]; })()"))
            .toList();
    QCOMPARE(shown.size(), 4);
    // The shown text lies between half of kMaxShownLength and that length plus 2000 characters.
    QVERIFY2(shown.at(0).toInt() < AnswerWebView::kMaxShownLength + 2000, qPrintable(shown.at(0).toString()));
    QVERIFY(shown.at(0).toInt() > AnswerWebView::kMaxShownLength / 2);
    QVERIFY(shown.at(1).toBool());
    // The note is not inside a code block, even when the cut fell inside one.
    QVERIFY(!shown.at(2).toBool());
    // shownMarkdown gives the text the page was sent, note included.
    const QString cut = AnswerWebView::shownMarkdown(answer);
    QVERIFY(cut.contains(note));
    // What the page got before the note: a start of the answer ending with a line, plus the fence
    // closed for the page when the cut fell inside a code block.
    QString start = cut.left(cut.indexOf(QStringLiteral("\n---\n")));
    // A start that is no prefix of the answer but ends with a fence line had the closing fence
    // added; dropping those four characters must leave a prefix.
    if (!answer.startsWith(start) && start.endsWith(QStringLiteral("```\n")))
        start.chop(4);
    QVERIFY(answer.startsWith(start));
    QVERIFY(start.endsWith(u'\n'));
}

QM_TEST_MAIN(TestAnswerWebView)
#include "tst_answerwebview.moc"
