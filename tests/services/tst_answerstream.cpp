#include "services/EventStreamParser.h"
#include "tests/services/ClientFixture.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QJsonDocument>

using StandIn::ScriptedReply;

namespace {

// Invalid JSON or a top-level array gives an empty object, because QJsonDocument::object() returns
// one for anything that is not an object.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// Expected message for transport failures: the HTTP error statuses, the reset connection and a
// non-2xx plain chat reply.
const QString kNetworkFailed = QStringLiteral("网络连接失败，请确认连接参数是否正确");
// Expected message for the rows that end with errorCode "Timeout".
const QString kStreamTimeout = QStringLiteral("模型响应超时，请重试或切换模型。");

} // namespace

class TestAnswerStream : public QObject
{
    Q_OBJECT

private:
    // One logger for the whole run; each ClientFixture connects to it anew and collects only lines
    // emitted while that fixture lives.
    Logger *m_logger = nullptr;

private slots:
    void initTestCase() { m_logger = new Logger(this); }

    // Every scenario the stand-in plays, by model name, through real HTTP.
    void scenarios_data()
    {
        // The fixed script holds the answer and reasoning text that every fully successful
        // scenario must reproduce exactly.
        const StandIn::AnswerScript s = StandIn::StreamScenarios::fixedScript();
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("think");
        QTest::addColumn<QString>("errorCode");
        QTest::addColumn<QString>("points");
        QTest::addColumn<QStringList>("revoked");

        // Each row gives the model name, then success, message, think, errorCode, points and
        // revocations. A points value of "0.5" marks rows whose final event carries usage, which
        // scenarios() also checks as 12, 34 and 46 tokens.
        QTest::addRow("normal") << "normal" << true << s.answer << s.think << ""
                                << "0.5" << QStringList();
        QTest::addRow("data without blank") << "data-noblank" << true << s.answer << s.think << ""
                                            << "0.5" << QStringList();
        QTest::addRow("crlf lines") << "crlf" << true << s.answer << s.think << ""
                                    << "0.5" << QStringList();
        QTest::addRow("comments and event lines") << "comments" << true << s.answer << s.think << ""
                                                  << "0.5" << QStringList();
        QTest::addRow("bare final line") << "bare-final" << true << s.answer << s.think << ""
                                         << "0.5" << QStringList();
        QTest::addRow("first final wins") << "two-finals" << true << s.answer << s.think << ""
                                          << "0.5" << QStringList();
        QTest::addRow("line split across writes") << "split-line" << true << s.answer << s.think << ""
                                                  << "0.5" << QStringList();
        QTest::addRow("character split across writes") << "split-utf8" << true << s.answer << s.think << ""
                                                       << "0.5" << QStringList();
        QTest::addRow("no final line break") << "no-final-newline" << true << s.answer << s.think << ""
                                             << "0.5" << QStringList();
        // The answer still matches here while think is expected empty, so only the answer survives
        // this scenario.
        QTest::addRow("capital prefix ignored") << "caps-prefix" << true << s.answer << ""
                                                << ""
                                                << "0.5" << QStringList();
        // A stream with no events still succeeds, with every text and points empty.
        QTest::addRow("no events") << "empty" << true << ""
                                   << ""
                                   << ""
                                   << "" << QStringList();
        // The message holds only what was streamed before the revocation, and the reason reaches
        // the revocation callback exactly once.
        QTest::addRow("revocation") << "revoke" << true << "这段"
                                    << ""
                                    << ""
                                    << "0.5" << QStringList{QStringLiteral("内容涉及敏感信息")};
        // Server-named failures keep the server's message and code. The HTTP and reset rows below
        // replace the message with kNetworkFailed and leave errorCode empty.
        QTest::addRow("rate limited") << "fail-RateLimited" << false << "请求过于频繁，请稍后再试"
                                      << ""
                                      << "RateLimited"
                                      << "" << QStringList();
        QTest::addRow("server error code") << "fail-ServerError" << false << "服务暂时不可用"
                                           << ""
                                           << "ServerError"
                                           << "" << QStringList();
        QTest::addRow("http 429") << "http-429" << false << kNetworkFailed << ""
                                  << ""
                                  << "" << QStringList();
        QTest::addRow("http 500") << "http-500" << false << kNetworkFailed << ""
                                  << ""
                                  << "" << QStringList();
        QTest::addRow("reset mid-stream") << "reset" << false << kNetworkFailed << ""
                                          << ""
                                          << "" << QStringList();
        // Both timeout rows expect errorCode "Timeout" and must still finish within the 1500 ms
        // checked in scenarios().
        QTest::addRow("never answers") << "silent" << false << kStreamTimeout << ""
                                       << "Timeout"
                                       << "" << QStringList();
        QTest::addRow("stall after headers") << "stall-after-headers" << false << kStreamTimeout << ""
                                             << "Timeout"
                                             << "" << QStringList();
    }

