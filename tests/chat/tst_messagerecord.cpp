/*
 * Tests MessageRecord's construction, setters and two JSON forms: the storage layout of toJson and
 * fromJson, and the export layout of toExportJson and fromExportJson. A recurring rule links Ask
 * and AskContents. Non-blank parts win and rebuild Ask as lines ending in CRLF; otherwise Ask is
 * read as HTML to fill the parts. Readers accept older keys and loose types, while writers emit
 * only the current layout. Each reader test confirms this by writing the record and reading it
 * again.
 */
#include "chat/MessageRecord.h"
#include "tests/support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <functional>

using Parts = QList<ContentPart>;
using Info = QMap<QString, QString>;

namespace {
// Q_ASSERT checks for an object only in debug builds; otherwise bad text yields an empty object.
QJsonObject parse(const char *json)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json));
    Q_ASSERT(document.isObject());
    return document.object();
}
} // namespace

class TestMessageRecord : public QObject
{
    Q_OBJECT
private slots:
    void constructors();
    void settersThatSignal_data();
    void settersThatSignal();
    void settersWithoutSignal();
    void askSetters();
    void cloneCopiesEverything();
    void storageRoundTrip();
    void storageReader_data();
    void storageReader();
    void exportWriter();
    void exportReader_data();
    void exportReader();
    void importedRecordStoresModelAnswer();
    void anUnfinishedAnswerIsMarkedAdditively();
};

void TestMessageRecord::constructors()
{
    const MessageRecord empty;
    QVERIFY(empty.GUID.isEmpty() && empty.Ask.isEmpty() && empty.AskContents.isEmpty() && empty.Info.isEmpty());
    QVERIFY(!empty.IsSelected && !empty.IsImage && !empty.IsModelAnswer);

    const Info info{{"Prompt", "3"}};
    // With parts given, the HTML argument is ignored. The blank Text part is dropped and Ask is
    // rebuilt from the rest, each line ending in CRLF. So one, the empty line and the image
    // placeholder give one\r\n\r\n<图片>\r\n.
    const MessageRecord fromParts("g", "<p>ignored</p>", "ans", "why", info,
                                  {{"Text", "one"}, {"Text", "  "}, {"EmptyLine", ""}, {"Image", "p.png"}});
    QCOMPARE(fromParts.GUID, QStringLiteral("g"));
    QCOMPARE(fromParts.Answer, QStringLiteral("ans"));
    QCOMPARE(fromParts.Reason, QStringLiteral("why"));
    QCOMPARE(fromParts.Info, info);
    QCOMPARE(fromParts.AskContents, (Parts{{"Text", "one"}, {"EmptyLine", ""}, {"Image", "p.png"}}));
    QCOMPARE(fromParts.Ask, QStringLiteral("one\r\n\r\n<图片>\r\n"));
    QVERIFY(!fromParts.IsModelAnswer);

    // With no parts, Ask keeps the HTML and the parts come from its text.
    const MessageRecord fromHtml("g", "<p>hello</p>", "", "", {}, {});
    QCOMPARE(fromHtml.Ask, QStringLiteral("<p>hello</p>"));
    QCOMPARE(fromHtml.AskContents, (Parts{{"Text", "hello"}}));
}

void TestMessageRecord::settersThatSignal_data()
{
    QTest::addColumn<QString>("property");
    QTest::addRow("guid") << "guid";
    QTest::addRow("ask") << "ask";
    QTest::addRow("answer") << "answer";
    QTest::addRow("reason") << "reason";
    QTest::addRow("isSelected") << "isSelected";
}

