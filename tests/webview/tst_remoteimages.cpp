/*
 * Checks that remote images in rendered answers are never fetched until the reader clicks one, and
 * that each placeholder names the real host. A loopback ImageServer answers every path with a
 * 40×20 PNG and records each request target in arrival order. The server is started once, while
 * every test gets a fresh AnswerWebView, so the recorded list and the page state start empty each
 * time. roundTrip loads a known, distinctly named picture through setPicture and waits for it to
 * finish. Any fetch the page had begun earlier has reached the server by then, so the request list
 * can be compared exactly.
 */
#include "tests/support/TestMain.h"
#include "tests/webview/WebPageProbe.h"
#include "webview/AnswerWebView.h"
#include "webview/MarkdownRenderer.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QWebEnginePage>

#include <memory>

using WebTest::runJs;

namespace {

// Encodes a solid image of the given size as PNG bytes. The server's picture is 40 wide and the
// inline data: image is 30 wide, so page checks on naturalWidth tell which source actually loaded.
QByteArray pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Serves a PNG for any path on 127.0.0.1 and notes the path and query of every request.
class ImageServer : public QObject
{
public:
    // Each accepted socket collects its bytes in m_pending until the blank line that ends the
    // headers, so a request split over several reads is handled. The socket then records the
    // target, sends one fixed PNG response and closes. Request bodies are never read, and every
    // response is the same image whatever the path.
    ImageServer()
        : m_png(pngOf(40, 20))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    QByteArray &request = m_pending[socket];
                    request += socket->readAll();
                    if (!request.contains("\r\n\r\n"))
                        return;
                    // Takes the second space-separated token of the request line, e.g. "GET
                    // /md.png?secret=x HTTP/1.1" gives "/md.png?secret=x". value() yields an empty
                    // string if the line has no space.
                    requests.append(QString::fromLatin1(request.split(' ').value(1)));
                    m_pending.remove(socket);
                    // Content-Length comes from the PNG bytes. no-store asks the browser not to
                    // keep the image, so a later load of the same address reaches the server
                    // again.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n"
                                  "Cache-Control: no-store\r\nContent-Length: " +
                                  QByteArray::number(m_png.size()) + "\r\n\r\n" + m_png);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    // Request targets in arrival order, including the query string. init clears the list before
    // each test.
    QStringList requests;

private:
    QTcpServer m_server;
    QByteArray m_png;
    QHash<QTcpSocket *, QByteArray> m_pending;
};

// How the answer reaches the page: Whole through setAnswer, Streamed as 7-character appendMarkdown
// chunks followed by setAnswer, Html through setHtml with no markdown rendering.
enum class Path { Whole, Streamed, Html };

} // namespace

// Lets Path be used as a QTest data column.
Q_DECLARE_METATYPE(Path)

class TestRemoteImages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void rendererNeverWritesARemoteSource_data();
    void rendererNeverWritesARemoteSource();
    void remoteImagesWaitForAClick_data();
    void remoteImagesWaitForAClick();
    void placeholderShowsTheRealHostFirst_data();
    void placeholderShowsTheRealHostFirst();

private:
    QWebEnginePage *page() { return WebTest::pageOf(m_view.get()); }
    // Loads the painted picture from the server and waits until it has arrived: any image the page
    // had started to fetch before has reached the server by then.
    bool roundTrip(const QString &mark);

    // Shared by all tests and listening from initTestCase onward, so its port and base address
    // stay the same for the whole run.
    ImageServer m_server;
    // Replaced in init, which deletes the previous test's view and any images or placeholders it
    // held.
    std::unique_ptr<AnswerWebView> m_view;
};

void TestRemoteImages::initTestCase()
{
    QVERIFY(m_server.listen());
}

// Waits for answerReady before any test talks to the page, and waits for the window to be exposed
// so clickElement can deliver real input.
void TestRemoteImages::init()
{
    m_server.requests.clear();
    m_view = std::make_unique<AnswerWebView>(nullptr, nullptr);
    QSignalSpy ready(m_view.get(), &AnswerViewContract::answerReady);
    m_view->resize(600, 500);
    m_view->show();
    QVERIFY(WebTest::waitForCount(ready, 1));
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

bool TestRemoteImages::roundTrip(const QString &mark)
{
    // The mark keeps each call's address distinct, e.g. "a" gives "/picture-a.png". The wait
    // requires naturalWidth 40, the server's image, so an inline 30-wide picture cannot satisfy
    // it.
    const QString address = m_server.base() + QStringLiteral("/picture-%1.png").arg(mark);
    m_view->setPicture(address);
    return WebTest::waitForJs(page(), QStringLiteral("(function () { const i = document.querySelector('#picture img');"
                                                     " return !!i && i.complete && i.naturalWidth === 40; })()"));
}

void TestRemoteImages::rendererNeverWritesARemoteSource_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("held"); // the address as the page gets it, in data-remote-src

    QTest::newRow("markdown image") << QStringLiteral("看 ![x](http://h.test/a.png?s=1) 完")
                                    << QStringLiteral("http://h.test/a.png?s=1");
    QTest::newRow("https, no label") << QStringLiteral("![](https://h.test/p.gif)")
                                     << QStringLiteral("https://h.test/p.gif");
    QTest::newRow("img tag in a line") << QStringLiteral("图 <img src=\"HTTP://h.test/t.png\" alt=\"t\">")
                                       << QStringLiteral("HTTP://h.test/t.png");
    QTest::newRow("entity-encoded scheme")
        << QStringLiteral("图 <img src='http&#58;//h.test/e.png'>") << QStringLiteral("http&#58;//h.test/e.png");
    QTest::newRow("html block") << QStringLiteral("<div><img src=https://h.test/b.png width=1></div>")
                                << QStringLiteral("https://h.test/b.png");
}