    void scenarios()
    {
        QFETCH(QString, model);
        QFETCH(bool, success);
        QFETCH(QString, message);
        QFETCH(QString, think);
        QFETCH(QString, errorCode);
        QFETCH(QString, points);
        QFETCH(QStringList, revoked);

        ClientFixture f(m_logger);
        // Shortened timeouts let the silent and stalled scenarios end fast enough for the
        // elapsed-time check below.
        f.client->setTimeoutsForTesting(300, 300, 300, 2000);
        f.client->setExtraHeader(QStringLiteral("Y-Model"), model);
        QElapsedTimer clock;
        clock.start();
        const StreamOutcome out = runStream(*f.client);
        QVERIFY(out.finished);
        // Every row, timeouts included, must end well before runStream's 5000 ms default would
        // give up.
        QVERIFY(clock.elapsed() < 1500);
        QCOMPARE(out.result.success, success);
        QCOMPARE(out.result.message, message);
        QCOMPARE(out.result.think, think);
        QCOMPARE(out.result.errorCode, errorCode);
        QCOMPARE(out.result.usage.points, points);
        QCOMPARE(out.revoked, revoked);
        if (success) {
            // The pieces handed over add up to what was accumulated, reasoning always first.
            QCOMPARE(out.thinks.join(QString()), think);
            // Only rows whose final event carried usage report token counts.
            if (points == QLatin1String("0.5")) {
                QCOMPARE(out.result.usage.promptTokens, 12);
                QCOMPARE(out.result.usage.completionTokens, 34);
                QCOMPARE(out.result.usage.totalTokens, 46);
            }
            // The completion log reports the length of the joined content pieces and of the
            // expected think, both counted in UTF-16 units. A streamed total that differs from
            // what was logged fails here.
            QVERIFY(f.logged(QStringLiteral("[API] 流式聊天完成, 累积 %1 字符, 思考 %2 字符")
                                 .arg(out.contents.join(QString()).size())
                                 .arg(think.size())));
        } else if (!errorCode.isEmpty() || message == kNetworkFailed) {
            // Every failing row reaches this branch. Only the two server-named codes are excused
            // from the failure log line, so timeouts and network failures must log it.
            QVERIFY(errorCode == QLatin1String("RateLimited") || errorCode == QLatin1String("ServerError") ||
                    f.logged(QStringLiteral("[API] 流式聊天失败: ")));
        }
        // Every row, failing or not, must have logged the start of a streamed POST.
        QVERIFY(f.logged(QStringLiteral("[API] 流式 POST ")));
    }

