/*
 * Tests WebChannelBridge, which turns host calls into JavaScript statements for a QWebEnginePage
 * and takes calls back from the page. Statements are queued until onEditorReady or onAnswerReady
 * marks the page ready. They then run in call order, except that only the latest setContent is
 * kept and it runs after the others, followed by any pending getContent. resetReady puts the
 * bridge back into queuing for a reloaded page. Each statement goes to the runner passed to the
 * constructor, so RecordingBridge captures statements instead of executing them.
 */
#include "tests/support/TestMain.h"
#include "webview/WebChannelBridge.h"

#include <QClipboard>
#include <QSignalSpy>
#include <QWebEnginePage>

namespace {

// A bridge on a page that is never loaded: the statements it would run are recorded instead.
struct RecordingBridge
{
    // Declared before bridge, so the page exists when the bridge attaches to it and is destroyed
    // after it, since members are destroyed in reverse order.
    QWebEnginePage page;
    QStringList statements;
    // The runner checks that the bridge targets this page and ignores the completion callback.
    WebChannelBridge bridge{nullptr, [this](QWebEnginePage *target, const QString &statement, std::function<void()>) {
                                QCOMPARE(target, &page);
                                statements.append(statement);
                            }};

    // Attaching a page is required for anything to be sent; without it the runner is never called,
    // as nothingIsSentWithoutAPage shows.
    RecordingBridge() { bridge.attachToPage(&page); }
};

QString base64Of(const QString &html)
{
    // Builds the expected setContent argument: the UTF-8 bytes in base64, whose alphabet needs no
    // escaping inside a single-quoted literal.
    return QString::fromLatin1(html.toUtf8().toBase64());
}

} // namespace

class TestWebChannelBridge : public QObject
{
    Q_OBJECT
private slots:
    void statementsWaitForTheReadyPageInOrder();
    void onlyTheLatestContentWaitsAndComesLast();
    void eitherReadyCallFlushesAndSignals();
    void argumentsAreEscapedForASingleQuotedLiteral_data();
    void argumentsAreEscapedForASingleQuotedLiteral();
    void contentIsBase64OfUtf8();
    void themeTokensAndWordWrapStatements();
    void contentRequestIsAnsweredOnce();
    void contentAskedBeforeReadyComesAfterTheContent();
    void callbackMayRequestAgainFromInside();
    void nothingIsSentWithoutAPage();
    void resetReadyQueuesUntilTheNewPageIsReady();
    void trackedStatementsRunOnlyWhileReady();
    void pageCallsReachTheHost();
    void onlyWebAddressesAreOpened_data();
    void onlyWebAddressesAreOpened();
};

void TestWebChannelBridge::statementsWaitForTheReadyPageInOrder()
{
    RecordingBridge r;
    r.bridge.callJs(QStringLiteral("clearContent"));
    r.bridge.runScript(QStringLiteral("first();"));
    r.bridge.toggleTheme(true);
    QVERIFY(r.statements.isEmpty());

    // The queue empties in the order of the calls; the boolean reaches the page as the string
    // 'true'.
    r.bridge.onEditorReady();
    QCOMPARE(r.statements, QStringList({QStringLiteral("clearContent();"), QStringLiteral("first();"),
                                        QStringLiteral("toggleTheme('true');")}));

    // Ready: straight through.
    r.bridge.runScript(QStringLiteral("later();"));
    QCOMPARE(r.statements.last(), QStringLiteral("later();"));
    QCOMPARE(r.statements.size(), 4);
}

void TestWebChannelBridge::onlyTheLatestContentWaitsAndComesLast()
{
    RecordingBridge r;
    r.bridge.callJs(QStringLiteral("clearContent"));
    r.bridge.setContent(QStringLiteral("<p>one</p>"));
    // The second setContent replaces the first in the queue. The content runs after toggleTheme
    // even though it was queued before it.
    r.bridge.setContent(QStringLiteral("<p>two</p>"));
    r.bridge.toggleTheme(false);
    r.bridge.onAnswerReady();
    QCOMPARE(r.statements, QStringList({QStringLiteral("clearContent();"), QStringLiteral("toggleTheme('false');"),
                                        QStringLiteral("setContent('%1');").arg(base64Of("<p>two</p>"))}));

    // A second ready call has nothing left to flush.
    r.bridge.onAnswerReady();
    QCOMPARE(r.statements.size(), 3);
}