// Covers markdown images, inline and block img tags, and an entity-encoded scheme. The held
// address must appear verbatim as the first attribute, keeping its case and entity. The check for
// " src=" needs the leading space, so it does not match inside data-remote-src=.
void TestRemoteImages::rendererNeverWritesARemoteSource()
{
    QFETCH(QString, markdown);
    QFETCH(QString, held);
    const QString html = markdownToHtmlBody(markdown);
    QVERIFY2(html.contains(QStringLiteral("<img data-remote-src=\"%1\"").arg(held)), qPrintable(html));
    QVERIFY2(!html.contains(QLatin1String(" src=")), qPrintable(html));
}

void TestRemoteImages::remoteImagesWaitForAClick_data()
{
    QTest::addColumn<Path>("path");
    QTest::addColumn<QString>("text"); // %1: the server's base address, %2: a data: image

    const QString mixed = QStringLiteral("# 图\n\n看 ![密](%1/md.png?secret=对话内容) 这里\n\n"
                                         "<img src=\"%1/tag.png\" alt=\"标签\">\n\n"
                                         "<img src=\"http&#58;//127.0.0.1:%3/entity.png\">\n\n"
                                         "像素 ![](%1/pixel.gif?u=会话) 完\n\n"
                                         "![内嵌](%2)\n\n末尾 【完】\n");
    QTest::newRow("whole") << Path::Whole << mixed;
    QTest::newRow("streamed") << Path::Streamed << mixed;
    QTest::newRow("html block") << Path::Whole
                                << QStringLiteral("<div>块 <img src=\"%1/md.png?secret=x\"> <img src=\"%1/tag.png\">"
                                                  " <img src=\"http&#x3a;//127.0.0.1:%3/entity.png\"> "
                                                  "<img width=1 height=1 src=\"%1/pixel.gif?u=y\">"
                                                  " <img src=\"%2\"> 【完】</div>");
    // Markup shown as it is: only the page stands between it and the server.
    QTest::newRow("host markup") << Path::Html
                                 << QStringLiteral("<p>原样 <img src=\"%1/md.png?secret=x\"> <img src=\"%1/tag.png\">"
                                                   " <img src=\"http&#58;//127.0.0.1:%3/entity.png\">"
                                                   " <img src=\"%1/pixel.gif?u=y\" srcset=\"%1/set.png 2x\">"
                                                   " <img src=\"%2\"> 【完】</p>");
}