    // Exact event lines sent by the stand-in, each as its own network write.
    void lineRules_data()
    {
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("think");
        QTest::addColumn<QStringList>("revoked");

        // One event carrying both kinds gives two entries, reasoning first.
        QTest::addRow("reasoning before content in one event")
            << QList<QByteArray>{"data: {\"Data\":{\"Content\":\"答\",\"ReasonContent\":\"想\"}}\n"}
            << QStringList{"t", "c"} << true << "答"
            << "想" << QStringList();
        // An empty Content and a non-string ReasonContent each produce no delta call.
        QTest::addRow("empty pieces give no call")
            << QList<QByteArray>{"data: {\"Data\":{\"Content\":\"\",\"ReasonContent\":5}}\n"} << QStringList() << true
            << ""
            << "" << QStringList();
        // A Revoke event with a non-string Reason yields a fixed default reason, and its own
        // Content is never streamed. Streaming resumes with the next event.
        QTest::addRow("revoke without reason text")
            << QList<QByteArray>{"data: {\"Data\":{\"Revoke\":true,\"Reason\":1,\"Content\":\"x\"}}\n",
                                 "data: {\"Data\":{\"Content\":\"续\"}}\n"}
            << QStringList{"c"} << true << "续"
            << "" << QStringList{QStringLiteral("内容不当，不能处理")};
        // Revoke given as the string "true" is no revocation, so its content streams normally.
        QTest::addRow("revoke must be true")
            << QList<QByteArray>{"data: {\"Data\":{\"Revoke\":\"true\",\"Content\":\"x\"}}\n"} << QStringList{"c"}
            << true << "x"
            << "" << QStringList();
        // After the first final event, later data lines are neither streamed nor folded into the
        // message.
        QTest::addRow("data after final ignored")
            << QList<QByteArray>{"data: {\"Data\":{\"Content\":\"a\"}}\n", "data: {\"state\":0,\"data\":{}}\n",
                                 "data: {\"Data\":{\"Content\":\"b\"}}\n"}
            << QStringList{"c"} << true << "a"
            << "" << QStringList();
        // An empty final Message falls back to the content streamed so far.
        QTest::addRow("empty message takes streamed text")
            << QList<QByteArray>{"data:{\"Data\":{\"Content\":\"流\"}}\n",
                                 "data:{\"state\":0,\"data\":{\"Message\":\"\"}}\n"}
            << QStringList{"c"} << true << "流"
            << "" << QStringList();
        // A non-empty final Message and Think replace the streamed text.
        QTest::addRow("final message wins over streamed text")
            << QList<QByteArray>{"data: {\"Data\":{\"Content\":\"流\"}}\n",
                                 "data: {\"state\":0,\"data\":{\"Message\":\"整\",\"Think\":\"思\"}}\n"}
            << QStringList{"c"} << true << "整"
            << "思" << QStringList();
        // A state given as a string counts as failure, with the final Message as the result's
        // message.
        QTest::addRow("string state fails")
            << QList<QByteArray>{"data: {\"Data\":{\"Content\":\"流\"}}\n",
                                 "data: {\"state\":\"0\",\"data\":{\"Message\":\"m\"}}\n"}
            << QStringList{"c"} << false << "m"
            << "" << QStringList();
        // Null data on a final event fails with the generic failure message, the same one
        // parseChatResult gives for missing data.
        QTest::addRow("null data fails") << QList<QByteArray>{"data: {\"state\":0,\"data\":null}\n"} << QStringList()
                                         << false << "请求失败"
                                         << "" << QStringList();
        // [DONE], non-JSON text, a JSON array and an unprefixed broken line are all skipped, and
        // later data still streams.
        QTest::addRow("done and junk ignored") << QList<QByteArray>{"data: [DONE]\n",
                                                                    "data: not json\n",
                                                                    "data: [1]\n",
                                                                    "{broken\n",
                                                                    "data: {\"Data\":{\"Content\":\"ok\"}}\n",
                                                                    "data: [DONE]\n"}
                                               << QStringList{"c"} << true << "ok"
                                               << "" << QStringList();
        // Each data line is parsed on its own, so an object split over two lines yields nothing.
        QTest::addRow("object over two data lines ignored")
            << QList<QByteArray>{"data: {\"Data\":\n", "data: {\"Content\":\"x\"}}\n"} << QStringList() << true << ""
            << "" << QStringList();
        // An object with neither state nor data is not taken as the final event.
        QTest::addRow("final without state or data ignored")
            << QList<QByteArray>{"data: {\"message\":\"m\"}\n", "data: {\"Data\":{\"Content\":\"c\"}}\n"}
            << QStringList{"c"} << true << "c"
            << "" << QStringList();
        // A line without the data: prefix is still read as a final event, but its Data content is
        // not streamed; string data becomes the message.
        QTest::addRow("bare line yields no pieces")
            << QList<QByteArray>{"{\"Data\":{\"Content\":\"x\"},\"state\":0,\"data\":\"bare\"}\n"} << QStringList()
            << true << "bare"
            << "" << QStringList();
        // Blanks around the prefix, around the JSON and before the line break are tolerated, and
        // the trailing empty line is ignored.
        QTest::addRow("white space around lines")
            << QList<QByteArray>{"  \t data:   {\"Data\":{\"Content\":\"w\"}}   \r\n\r\n"} << QStringList{"c"} << true
            << "w"
            << "" << QStringList();
        // Invalid UTF-8 decodes to U+FFFD, including a sequence truncated at the end of a line.
        QTest::addRow("invalid byte decoded as replacement")
            << QList<QByteArray>{"data: {\"Data\":{\"Content\":\"a\xff"
                                 "b\"}}\n",
                                 "{\"state\":0,\"data\":{\"Think\":\"t\xc3\"}}\n"}
            << QStringList{"c"} << true << QStringLiteral("a\uFFFDb") << QStringLiteral("t\uFFFD") << QStringList();
        // The last line is still parsed when the stream ends without a line break; state 1 fails
        // with the top-level message.
        QTest::addRow("last line without break")
            << QList<QByteArray>{"data: {\"Data\":{\"Content\":\"a\"}}\n", "data: {\"state\":1,\"message\":\"尾\"}"}
            << QStringList{"c"} << false << "尾"
            << "" << QStringList();
    }