void TestWebChannelBridge::eitherReadyCallFlushesAndSignals()
{
    RecordingBridge r;
    QSignalSpy editor(&r.bridge, &WebChannelBridge::editorReady);
    QSignalSpy answer(&r.bridge, &WebChannelBridge::answerReady);
    // onAnswerReady emits only answerReady, and onEditorReady emits only editorReady; either one
    // sets the ready state.
    r.bridge.onAnswerReady();
    QCOMPARE(answer.size(), 1);
    QCOMPARE(editor.size(), 0);
    r.bridge.onEditorReady();
    QCOMPARE(editor.size(), 1);
    QVERIFY(r.bridge.isReady());
}

void TestWebChannelBridge::argumentsAreEscapedForASingleQuotedLiteral_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("statement");
    // A null argument yields a call with no arguments, not an empty literal.
    QTest::addRow("empty") << QString() << QStringLiteral("f();");
    QTest::addRow("plain") << QStringLiteral("abc") << QStringLiteral("f('abc');");
    // Apostrophe, backslash and line feed are escaped; the double quote is left as is because the
    // literal is single-quoted.
    QTest::addRow("apostrophe, quote, backslash, line feed")
        << QStringLiteral("it's \"x\" \\ a\nb") << QStringLiteral("f('it\\'s \"x\" \\\\ a\\nb');");
    QTest::addRow("carriage return") << QStringLiteral("a\r\nb") << QStringLiteral("f('a\\r\\nb');");
    // Tabs stay raw, which a JavaScript string literal allows.
    QTest::addRow("tab passes") << QStringLiteral("a\tb") << QStringLiteral("f('a\tb');");
    // A backslash before an apostrophe must not end up escaping the escape.
    QTest::addRow("backslash then apostrophe") << QStringLiteral("\\'") << QStringLiteral("f('\\\\\\'');");
    // The apostrophe is escaped, so the whole text stays inside the literal and the statement
    // remains one call to f.
    QTest::addRow("closing the call") << QStringLiteral("');alert(1);//") << QStringLiteral("f('\\');alert(1);//');");
}

void TestWebChannelBridge::argumentsAreEscapedForASingleQuotedLiteral()
{
    QFETCH(QString, argument);
    QFETCH(QString, statement);
    RecordingBridge r;
    // Made ready first so the statement is recorded directly rather than queued.
    r.bridge.onEditorReady();
    r.bridge.callJs(QStringLiteral("f"), argument);
    QCOMPARE(r.statements, QStringList{statement});
}

void TestWebChannelBridge::contentIsBase64OfUtf8()
{
    RecordingBridge r;
    r.bridge.onAnswerReady();
    const QString html = QStringLiteral("<p>你好，世界 'x' \\ 😀</p>");
    r.bridge.setContent(html);
    QCOMPARE(r.statements.size(), 1);
    const QString statement = r.statements.first();
    QVERIFY(statement.startsWith(QLatin1String("setContent('")));
    QVERIFY(statement.endsWith(QLatin1String("');")));
    // 12 is the length of setContent(' and 15 adds the 3 characters of ');, which leaves only the
    // encoded text.
    const QByteArray encoded = statement.mid(12, statement.size() - 15).toLatin1();
    // No line breaks: a raw line feed cannot appear inside the single-quoted literal.
    QVERIFY(!encoded.contains('\n'));
    // Strict decoding fails on any non-base64 character. The round trip covers CJK text, quotes, a
    // backslash and a character outside the Basic Multilingual Plane.
    QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(encoded, QByteArray::AbortOnBase64DecodingErrors)), html);
}

void TestWebChannelBridge::themeTokensAndWordWrapStatements()
{
    RecordingBridge r;
    r.bridge.onEditorReady();
    // An empty token string sends nothing.
    r.bridge.applyThemeTokens(QString());
    QVERIFY(r.statements.isEmpty());
    // Double quotes inside the tokens pass through unescaped.
    r.bridge.applyThemeTokens(QStringLiteral("--accent:#2A79C9;--font-ui:\"Segoe UI\", sans-serif;"));
    // Word wrap is set on the element with id editor: pre-wrap when on, pre when off.
    r.bridge.setWordWrap(true);
    r.bridge.setWordWrap(false);
    r.bridge.toggleTheme(true);
    QCOMPARE(r.statements,
             QStringList({QStringLiteral("applyThemeTokens('--accent:#2A79C9;--font-ui:\"Segoe UI\", sans-serif;');"),
                          QStringLiteral("document.getElementById('editor').style.whiteSpace = 'pre-wrap';"),
                          QStringLiteral("document.getElementById('editor').style.whiteSpace = 'pre';"),
                          QStringLiteral("toggleTheme('true');")}));
}