void TestMessageRecord::settersThatSignal()
{
    QFETCH(QString, property);
    MessageRecord record;
    using Setter = std::function<void()>;
    struct Case
    {
        void (MessageRecord::*signal)();
        Setter set;
    };
    // Each case pairs a property's change signal with a setter that assigns a non-default value.
    const QHash<QString, Case> cases{
        {"guid", {&MessageRecord::guidChanged, [&] { record.setGuid("x"); }}},
        {"ask", {&MessageRecord::askChanged, [&] { record.setAsk("x"); }}},
        {"answer", {&MessageRecord::answerChanged, [&] { record.setAnswer("x"); }}},
        {"reason", {&MessageRecord::reasonChanged, [&] { record.setReason("x"); }}},
        {"isSelected", {&MessageRecord::isSelectedChanged, [&] { record.setIsSelected(true); }}},
    };
    const Case c = cases.value(property);
    QSignalSpy spy(&record, c.signal);
    c.set();
    QCOMPARE(spy.count(), 1);
    c.set();
    QCOMPARE(spy.count(), 1); // same value again: no signal
}

void TestMessageRecord::settersWithoutSignal()
{
    MessageRecord record;
    // Only askChanged and guidChanged are watched; these setters must leave both silent.
    QSignalSpy ask(&record, &MessageRecord::askChanged);
    QSignalSpy guid(&record, &MessageRecord::guidChanged);
    record.setPostImageUrl("p");
    record.setDownloadImageUrl("d");
    record.setRole("r");
    record.setModelInfo("m");
    record.setIsImage(true);
    record.setInfo({{"Total", "9"}});
    QCOMPARE(record.postImageUrl(), QStringLiteral("p"));
    QCOMPARE(record.downloadImageUrl(), QStringLiteral("d"));
    QCOMPARE(record.role(), QStringLiteral("r"));
    QCOMPARE(record.modelInfo(), QStringLiteral("m"));
    QVERIFY(record.isImage());
    // totalConsume reads the Total entry of Info, and promptConsume gives "0" when Prompt is
    // missing.
    QCOMPARE(record.totalConsume(), QStringLiteral("9"));
    QCOMPARE(record.promptConsume(), QStringLiteral("0"));
    QCOMPARE(ask.count() + guid.count(), 0);
}

void TestMessageRecord::askSetters()
{
    MessageRecord record;
    QSignalSpy spy(&record, &MessageRecord::askChanged);
    // The first setAsk parses its HTML into the still empty parts list.
    record.setAsk("<p>first</p>");
    QCOMPARE(record.AskContents, (Parts{{"Text", "first"}}));
    record.setAsk("<p>second</p>"); // parts exist already: left alone
    QCOMPARE(record.AskContents, (Parts{{"Text", "first"}}));

    record.setAskContents({{"Text", " "}, {"Text", "b"}});
    record.setAskContents({{"Text", "b"}}); // no change test
    QCOMPARE(record.Ask, QStringLiteral("b\r\n"));
    // Each of the four calls, two setAsk and two setAskContents, emits askChanged once, giving 4.
    QCOMPARE(spy.count(), 4);
}

void TestMessageRecord::cloneCopiesEverything()
{
    MessageRecord record("g", "", "a", "r", {{"Points", "1.5"}}, {{"Image", "p.png"}});
    record.setRole("role");
    record.setIsImage(true);
    record.setIsSelected(true);
    record.IsModelAnswer = true;
    record.setModelInfo("svc model");
    record.setPostImageUrl("post");
    record.setDownloadImageUrl("down");
    record.setLocalImageFile("kept.png");
    record.setAnswerEnd(AnswerEnding::Stopped);
    QObject parent;
    // The copy is compared through toJson, so every field that toJson writes must match, the
    // stopped AnswerEnd included.
    const MessageRecord *copy = record.clone(&parent);
    QCOMPARE(copy->parent(), &parent);
    QCOMPARE(copy->toJson(), record.toJson());
}