    void lineRules()
    {
        QFETCH(QList<QByteArray>, writes);
        QFETCH(QStringList, order);
        QFETCH(bool, success);
        QFETCH(QString, message);
        QFETCH(QString, think);
        QFETCH(QStringList, revoked);
        ClientFixture f(m_logger);
        // The reply is queued before the request is made, so this request gets the scripted writes
        // instead of a named scenario.
        f.server.queueReply(QStringLiteral("AI/v2/StreamChat"), ScriptedReply::eventStream(writes, 5));
        const StreamOutcome out = runStream(*f.client);
        QVERIFY(out.finished);
        QCOMPARE(out.order, order);
        QCOMPARE(out.result.success, success);
        QCOMPARE(out.result.message, message);
        QCOMPARE(out.result.think, think);
        QCOMPARE(out.revoked, revoked);
    }

    // The parser alone: any cut of the byte stream gives the same pieces.
    void everySplitPointGivesTheSameText()
    {
        const QByteArray stream = "data: {\"Data\":{\"ReasonContent\":\"思考😀\"}}\r\n"
                                  "data: {\"Data\":{\"Content\":\"你好，世界\"}}\n"
                                  "data: {\"state\":0,\"data\":{\"Message\":\"\"}}";
        for (int cut = 0; cut <= stream.size(); ++cut) {
            QString content;
            QString think;
            EventStreamParser parser([&](const QString &c, const QString &t) { content += c, think += t; }, {});
            parser.feed(stream.left(cut));
            parser.feed(stream.mid(cut));
            // finish() must run before the checks, because the last line is still pending until
            // then.
            parser.finish();
            QCOMPARE(content, QStringLiteral("你好，世界"));
            QCOMPARE(think, QStringLiteral("思考😀"));
            QVERIFY(parser.hasFinal());
        }
        // One byte at a time.
        QString content;
        // Single-byte feeds are the extreme case, where every multi-byte character spans several
        // calls.
        EventStreamParser parser([&](const QString &c, const QString &) { content += c; }, {});
        for (char byte : stream)
            parser.feed(QByteArray(1, byte));
        parser.finish();
        QCOMPARE(content, QStringLiteral("你好，世界"));
    }

    // With small bounds: what fits is handed over, a character whole or not at all, the rest is
    // dropped, and wherever the stream is cut the outcome is the same.
    void boundsHoldAtEverySplitPoint_data()
    {
        // The test sets limits of 64 bytes per line and 5 characters each for answer and
        // reasoning. After the first overflow, everything later is dropped, even text of the other
        // kind.
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("think");
        QTest::addColumn<int>("overflow");
        using Overflow = EventStreamParser::Overflow;
        const QByteArray think = "data: {\"Data\":{\"ReasonContent\":\"想一想\"}}\n";
        const QByteArray hello = "data: {\"Data\":{\"Content\":\"你好\"}}\n";
        const QByteArray world = "data: {\"Data\":{\"Content\":\"世界😀\"}}\n";
        const QByteArray late = "data: {\"Data\":{\"Content\":\"后\"}}\n";
        // 你好 (2) and 想一想 (3) stay within 5 each, so nothing overflows.
        QTest::addRow("within every bound") << think + hello << "你好"
                                            << "想一想" << int(Overflow::None);
        // 你好 plus 世界 make 4 UTF-16 units, and 😀 needs 2 more, giving 6 over 5. The emoji is
        // dropped whole instead of as a lone surrogate, and 后 is dropped after the overflow.
        QTest::addRow("answer cut, a character kept whole") << think + hello + world + late << "你好世界"
                                                            << "想一想" << int(Overflow::Answer);
        // The prefix up to the opening quote is 27 bytes, and 60 x's push the line past 64 bytes.
        // 后 after it is also dropped.
        QTest::addRow("line over its bound")
            << hello + "data: {\"Data\":{\"Content\":\"" + QByteArray(60, 'x') + "\"}}\n" + late << "你好" << QString()
            << int(Overflow::Line);
        // The bound also trips for an oversized line that never ends, and is checked by finish().
        QTest::addRow("line over its bound, never ended")
            << hello + "data: {\"Data\":{\"Content\":\"" + QByteArray(60, 'x') << "你好" << QString()
            << int(Overflow::Line);
        // Two copies of 想一想 give 6 characters, cut to 5. The answer that follows is dropped
        // because the overflow came first.
        QTest::addRow("reasoning cut") << think + think + hello << QString() << "想一想想一" << int(Overflow::Think);
    }