void TestWebChannelBridge::contentRequestIsAnsweredOnce()
{
    RecordingBridge r;
    QStringList first;
    QStringList second;
    r.bridge.requestContent([&](const QString &c) { first.append(c); });
    // The second request replaces the first: only one getContent is sent, the second callback gets
    // the first answer, and the first callback is never called.
    r.bridge.requestContent([&](const QString &c) { second.append(c); });
    r.bridge.onEditorReady();
    QCOMPARE(r.statements, QStringList{QStringLiteral("getContent();")});

    r.bridge.receiveContent(QStringLiteral("<p>a</p>"));
    // The callback is cleared after one answer, so this second answer reaches no callback.
    r.bridge.receiveContent(QStringLiteral("<p>b</p>"));
    QVERIFY(first.isEmpty());
    QCOMPARE(second, QStringList{QStringLiteral("<p>a</p>")});
}

// Content set and then asked for before the page is ready: the page is asked only after it took
// the content, so the answer holds it.
void TestWebChannelBridge::contentAskedBeforeReadyComesAfterTheContent()
{
    RecordingBridge r;
    r.bridge.setContent(QStringLiteral("<p>问题</p>"));
    r.bridge.requestContent([](const QString &) {});
    r.bridge.callJs(QStringLiteral("clearContent"));
    r.bridge.onEditorReady();
    QCOMPARE(r.statements, QStringList({QStringLiteral("clearContent();"),
                                        QStringLiteral("setContent('%1');").arg(base64Of("<p>问题</p>")),
                                        QStringLiteral("getContent();")}));
}

void TestWebChannelBridge::callbackMayRequestAgainFromInside()
{
    RecordingBridge r;
    r.bridge.onEditorReady();
    QStringList answers;
    r.bridge.requestContent([&](const QString &c) {
        answers.append(QStringLiteral("outer:") + c);
        // The inner request is made while the outer callback runs. It survives the clearing of the
        // outer callback and takes the next answer, while the third answer finds no callback.
        r.bridge.requestContent([&](const QString &inner) { answers.append(QStringLiteral("inner:") + inner); });
    });
    r.bridge.receiveContent(QStringLiteral("1"));
    r.bridge.receiveContent(QStringLiteral("2"));
    r.bridge.receiveContent(QStringLiteral("3"));
    QCOMPARE(answers, QStringList({QStringLiteral("outer:1"), QStringLiteral("inner:2")}));
    // Two getContent statements, one for each request.
    QCOMPARE(r.statements.size(), 2);
}

void TestWebChannelBridge::nothingIsSentWithoutAPage()
{
    QStringList statements;
    WebChannelBridge bridge(nullptr,
                            [&](QWebEnginePage *, const QString &s, std::function<void()>) { statements.append(s); });
    bridge.callJs(QStringLiteral("clearContent"));
    bridge.setContent(QStringLiteral("<p>x</p>"));
    bridge.setWordWrap(true);
    bool called = false;
    bridge.requestContent([&](const QString &) { called = true; });
    // Ready is set, but with no page attached nothing reaches the runner, and runTracked returns
    // false.
    bridge.onEditorReady();
    QVERIFY(statements.isEmpty());
    QVERIFY(!bridge.runTracked(QStringLiteral("x();"), [] {}));
    // The stored callback still takes a later answer.
    bridge.receiveContent(QStringLiteral("late"));
    QVERIFY(called);
}