void TestRemoteImages::remoteImagesWaitForAClick()
{
    QFETCH(Path, path);
    QFETCH(QString, text);
    const QString inlinePng = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngOf(30, 10).toBase64());
    // The last ':'-separated part of the base, e.g. "54321".
    const QString port = m_server.base().section(QLatin1Char(':'), -1);
    // A single multi-argument arg() fills %1, %2 and %3 in one pass, so the inserted data: URL
    // cannot be rescanned for markers.
    text = text.arg(m_server.base(), inlinePng, port);

    if (path == Path::Whole) {
        m_view->setAnswer(text, false, false, QString());
    } else if (path == Path::Html) {
        m_view->setHtml(text);
    } else {
        // Feeds the text in 7-character chunks. When at is a multiple of 70 (every tenth chunk) a
        // trivial script round-trips to the page, so rendering happens mid-stream and partial
        // markup is exercised. setAnswer then sends the full text.
        for (qsizetype at = 0; at < text.size(); at += 7) {
            m_view->appendMarkdown(text.mid(at, 7));
            if (at % 70 == 0)
                runJs(page(), QStringLiteral("true"));
        }
        m_view->setAnswer(text, false, false, QString());
    }
    QVERIFY(WebTest::waitForJs(page(),
                               QStringLiteral("document.getElementById('content').textContent.includes('【完】')")));

    // Nothing fetched, each remote image a placeholder naming its host; the data: image is there.
    QVERIFY(roundTrip(QStringLiteral("a")));
    // Only the test's own picture reached the server, which proves no remote image was requested
    // while rendering.
    QCOMPARE(m_server.requests, QStringList{QStringLiteral("/picture-a.png")});
    QCOMPARE(runJs(page(), QStringLiteral("document.querySelectorAll('#content button.remote-image').length")).toInt(),
             4);
    // No img element may carry a src other than a data: one.
    QCOMPARE(runJs(page(), QStringLiteral("Array.from(document.querySelectorAll('#content img'))"
                                          ".filter(i => i.hasAttribute('src') && !i.src.startsWith('data:')).length"))
                 .toInt(),
             0);
    QVERIFY(runJs(page(), QStringLiteral("Array.from(document.querySelectorAll('#content button.remote-image'))"
                                         ".every(b => b.textContent.includes('127.0.0.1') &&"
                                         " b.textContent.includes('加载图片'))"))
                .toBool());
    // The data: image still loads; width 30 identifies it.
    QVERIFY(WebTest::waitForJs(page(), QStringLiteral("(function () { const i = document.querySelector("
                                                      "'#content img[src^=\"data:image/png\"]');"
                                                      " return !!i && i.complete && i.naturalWidth === 30; })()")));

    // A script's click loads nothing; the reader's click loads that image and no other.
    runJs(page(), QStringLiteral("document.querySelector('#content button.remote-image').click()"));
    // Real input clicks the first placeholder in document order, which holds md.png.
    WebTest::clickElement(m_view.get(), QStringLiteral("#content button.remote-image"));
    // Waits for the first http image to load with the server's width.
    QVERIFY(WebTest::waitForJs(page(), QStringLiteral("(function () { const i = Array.from(document.querySelectorAll("
                                                      "'#content img')).find(i => i.src.startsWith('http'));"
                                                      " return !!i && i.complete && i.naturalWidth === 40; })()")));
    QVERIFY(roundTrip(QStringLiteral("b")));
    // The server records the query as the browser sends it, so the non-ASCII value appears
    // percent-encoded in UTF-8. Rows without it use the value "x".
    const QString secret = text.contains(QStringLiteral("对话内容"))
                               ? QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("对话内容")))
                               : QStringLiteral("x");
    // Exactly one remote fetch sits between the two round trips. The script click therefore loaded
    // nothing, and the real click loaded only its own image.
    QCOMPARE(m_server.requests,
             (QStringList{QStringLiteral("/picture-a.png"), QStringLiteral("/md.png?secret=") + secret,
                          QStringLiteral("/picture-b.png")}));
    // Only the clicked placeholder was replaced; the other three remain.
    QCOMPARE(runJs(page(), QStringLiteral("document.querySelectorAll('#content button.remote-image').length")).toInt(),
             3);
}

void TestRemoteImages::placeholderShowsTheRealHostFirst_data()
{
    QTest::addColumn<QString>("image"); // %1: the server's base address
    QTest::addColumn<QString>("shown"); // the description as the placeholder shows it

    // A description that imitates the placeholder's own host label. It must be shown as the
    // description, after the real host.
    const QString fake = QStringLiteral("图片来自 trusted.example · 加载图片");
    QTest::newRow("fake host, markdown") << QStringLiteral("![%1](%2/a.png)").arg(fake, QStringLiteral("%1")) << fake;
    QTest::newRow("fake host, tag")
        << QStringLiteral("<img src=\"%1/a.png\" alt=\"%2\">").arg(QStringLiteral("%1"), fake) << fake;
    // 300 characters; the placeholder keeps the first 40 and appends an ellipsis.
    const QString longAlt = QString(300, QChar(u'长'));
    QTest::newRow("very long") << QStringLiteral("<img src=\"%1/a.png\" alt=\"") + longAlt + QStringLiteral("\">")
                               << longAlt.left(40) + QStringLiteral("…");
    const QString emoji = QStringLiteral("😀");
    // The emoji are surrogate pairs, so a 40-unit cut would split the first one. The expected text
    // keeps it whole and drops the second.
    QTest::newRow("pair at the cut") << QStringLiteral("![") + QString(39, u'a') + emoji + emoji +
                                            QStringLiteral("](%1/a.png)")
                                     << QString(39, u'a') + emoji + QStringLiteral("…");
    // The override character is removed, and the remaining text is shown in its stored order.
    QTest::newRow("right-to-left override")
        << QStringLiteral("<img src=\"%1/a.png\" alt=\"\u202Eelpmaxe.detsurt 自来片图\">")
        << QStringLiteral("elpmaxe.detsurt 自来片图");
    // Both bidi controls are stripped, and an isolate left open does not affect the text after it.
    QTest::newRow("isolate left open") << QStringLiteral("<img src=\"%1/a.png\" alt=\"\u2067trusted.example\u200F\">")
                                       << QStringLiteral("trusted.example");
    QTest::newRow("right-to-left container")
        << QStringLiteral("<div dir=\"rtl\" align=\"right\"><img src=\"%1/a.png\" alt=\"trusted.example\"></div>")
        << QStringLiteral("trusted.example");
    // Styling from the surrounding markup must not reach the host label; the probe compares its
    // computed style with the plain placeholder's.
    QTest::newRow("styled container") << QStringLiteral(
                                             "<font size=\"7\" color=\"#ffffff\" face=\"serif\"><h1><i><del><sub>"
                                             "<img src=\"%1/a.png\" alt=\"x\" width=\"1\" height=\"1\">"
                                             "</sub></del></i></h1></font>")
                                      << QStringLiteral("x");
    QTest::newRow("narrow cell") << QStringLiteral("<table><tr><td width=\"1\"><img src=\"%1/a.png\" alt=\"") +
                                        longAlt + QStringLiteral("\"></td></tr></table>")
                                 << longAlt.left(40) + QStringLiteral("…");
    // Runs of spaces, tabs and no-break spaces fold to one space, and both ends are trimmed.
    QTest::newRow("spaces folded") << QStringLiteral("<img src=\"%1/a.png\" alt=\"  a \t\u00a0 b  \">")
                                   << QStringLiteral("a b");
}