    void boundsHoldAtEverySplitPoint()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QString, content);
        QFETCH(QString, think);
        QFETCH(int, overflow);
        EventStreamParser::Limits limits;
        limits.lineBytes = 64;
        limits.answerChars = 5;
        limits.thinkChars = 5;
        // The pieces handed over must equal answer() and think() at every cut, so nothing is kept
        // that was not handed out, and the overflow kind never depends on chunking.
        for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
            QString handedContent;
            QString handedThink;
            EventStreamParser parser([&](const QString &c, const QString &t) { handedContent += c, handedThink += t; },
                                     {}, limits);
            parser.feed(stream.left(cut));
            parser.feed(stream.mid(cut));
            parser.finish();
            QCOMPARE(handedContent, content);
            QCOMPARE(handedThink, think);
            QCOMPARE(parser.answer(), content);
            QCOMPARE(parser.think(), think);
            QCOMPARE(int(parser.overflow()), overflow);
        }
    }

    void longLineInManyPieces()
    {
        const QString text(200000, QChar(0x6587)); // 600 kB of UTF-8 on one line
        const QByteArray line =
            "data: " +
            QJsonDocument(QJsonObject{{QStringLiteral("Data"), QJsonObject{{QStringLiteral("Content"), text}}}})
                .toJson(QJsonDocument::Compact) +
            "\n";
        QString content;
        EventStreamParser parser([&](const QString &c, const QString &) { content += c; }, {});
        // Steps of 7 against three-byte characters land cuts at every offset within a character
        // along the line.
        for (qsizetype i = 0; i < line.size(); i += 7)
            parser.feed(line.mid(i, 7));
        parser.finish();
        QCOMPARE(content, text);
    }

    void parseChatResult_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("errorCode");
        QTest::addColumn<QString>("imageUrl");
        QTest::addRow("data object")
            << QByteArray(R"({"state":0,"data":{"Message":"m","Think":"t","OtherInfo":{"ImageUrl":"img/1.png"}}})")
            << true << "m"
            << ""
            << "img/1.png";
        // A missing state counts as success.
        QTest::addRow("no state") << QByteArray(R"({"data":{"Message":"m"}})") << true << "m"
                                  << ""
                                  << "";
        // A state of 0.5 also succeeds, and string data becomes the message.
        QTest::addRow("fraction state") << QByteArray(R"({"state":0.5,"data":"d"})") << true << "d"
                                        << ""
                                        << "";
        QTest::addRow("data string") << QByteArray(R"({"state":0,"data":"文本"})") << true << "文本"
                                     << ""
                                     << "";
        // Numeric data succeeds with an empty message.
        QTest::addRow("data number") << QByteArray(R"({"state":0,"data":5})") << true << ""
                                     << ""
                                     << "";
        // Missing data fails with the generic failure message.
        QTest::addRow("missing data") << QByteArray(R"({"state":0})") << false << "请求失败"
                                      << ""
                                      << "";
        // On failure, the top-level message wins over data.Message, and ErrorCode is read from
        // data.OtherInfo.
        QTest::addRow("state 2 message")
            << QByteArray(R"({"state":2,"message":"坏","data":{"Message":"x","OtherInfo":{"ErrorCode":"E1"}}})")
            << false << "坏"
            << "E1"
            << "";
        // With an empty top-level message, string data supplies the failure text.
        QTest::addRow("failure data text") << QByteArray(R"({"state":2,"message":"","data":"原因"})") << false << "原因"
                                           << ""
                                           << "";
        // A boolean state counts as failure, and with no top-level message data.Message is used.
        QTest::addRow("failure data message") << QByteArray(R"({"state":true,"data":{"Message":"x"}})") << false << "x"
                                              << ""
                                              << "";
    }

    void parseChatResult()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, success);
        QFETCH(QString, message);
        QFETCH(QString, errorCode);
        QFETCH(QString, imageUrl);
        const ChatResult result = ApiClient::parseChatResult(object(reply));
        QCOMPARE(result.success, success);
        QCOMPARE(result.message, message);
        QCOMPARE(result.errorCode, errorCode);
        QCOMPARE(result.imageUrl, imageUrl);
    }

    void parseUsage_data()
    {
        QTest::addColumn<QByteArray>("otherInfo");
        QTest::addColumn<int>("prompt");
        QTest::addColumn<QString>("points");
        // Token counts come only from strings holding an integer, so 12 as a number and "1.5" both
        // give 0. Points keep text as written and format numbers with six significant digits;
        // booleans give empty.
        QTest::addRow("empty") << QByteArray("{}") << 0 << "";
        QTest::addRow("number tokens ignored") << QByteArray(R"({"Prompt":12})") << 0 << "";
        QTest::addRow("text tokens") << QByteArray(R"({"Prompt":"12"})") << 12 << "";
        QTest::addRow("text not integer") << QByteArray(R"({"Prompt":"1.5"})") << 0 << "";
        QTest::addRow("points integer") << QByteArray(R"({"Points":12})") << 0 << "12";
        QTest::addRow("points fraction") << QByteArray(R"({"Points":0.5})") << 0 << "0.5";
        QTest::addRow("points large") << QByteArray(R"({"Points":1234567})") << 0 << "1.23457e+06";
        QTest::addRow("points text") << QByteArray(R"({"Points":"0.50"})") << 0 << "0.50";
        QTest::addRow("points bool") << QByteArray(R"({"Points":true})") << 0 << "";
    }

    void parseUsage()
    {
        QFETCH(QByteArray, otherInfo);
        QFETCH(int, prompt);
        QFETCH(QString, points);
        const ChatUsage usage = ApiClient::parseUsage(object(otherInfo));
        QCOMPARE(usage.promptTokens, prompt);
        QCOMPARE(usage.points, points);
    }

    void plainChatAndPaint()
    {
        ClientFixture f(m_logger);
        bool ok = false;
        // The chat and paint calls are made only after a successful login.
        f.client->login(QStringLiteral("demo"), QStringLiteral("demo123"),
                        [&](bool success, const LoginInfo &) { ok = success; });
        QVERIFY(TestSupport::waitUntil([&]() { return ok; }));
        // The answer must exceed 40 characters and carry reasoning.
        f.client->setExtraHeader(QStringLiteral("Y-Model"), QStringLiteral("lan-pro"));
        const ChatResult chat = runChat(*f.client, false);
        QVERIFY(chat.success);
        QVERIFY(chat.message.size() > 40);
        QVERIFY(!chat.think.isEmpty());
        QVERIFY(f.logged(QStringLiteral("[API] 非流式 POST ")));
        // The completion log must contain the points text exactly as parsed into the result.
        QVERIFY(f.logged(QStringLiteral("[API] 非流式聊天完成: success=true 积分=%1").arg(chat.usage.points)));

        const ChatResult painted = runChat(*f.client, true);
        QVERIFY(painted.success);
        QVERIFY(painted.imageUrl.startsWith(f.server.baseUrl() + QStringLiteral("images/")));
        QVERIFY(f.logged(QStringLiteral("[API] 绘画完成: success=true 图片=有")));
        QCOMPARE(f.server.requestsTo(QStringLiteral("AI/v2/Paint")).first().header("Y-AskForImage"),
                 QByteArray("true"));
    }

    void plainChatFailures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("errorCode");
        // A non-JSON body gives the parse-failure message. A JSON string holding an encoded object
        // is parsed again as the reply.
        QTest::addRow("not json") << QByteArray("<html>") << 200 << "响应解析失败"
                                  << "";
        QTest::addRow("encoded object") << QByteArray("\"{\\\"state\\\":0,\\\"data\\\":\\\"好\\\"}\"") << 200 << "好"
                                        << "";
        // A failing state without any message keeps the message empty and takes ErrorCode from
        // OtherInfo.
        QTest::addRow("failing state") << QByteArray(R"({"state":1,"data":{"OtherInfo":{"ErrorCode":"RateLimited"}}})")
                                       << 200 << ""
                                       << "RateLimited";
        // A 502 status gives kNetworkFailed, whatever the body says.
        QTest::addRow("http error") << QByteArray(R"({"state":1,"message":"x"})") << 502 << kNetworkFailed << "";
    }

    void plainChatFailures()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, errorCode);
        ClientFixture f(m_logger);
        f.server.queueReply(QStringLiteral("AI/v2/Chat"), ScriptedReply::raw(body, status));
        const ChatResult result = runChat(*f.client, false);
        QCOMPARE(result.message, message);
        QCOMPARE(result.errorCode, errorCode);
    }
};

QM_TEST_GUILESS_MAIN(TestAnswerStream)
#include "tst_answerstream.moc"