void TestWebChannelBridge::resetReadyQueuesUntilTheNewPageIsReady()
{
    RecordingBridge r;
    r.bridge.onAnswerReady();
    // After a reset, calls queue again under the same rules: only the latest content is kept, and
    // it runs last.
    r.bridge.resetReady();
    QVERIFY(!r.bridge.isReady());
    r.bridge.toggleTheme(true);
    r.bridge.setContent(QStringLiteral("<p>old</p>"));
    r.bridge.setContent(QStringLiteral("<p>new</p>"));
    QVERIFY(r.statements.isEmpty());
    r.bridge.onAnswerReady();
    QCOMPARE(r.statements, QStringList({QStringLiteral("toggleTheme('true');"),
                                        QStringLiteral("setContent('%1');").arg(base64Of("<p>new</p>"))}));

    // A content request the crashed page never answered is asked of the new page, once.
    QString answer;
    r.bridge.requestContent([&](const QString &c) { answer = c; });
    r.bridge.resetReady();
    r.statements.clear();
    r.bridge.onEditorReady();
    QCOMPARE(r.statements, QStringList{QStringLiteral("getContent();")});
    r.bridge.receiveContent(QStringLiteral("<p>again</p>"));
    QCOMPARE(answer, QStringLiteral("<p>again</p>"));
    // The request was answered, so a further ready call does not send getContent again.
    r.bridge.onEditorReady();
    QCOMPARE(r.statements.size(), 1);
}

void TestWebChannelBridge::trackedStatementsRunOnlyWhileReady()
{
    QStringList statements;
    std::function<void()> pendingDone;
    QWebEnginePage page;
    // This runner keeps the completion callback so the test decides when the statement finishes.
    WebChannelBridge bridge(nullptr, [&](QWebEnginePage *, const QString &s, std::function<void()> done) {
        statements.append(s);
        pendingDone = std::move(done);
    });
    bridge.attachToPage(&page);
    int finished = 0;
    // Before ready, runTracked neither runs nor queues the statement and returns false; the later
    // ready call sends nothing.
    QVERIFY(!bridge.runTracked(QStringLiteral("a();"), [&] { ++finished; }));
    QVERIFY(statements.isEmpty());
    bridge.onAnswerReady();
    QVERIFY(bridge.runTracked(QStringLiteral("a();"), [&] { ++finished; }));
    QCOMPARE(statements, QStringList{QStringLiteral("a();")});
    QVERIFY(pendingDone);
    // Calling the runner's callback is what runs the function given to runTracked.
    pendingDone();
    QCOMPARE(finished, 1);
}

void TestWebChannelBridge::pageCallsReachTheHost()
{
    RecordingBridge r;
    QSignalSpy send(&r.bridge, &WebChannelBridge::sendMessageRequested);
    QSignalSpy draft(&r.bridge, &WebChannelBridge::draftChanged);
    r.bridge.onSendMessage();
    r.bridge.onDraftChanged(QStringLiteral("<b>草稿</b>"));
    QCOMPARE(send.size(), 1);
    QCOMPARE(draft.size(), 1);
    QCOMPARE(draft.at(0).at(0).toString(), QStringLiteral("<b>草稿</b>"));

    // copyToClipboard writes the application clipboard and returns true. None of these page calls
    // sends a statement back.
    QVERIFY(r.bridge.copyToClipboard(QStringLiteral("int main() {}\n")));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("int main() {}\n"));
    QVERIFY(r.statements.isEmpty());
}

void TestWebChannelBridge::onlyWebAddressesAreOpened_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opened");
    QTest::addRow("https") << QStringLiteral("https://example.com/a?b=1") << true;
    QTest::addRow("http") << QStringLiteral("http://example.com/") << true;
    QTest::addRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
    QTest::addRow("file") << QStringLiteral("file:///etc/passwd") << false;
    QTest::addRow("data") << QStringLiteral("data:text/html,<p>x") << false;
    QTest::addRow("qrc") << QStringLiteral("qrc:/answer_viewer.html") << false;
    // A web scheme without a host is refused.
    QTest::addRow("no host") << QStringLiteral("http:") << false;
    QTest::addRow("relative") << QStringLiteral("/a/b") << false;
}

void TestWebChannelBridge::onlyWebAddressesAreOpened()
{
    QFETCH(QString, address);
    QFETCH(bool, opened);
    RecordingBridge r;
    QSignalSpy spy(&r.bridge, &WebChannelBridge::externalLinkRequested);
    // Only http and https addresses with a host emit externalLinkRequested, which carries the
    // address as a QUrl.
    r.bridge.openLink(address);
    QCOMPARE(spy.size(), opened ? 1 : 0);
    if (opened)
        QCOMPARE(spy.at(0).at(0).toUrl(), QUrl(address));
}

QM_TEST_MAIN(TestWebChannelBridge)
#include "tst_webchannelbridge.moc"