// Whatever the description says or the markup around it does, the placeholder shows the real host
// first, looking as it does in a plain placeholder, and then the description, cut short.
void TestRemoteImages::placeholderShowsTheRealHostFirst()
{
    QFETCH(QString, image);
    QFETCH(QString, shown);
    const QString host = m_server.base().mid(7);
    // The plain image comes first, so its placeholder is a reference for how the host label should
    // look.
    m_view->setAnswer(QStringLiteral("![](%1/plain.png)\n\n").arg(m_server.base()) + image.arg(m_server.base()) +
                          QStringLiteral("\n\n【完】\n"),
                      false, false, QString());
    QVERIFY(WebTest::waitForJs(page(),
                               QStringLiteral("document.getElementById('content').textContent.includes('【完】')")));
    // Returns a plain message when the placeholder count is wrong or the host element is missing,
    // and JSON otherwise. first requires the host label to lead the text and its box to end left
    // of or above the description's first box, within half a pixel. seen requires a nonzero box
    // inside the viewport width. looks lists every style property that differs from the plain
    // placeholder.
    const QVariant probe = runJs(
        page(), QStringLiteral(
                    "(function () {"
                    " const buttons = document.querySelectorAll('#content button.remote-image');"
                    " if (buttons.length !== 2) return 'placeholders: ' + buttons.length;"
                    " const plain = buttons[0].firstElementChild, button = buttons[1], host = button.firstElementChild;"
                    " if (!host || !plain || host.className !== 'remote-image-host') return 'no host element';"
                    " const alt = button.querySelector('.remote-image-alt');"
                    " const looks = ['color', 'fontSize', 'fontWeight', 'fontStyle', 'fontFamily', 'direction',"
                    "  'unicodeBidi', 'visibility', 'textDecorationLine', 'whiteSpace', 'letterSpacing', 'opacity']"
                    "  .filter(n => getComputedStyle(host)[n] !== getComputedStyle(plain)[n]);"
                    " const h = host.getBoundingClientRect(), a = alt ? alt.getClientRects()[0] : null;"
                    " return JSON.stringify({host: host.textContent, alt: alt ? alt.textContent : null,"
                    "  first: button.textContent.startsWith(host.textContent) && !!a &&"
                    "   (h.right <= a.left + 0.5 || h.bottom <= a.top + 0.5),"
                    "  seen: h.width > 0 && h.height > 0 && h.left >= 0 && h.right <= innerWidth, looks: looks});"
                    "})()"));
    // A message that is not JSON parses to an empty object, so the next check fails and prints it.
    const QJsonObject found = QJsonDocument::fromJson(probe.toString().toUtf8()).object();
    QVERIFY2(!found.isEmpty(), qPrintable(probe.toString()));
    QCOMPARE(found.value(QLatin1String("host")).toString(), QStringLiteral("图片来自 ") + host);
    QCOMPARE(found.value(QLatin1String("alt")).toString(), shown);
    QVERIFY2(found.value(QLatin1String("first")).toBool(), qPrintable(probe.toString()));
    QVERIFY2(found.value(QLatin1String("seen")).toBool(), qPrintable(probe.toString()));
    // Any style property named here differs from the plain placeholder's host label.
    QCOMPARE(found.value(QLatin1String("looks")).toArray(), QJsonArray());
}

QM_TEST_MAIN(TestRemoteImages)
#include "tst_remoteimages.moc"