void TestMessageRecord::storageRoundTrip()
{
    MessageRecord record("g", "", "answer", "reason", {{"Prompt", "1"}, {"Total", "3"}},
                         {{"Text", "q"}, {"TableRow", "a\tb"}});
    record.setIsSelected(true);
    record.IsModelAnswer = true;
    record.setRole("role");
    const QJsonObject json = record.toJson();
    // Exactly these 13 keys are written; AnswerEnd is absent because no ending was set.
    const QStringList keys{"GUID",    "Ask",  "Answer",     "Reason",    "PostImageUrl",  "DownloadImageUrl",
                           "IsImage", "Role", "IsSelected", "ModelInfo", "IsModelAnswer", "AskContents",
                           "Info"};
    const QStringList written = json.keys();
    QCOMPARE(QSet<QString>(written.begin(), written.end()), QSet<QString>(keys.begin(), keys.end()));
    QVERIFY(json.value("AskContents").isArray());
    QCOMPARE(json.value("Info").toObject().value("Total").toString(), QStringLiteral("3"));

    MessageRecord back;
    back.fromJson(json);
    QCOMPARE(back.toJson(), json);
    // The TableRow content becomes a line of its own: q\r\na\tb\r\n.
    QCOMPARE(back.Ask, QStringLiteral("q\r\na\tb\r\n"));
}

void TestMessageRecord::storageReader_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("ask");
    QTest::addColumn<Parts>("parts");
    QTest::addColumn<Info>("info");

    // Ask is rebuilt from the parts when the object has none.
    QTest::addRow("parts without Ask")
        << QByteArray(
               R"({"AskContents":[{"PartType":"Text","PartContent":"a"},{"PartType":"Text","PartContent":"b"}]})")
        << "a\r\nb\r\n"
        << Parts{{"Text", "a"}, {"Text", "b"}} << Info{};
    // The older Items layout uses Type and Content. A missing Type reads as an empty type and adds
    // an empty line to Ask. Top-level usage keys are gathered into Info as text.
    QTest::addRow("older layout with top-level usage")
        << QByteArray(R"({"AskContents":{"Items":[{"Type":"Text","Content":"old"},{"Content":"x"}]},
                          "Prompt":"5","Total":7})")
        << "old\r\n\r\n"
        << Parts{{"Text", "old"}, {"", "x"}} << Info{{"Prompt", "5"}, {"Total", "7"}};
    // Info replaces the lowercase info, and a top-level key fills in only what Info lacks: Prompt
    // stays 1 while Completion 2 is added.
    QTest::addRow("Info wins over info and the top level")
        << QByteArray(R"({"Ask":"q","Info":{"Prompt":"1"},"info":{"Total":"9"},"Prompt":"8","Completion":"2"})") << "q"
        << Parts{{"Text", "q"}} << Info{{"Prompt", "1"}, {"Completion", "2"}};
    // Without Info, the lowercase info is read; numbers and true become text, and the top-level
    // TotalConsume is added.
    QTest::addRow("usage values turned into text")
        << QByteArray(R"({"info":{"Prompt":12,"Points":1.5,"Flag":true},"TotalConsume":40})") << "" << Parts{}
        << Info{{"Prompt", "12"}, {"Points", "1.5"}, {"Flag", "true"}, {"TotalConsume", "40"}};
    // Whitespace-only parts count as none, so the parts are parsed from the Ask HTML.
    QTest::addRow("blank parts fall back to Ask")
        << QByteArray(R"({"AskContents":[{"PartType":"Text","PartContent":"  "}],"Ask":"<p>html</p>"})")
        << "<p>html</p>" << Parts{{"Text", "html"}} << Info{};
    // The older layout keeps the editor's HTML; written beside its parts, it is read back as it was.
    QTest::addRow("HTML with an unfinished tag")
        << QByteArray(R"({"Ask":"=><k"})") << "=><k" << Parts{{"Text", "=>"}} << Info{};
    QTest::addRow("HTML beside parts")
        << QByteArray(R"({"Ask":"=><k","AskContents":[{"PartType":"Text","PartContent":"=>"}]})") << "=><k"
        << Parts{{"Text", "=>"}} << Info{};
    // Nothing readable gives no parts, yet Ask keeps the text as stored.
    QTest::addRow("HTML with no text") << QByteArray(R"({"Ask":"<k"})") << "<k" << Parts{} << Info{};
    // Values of the wrong type are skipped, leaving each field empty or false.
    QTest::addRow("wrong types read as empty")
        << QByteArray(R"({"GUID":5,"Ask":7,"AskContents":"x","IsSelected":"true","Info":[1]})") << "" << Parts{}
        << Info{};
}

