// The fast reader of the chat data file against QJsonDocument's reader: whatever it takes, it reads
// as that reader does, and it leaves to that reader every file the two parsers read differently.
#include "chat/ChatDataFastRead.h"
#include "chat/ChatDataFile.h"
#include "chat/MChatUnit.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

namespace {

// Everything a read gives, as text that shows where two reads differ.
QString describe(const ChatDataRead &read)
{
    // Puts every field a read exposes on the first line and each topic as compact JSON on its own
    // line, so a failed QCOMPARE of two descriptions shows which field or which topic differs. The
    // two-argument arg call fills %2 with the reason and %3 with the current GUID in one pass.
    QString text = QStringLiteral("status %1, reason \"%2\", current \"%3\", older %4, records %5\n")
                       .arg(int(read.status))
                       .arg(read.reason, read.currentGuid)
                       .arg(read.olderLayoutTopics)
                       .arg(read.records);
    // Topics are shown through MChatUnit::toJson, so both readers are judged by what the built
    // units hold, in their order, not by the raw input.
    for (const MChatUnit *unit : read.units())
        text += QString::fromUtf8(QJsonDocument(unit->toJson()).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
    return text;
}

// Builds topics t0 to t(topics-1), with t7 as the current GUID. Topic t holds t % 5 records, so
// with 64 topics every fifth one (t0, t5 and so on) has an empty Records array and t63 has three.
QByteArray manyTopics(int topics)
{
    QByteArray json = R"({"CurrentChatUnitGUID": "t7", "MChatUnits": [)";
    for (int t = 0; t < topics; ++t) {
        // A comma goes before every topic except the first: t == 0 gives an empty prefix.
        json += QByteArray(t ? "," : "") + R"({"ChatGuid": "t)" + QByteArray::number(t) + R"(", "Records": [)";
        for (int r = 0; r < t % 5; ++r) {
            json += QByteArray(r ? "," : "") + R"({"GUID": "r)" + QByteArray::number(r) +
                    R"(", "Answer": "答案 \u00e9 😀 )" + QByteArray::number(t) + R"(", "Info": {"Total": ")" +
                    QByteArray::number(r) + R"("}, "Role": "助手"})";
        }
        json += "]}";
    }
    return json + "]}";
}

} // namespace

// The fast reader is held to readChatDataJson, the QJsonDocument reader. Rows it accepts must
// describe identically. Rows it declines must give the same result when they go through
// readChatDataFile.
class TestChatDataFastRead : public QObject
{
    Q_OBJECT
private slots:
    void readsAsQJsonDocument_data();
    void readsAsQJsonDocument();
    void leavesWhatTheParsersReadDifferently_data();
    void leavesWhatTheParsersReadDifferently();
    void readsAFileOfManyTopicsInOrder();

private:
    // Returns the written path, or an empty string when the file cannot be opened or fewer bytes
    // than given were written; callers treat an empty string as failure.
    QString writeFile(const QString &name, const QByteArray &json);

    // One temporary folder serves every test of the object. A reused name is truncated on write,
    // and QTemporaryDir removes the folder with its files when the object is destroyed.
    QTemporaryDir m_folder;
};

QString TestChatDataFastRead::writeFile(const QString &name, const QByteArray &json)
{
    const QString path = m_folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(json) != json.size())
        return QString();
    return path;
}

// Every row here must come back Loaded from the fast reader and describe the same as the
// QJsonDocument reader: both layouts, unknown keys, repeated keys, values of the wrong type,
// escapes and integer zeros.
void TestChatDataFastRead::readsAsQJsonDocument_data()
{
    QTest::addColumn<QByteArray>("json");

    QTest::addRow("current layout") << QByteArray(R"({"CurrentChatUnitGUID": "u1", "MChatUnits": [{
        "ChatGuid": "u1", "ChatTitle": "标题", "Role": "r", "IsViewer": true, "IsPinned": true,
        "ThinkCache": 30, "LimitCache": "1200", "ShowAsk": false, "DraftAsk": "草稿", "Unknown": {"x": [1, 2]},
        "Records": [{"GUID": "a", "Ask": "问", "Answer": "答", "Reason": "想", "Role": "助手",
                     "IsSelected": true, "IsImage": false, "IsModelAnswer": true, "ModelInfo": "m",
                     "AnswerEnd": "Stopped", "PostImageUrl": "p", "DownloadImageUrl": "d", "LocalImageFile": "k.png",
                     "AskContents": [{"PartType": "Text", "PartContent": "问"}, {"PartType": "Text", "PartContent": " "},
                                     {"PartType": "Image", "PartContent": "data:image/png;base64,AAAA"}],
                     "Info": {"Prompt": "12", "Completion": "30", "Points": "1.25"}}]}]})");
    // Record-level counts, a lowercase info object, and numbers at the edge of double and 64-bit
    // range, such as 2^53 + 1 and the smallest 64-bit integer, must convert exactly as the
    // reference reader converts them.
    QTest::addRow("older layout") << QByteArray(R"({"MChatUnits": [{
        "ChatGuid": "o", "Viewer": true, "InvokingGUID": "i", "Records": [],
        "RecordSelections": [{"GUID": "b", "Ask": "<p>第一行</p><p>第二行</p>",
                              "info": {"Prompt": 7, "Total": 9007199254740993, "Big": -9223372036854775808},
                              "Completion": 3, "PromptConsume": "4", "Total": 1},
                             {"GUID": "c", "AskContents": {"Items": [{"Type": "Text", "Content": "条目"},
                                                                     {"Type": "EmptyLine"}]}}]}]})");
    // Keys repeat at the root, in a topic, in a record, in its Info and in an ask part. Whichever
    // occurrence QJsonDocument keeps, the fast reader must keep the same one at every level.
    QTest::addRow("the last of a key wins") << QByteArray(R"({"MChatUnits": [], "CurrentChatUnitGUID": "x",
        "MChatUnits": [{"ChatTitle": "一", "Records": [{"GUID": "1"}], "ChatTitle": "二",
                        "Records": [{"GUID": "2", "GUID": "3", "Info": {"Total": "1", "Total": "2"}, "Info": {"A": "b"},
                                     "AskContents": [{"PartType": "Text", "PartContent": "x", "PartContent": "y"}]}]}],
        "CurrentChatUnitGUID": "y"})");
    // Topics that are not objects, Records given as a string, numbers and booleans where text is
    // expected, and Info values of every JSON type must each be taken or skipped exactly as the
    // reference reader does.
    QTest::addRow("values of other types") << QByteArray(R"({"CurrentChatUnitGUID": 5, "MChatUnits": [1, "x", null,
        {"Records": "none", "RecordSelections": [7, {"GUID": 1, "Ask": true, "IsImage": "true", "AskContents": 3,
          "Info": {"n": null, "b": true, "d": 1.5, "e": -2.5E+3, "a": [1], "o": {"k": "v"}, "s": ""},
          "Prompt": [1], "Completion": {"x": 1}}], "ThinkCache": 1.5, "LimitCache": 3000000000.0,
         "ShowRole": "yes", "AskWrapCache": null},
        {"Records": [{"AskContents": ["x", {"PartType": 1}, {}], "Info": []}, {"info": {"Total": "9"}, "Info": 1}]}]})");
    // Built from C escapes so the bytes are exact. JSON escapes, a surrogate pair, an escaped NUL
    // and an escaped letter inside a key sit beside characters of the same kind written as raw
    // UTF-8.
    QTest::addRow("escapes and characters beyond the basic plane") << QByteArray(
        "{\"MChatUnits\": [{\"ChatTitle\": \"\\ufeff\xEF\xBB\xBF\\u0000\\t\\\"\\\\\\/\\ud83d\\ude00"
        "\xF0\x9F\x98\x80\xEF\xBF\xBF\xC3\xA9\","
        " \"Records\": [{\"Answer\": \"\\u00e9\\u4e2d\\r\\n\\b\\f\", \"\\u0047UID\": \"escaped key\"}]}]}");
    QTest::addRow("no topics key") << QByteArray(R"( {"CurrentChatUnitGUID": "z"} )");
    // Negative zero written without a fraction counts as an integer, unlike the 0.0 row that the
    // fast reader must decline below.
    QTest::addRow("a zero that is an integer") << QByteArray(R"({"MChatUnits": [{"ThinkCache": -0,
        "Records": [{"Info": {"Total": 0, "Prompt": -0}}]}]})");
}