void TestMessageRecord::storageReader()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, ask);
    QFETCH(Parts, parts);
    QFETCH(Info, info);
    MessageRecord record;
    record.fromJson(parse(json.constData()));
    QCOMPARE(record.Ask, ask);
    QCOMPARE(record.AskContents, parts);
    QCOMPARE(record.Info, info);
    // No row sets a string GUID or a boolean IsSelected, so both stay at their defaults.
    QVERIFY(record.GUID.isEmpty());
    QVERIFY(!record.IsSelected);

    // Written again, only the current layout appears, and it reads back to the same record.
    const QJsonObject written = record.toJson();
    QVERIFY(written.value("AskContents").isArray());
    // The older keys info, Prompt and TotalConsume are never written back.
    QVERIFY(!written.contains("info") && !written.contains("Prompt") && !written.contains("TotalConsume"));
    MessageRecord again;
    again.fromJson(written);
    QCOMPARE(again.toJson(), written);
}

void TestMessageRecord::exportWriter()
{
    MessageRecord record("g", "", "ans", "", {{"Completion", "4"}, {"Other", "x"}},
                         {{"Text", "line"}, {"EmptyLine", ""}});
    QJsonObject json = record.toExportJson();
    // The export Ask comes from the parts: the text line, then an empty line.
    QCOMPARE(json.value("Ask").toString(), QStringLiteral("line\r\n\r\n"));
    // info holds exactly Prompt, Completion and Total, with "0" for any missing; Other is dropped.
    QCOMPARE(json.value("info").toObject(), (QJsonObject{{"Prompt", "0"}, {"Completion", "4"}, {"Total", "0"}}));
    const QJsonArray items = json.value("AskContents").toObject().value("Items").toArray();
    QCOMPARE(items.size(), 2);
    // Each item carries its position in the list as Order.
    QCOMPARE(items.at(1).toObject().value("Order").toInt(-1), 1);
    QCOMPARE(items.at(1).toObject().value("Type").toString(), QStringLiteral("EmptyLine"));
    // The model-answer flag stays out of the export.
    QVERIFY(!json.contains("IsModelAnswer"));

    record.setInfo({{"Points", "2.5"}, {"PointsPrompt", "1"}});
    json = record.toExportJson();
    QCOMPARE(json.value("info").toObject().value("Points").toString(), QStringLiteral("2.5"));
    // With Points present, the points keys appear as well, and PointsCompletion defaults to "0".
    QCOMPARE(json.value("info").toObject().value("PointsCompletion").toString(), QStringLiteral("0"));

    MessageRecord plain;
    plain.Ask = "a\nb";
    // Bare LF line ends become CRLF in the export.
    QCOMPARE(plain.toExportJson().value("Ask").toString(), QStringLiteral("a\r\nb"));
}

void TestMessageRecord::exportReader_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("ask");
    QTest::addColumn<Parts>("parts");
    QTest::addColumn<Info>("info");

    QTest::addRow("no Role, no Items, three lines")
        << QByteArray(R"({"Ask":"a\r\nb\nc  \r\n\n "})") << "助手"
        << "a\nb\nc" << Parts{{"Text", "a"}, {"Text", "b"}, {"Text", "c"}} << Info{};
    // A blank line between text lines becomes an EmptyLine part.
    QTest::addRow("null Role, blank line kept")
        << QByteArray(R"({"Role":null,"Ask":"a\n\nb"})") << "助手"
        << "a\n\nb" << Parts{{"Text", "a"}, {"EmptyLine", ""}, {"Text", "b"}} << Info{};
    QTest::addRow("empty Role stays empty") << QByteArray(R"({"Role":""})") << ""
                                            << "" << Parts{} << Info{};
    QTest::addRow("items, empty question")
        << QByteArray(R"({"Role":"r","AskContents":{"Items":[{"Order":0,"Content":"x"},{"Type":"Text","Content":" "},
                          {"Type":"Image","Content":"p.png"}]}})")
        << "r"
        << "x\r\n<图片>\r\n"
        << Parts{{"Text", "x"}, {"Image", "p.png"}} << Info{};
    // A present Ask is kept, even though the parts come from the items.
    QTest::addRow("items keep the question text")
        << QByteArray(R"({"Ask":"typed","AskContents":{"Items":[{"Type":"Text","Content":"x"}]}})") << "助手"
        << "typed" << Parts{{"Text", "x"}} << Info{};
    // Numbers are printed to six significant digits, so 1234567 becomes 1.23457e+06; strings are
    // kept, and bool and null entries are skipped.
    QTest::addRow("numbers to six digits, other types skipped")
        << QByteArray(R"({"info":{"Prompt":1234567,"Total":12,"Points":"3.5","Flag":true,"Nothing":null}})") << "助手"
        << "" << Parts{} << Info{{"Prompt", "1.23457e+06"}, {"Total", "12"}, {"Points", "3.5"}};
}

void TestMessageRecord::exportReader()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, role);
    QFETCH(QString, ask);
    QFETCH(Parts, parts);
    QFETCH(Info, info);
    MessageRecord record;
    record.fromExportJson(parse(json.constData()));
    QCOMPARE(record.Role, role);
    QCOMPARE(record.Ask, ask);
    QCOMPARE(record.AskContents, parts);
    QCOMPARE(record.Info, info);
    // Every import marks the record as a model answer.
    QVERIFY(record.IsModelAnswer);
}

void TestMessageRecord::importedRecordStoresModelAnswer()
{
    MessageRecord original("g", "", "ans", "why", {{"Prompt", "2"}}, {{"Text", "q"}});
    original.setIsSelected(true);
    MessageRecord imported;
    // Exporting then importing keeps the GUID, answer, reason, selection and parts.
    imported.fromExportJson(original.toExportJson());
    QCOMPARE(imported.GUID, QStringLiteral("g"));
    QCOMPARE(imported.Answer, QStringLiteral("ans"));
    QCOMPARE(imported.Reason, QStringLiteral("why"));
    QVERIFY(imported.IsSelected);
    QCOMPARE(imported.AskContents, original.AskContents);
    QCOMPARE(imported.Ask, QStringLiteral("q")); // the question text as exported, line ends normalised
    QVERIFY(imported.toJson().value("IsModelAnswer").toBool());
}

// Only a record whose answer did not finish carries the mark; every other record is written as before.
void TestMessageRecord::anUnfinishedAnswerIsMarkedAdditively()
{
    MessageRecord whole("g", "", "a", "", {}, {{"Text", "q"}});
    // With no ending set, neither layout writes AnswerEnd.
    QVERIFY(!whole.toJson().contains("AnswerEnd"));
    QVERIFY(!whole.toExportJson().contains("AnswerEnd"));

    // Both unfinished endings must survive the storage round trip and the export round trip.
    for (const AnswerEnding end : {AnswerEnding::Stopped, AnswerEnding::Interrupted}) {
        MessageRecord cut("g", "", "半截", "", {}, {{"Text", "q"}});
        cut.setAnswerEnd(end);
        MessageRecord stored;
        stored.fromJson(cut.toJson());
        QCOMPARE(stored.AnswerEnd, end);
        MessageRecord imported;
        imported.fromExportJson(cut.toExportJson());
        QCOMPARE(imported.AnswerEnd, end);
    }
}

QM_TEST_MAIN(TestMessageRecord)
#include "tst_messagerecord.moc"