void TestChatDataFastRead::readsAsQJsonDocument()
{
    QFETCH(QByteArray, json);
    QThread *home = QThread::currentThread();
    // readChatDataFast takes its bytes by non-const reference, so it gets this copy and the
    // reference reader gets the untouched json.
    QByteArray bytes = json;
    const std::optional<ChatDataRead> fast = readChatDataFast(bytes, home);
    // An empty optional means the fast reader declined the row, which fails this test: these
    // inputs must never fall back.
    QVERIFY(fast);
    QCOMPARE(fast->status, ChatDataRead::Status::Loaded);
    QCOMPARE(describe(*fast), describe(readChatDataJson(json, home)));
}

// Every row must make readChatDataFast return nothing and leave its bytes as given.
void TestChatDataFastRead::leavesWhatTheParsersReadDifferently_data()
{
    QTest::addColumn<QByteArray>("json");

    // QJsonDocument reads these and simdjson does not, or reads them otherwise.
    QTest::addRow("byte order mark") << QByteArray("\xEF\xBB\xBF{\"MChatUnits\": []}");
    QTest::addRow("lone surrogate") << QByteArray(R"({"MChatUnits": [{"ChatTitle": "\ud800"}]})");
    QTest::addRow("control character") << QByteArray("{\"MChatUnits\": [{\"ChatTitle\": \"a\tb\"}]}");
    QTest::addRow("integer beyond 64 bits") << QByteArray(R"({"MChatUnits": [{"ThinkCache": 18446744073709551616}]})");
    QTest::addRow("unsigned 64-bit integer") << QByteArray(R"({"MChatUnits": [{"ThinkCache": 9223372036854775808}]})");
    QTest::addRow("zero with a fraction") << QByteArray(R"({"MChatUnits": [{"Records": [{"Info": {"T": 0.0}}]}]})");
    QTest::addRow("subnormal") << QByteArray(R"({"MChatUnits": [], "x": [2.5e-320]})");
    // QJsonDocument rejects these: the store keeps the file aside with that reader's reason.
    QTest::addRow("underflow") << QByteArray(R"({"MChatUnits": [], "x": {"y": 1e-400}})");
    QTest::addRow("overflow") << QByteArray(R"({"MChatUnits": [], "x": 1e400})");
    QTest::addRow("cut short") << QByteArray(R"({"MChatUnits": [{"ChatTitle": "a")");
    QTest::addRow("garbage after") << QByteArray(R"({"MChatUnits": []} x)");
    QTest::addRow("empty") << QByteArray();
    QTest::addRow("top level array") << QByteArray(R"([{"MChatUnits": []}])");
    QTest::addRow("topics not an array") << QByteArray(R"({"MChatUnits": {}})");
    // Eleven hundred levels of nested arrays below the root object.
    QTest::addRow("too deep") << QByteArray(R"({"MChatUnits": [], "x": )") + QByteArray(1100, '[') +
                                     QByteArray(1100, ']') + "}";
}

// After the decline, the same bytes written to disk and read through readChatDataFile must
// describe as readChatDataJson does, whether that yields topics or a rejection with its reason.
void TestChatDataFastRead::leavesWhatTheParsersReadDifferently()
{
    QFETCH(QByteArray, json);
    QByteArray bytes = json;
    QVERIFY(!readChatDataFast(bytes, QThread::currentThread()));
    QCOMPARE(bytes, json); // the other reader gets them whole

    const QString path = writeFile(QStringLiteral("left.json"), json);
    QVERIFY(!path.isEmpty());
    QCOMPARE(describe(readChatDataFile(path, QThread::currentThread())),
             describe(readChatDataJson(json, QThread::currentThread())));
}

// Through the file, whose buffer has room to parse in place, with topics built on several threads.
void TestChatDataFastRead::readsAFileOfManyTopicsInOrder()
{
    const QByteArray json = manyTopics(64);
    const QString path = writeFile(QStringLiteral("many.json"), json);
    QVERIFY(!path.isEmpty());

    // Never started: the thread object only serves as the owner that every built unit must end up
    // in, even though topics are built on several threads.
    QThread home;
    const ChatDataRead read = readChatDataFile(path, &home);
    QCOMPARE(read.units().size(), 64);
    for (const MChatUnit *unit : read.units())
        QCOMPARE(unit->thread(), &home);
    // Equal descriptions also prove that the topics come back in file order, starting with t0,
    // although they were built in parallel.
    QCOMPARE(describe(read), describe(readChatDataJson(json, &home)));
}

QM_TEST_MAIN(TestChatDataFastRead)
#include "tst_chatdatafastread.moc"
