/*
 * Exercises MChatUnit as a property holder and as the owner of a topic's message records. Setters
 * must signal once per real change. Removing and clearing records must never leave the current
 * record dangling. The JSON reader must accept older key names and loose value types, while the
 * writer emits only the current layout. The helpers build records parented to the unit, parse JSON
 * text and list record GUIDs in order, which is how most record checks are compared.
 */
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "tests/support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaProperty>
#include <QPointer>
#include <QSignalSpy>

#include <functional>

namespace {
// Text that is not a valid JSON object gives an empty object.
QJsonObject parse(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

MessageRecord *addRecord(MChatUnit &unit, const QString &guid)
{
    // The record gets the answer "answer " plus its GUID and the unit as parent; adding the same
    // GUID twice is allowed.
    auto *record = new MessageRecord(guid, QString(), QStringLiteral("answer ") + guid, QString(), {}, {}, &unit);
    unit.addRecord(record);
    return record;
}

QStringList guids(const MChatUnit &unit)
{
    QStringList result;
    for (const MessageRecord *record : unit.records())
        result.append(record->GUID);
    return result;
}
} // namespace

class TestMChatUnit : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void settersSignalOnlyOnChange_data();
    void settersSignalOnlyOnChange();
    void cachesAssignWithoutSignal();
    void consumption();
    void recordList();
    void currentRecordNeverDangles();
    void currentByIndex();
    void labels();
    void writesCurrentKeysOnly();
    void pinIsWrittenOnlyWhenSet();
    void readsOlderLayout();
    void numbersAndFallbacks_data();
    void numbersAndFallbacks();
    void recordArrayChoice_data();
    void recordArrayChoice();
    void readingReplacesRecords();
};

void TestMChatUnit::defaults()
{
    // These defaults are also the fallbacks left in place when numbersAndFallbacks feeds rejected
    // JSON values.
    const MChatUnit unit;
    QCOMPARE(unit.thinkCache(), 80);
    QCOMPARE(unit.limitCache(), 2000);
    QVERIFY(unit.showAsk() && unit.askWrapCache());
    QVERIFY(!unit.showRole() && !unit.showReason() && !unit.rawAnswerCache() && !unit.isViewer() && !unit.isPainter());
    QCOMPARE(unit.currentMessage(), nullptr);
    QCOMPARE(unit.currentMessageIndex(), -1);
}

using UnitSetter = std::function<void(MChatUnit &)>;
// Registers the std::function type so QTest can carry a setter as a data column.
Q_DECLARE_METATYPE(UnitSetter)

void TestMChatUnit::settersSignalOnlyOnChange_data()
{
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<UnitSetter>("set");
    const auto row = [](const char *signal, const UnitSetter &set) {
        // Each row is named after its signal, so a failure points straight to the property.
        QTest::addRow("%s", signal) << QByteArray(signal) << set;
    };
    row("chatGuidChanged", [](MChatUnit &u) { u.setChatGuid("g"); });
    row("chatTitleChanged", [](MChatUnit &u) { u.setChatTitle("t"); });
    row("roleChanged", [](MChatUnit &u) { u.setRole("r"); });
    row("selectedServiceChanged", [](MChatUnit &u) { u.setSelectedService("s"); });
    row("selectedModelChanged", [](MChatUnit &u) { u.setSelectedModel("m"); });
    row("selectedModelShowNameChanged", [](MChatUnit &u) { u.setSelectedModelShowName("n"); });
    row("viewerChanged", [](MChatUnit &u) { u.setViewer(true); });
    row("painterChanged", [](MChatUnit &u) { u.setPainter(true); });
    row("pinnedChanged", [](MChatUnit &u) { u.setPinned(true); });
    row("invokingGuidChanged", [](MChatUnit &u) { u.setInvokingGuid("i"); });
    row("roleHandlingGuidChanged", [](MChatUnit &u) { u.setRoleHandlingGuid("h"); });
    row("thinkCacheChanged", [](MChatUnit &u) { u.setThinkCache(5); });
    row("thinkEffortCacheChanged", [](MChatUnit &u) { u.setThinkEffortCache("high"); });
    row("limitCacheChanged", [](MChatUnit &u) { u.setLimitCache(7); });
    row("showAskChanged", [](MChatUnit &u) { u.setShowAsk(false); });
    row("showRoleChanged", [](MChatUnit &u) { u.setShowRole(true); });
    row("showReasonChanged", [](MChatUnit &u) { u.setShowReason(true); });
    row("rawAnswerCacheChanged", [](MChatUnit &u) { u.setRawAnswerCache(true); });
    row("askWrapCacheChanged", [](MChatUnit &u) { u.setAskWrapCache(false); });
}

void TestMChatUnit::settersSignalOnlyOnChange()
{
    QFETCH(QByteArray, signal);
    QFETCH(UnitSetter, set);

    MChatUnit unit;
    // A spy built from a string needs the leading "2" that SIGNAL() adds; an unknown signal name
    // makes the spy invalid, which the next check catches.
    QSignalSpy spy(&unit, QByteArray("2" + signal + "()").constData());
    QVERIFY(spy.isValid());
    // None of these setters may touch the consumption total.
    QSignalSpy any(&unit, &MChatUnit::consumeChanged);
    set(unit);
    QCOMPARE(spy.count(), 1);
    set(unit);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(any.count(), 0);
}

void TestMChatUnit::cachesAssignWithoutSignal()
{
    MChatUnit unit;
    QSignalSpy spy(&unit, &MChatUnit::chatTitleChanged);
    // The ask and answer caches and the draft fields are assigned directly, with no
    // chatTitleChanged, and the draft fields are still written to JSON.
    unit.setAskCache("q");
    unit.setAnswerCache("a");
    unit.DraftAsk = "<p>draft</p>";
    unit.DraftParticipate = true;
    QCOMPARE(unit.askCache(), QStringLiteral("q"));
    QCOMPARE(unit.answerCache(), QStringLiteral("a"));
    const QJsonObject json = unit.toJson();
    QCOMPARE(json.value("DraftAsk").toString(), QStringLiteral("<p>draft</p>"));
    QVERIFY(json.value("DraftParticipate").toBool());

    // The eleven properties go through the setters.
    QCOMPARE(unit.metaObject()->propertyCount() - unit.metaObject()->propertyOffset(), 11);
    // Writing a property by name runs its setter, so chatTitleChanged fires exactly once.
    QVERIFY(unit.setProperty("chatTitle", "via property"));
    QCOMPARE(spy.count(), 1);
}

void TestMChatUnit::consumption()
{
    MChatUnit unit;
    QSignalSpy prompt(&unit, &MChatUnit::promptConsumeChanged);
    QSignalSpy completion(&unit, &MChatUnit::completionConsumeChanged);
    QSignalSpy total(&unit, &MChatUnit::consumeChanged);
    // Setting the existing value 0 emits neither the part signal nor the total.
    unit.setPromptConsume(0);
    QCOMPARE(prompt.count() + total.count(), 0);
    unit.setPromptConsume(12);
    unit.setCompletionConsume(30);
    QCOMPARE(prompt.count(), 1);
    QCOMPARE(completion.count(), 1);
    // Each part change also emits consumeChanged, so two changes give a total count of 2, and 12 +
    // 30 shows as 42.
    QCOMPARE(total.count(), 2);
    QCOMPARE(unit.promptConsumeText(), QStringLiteral("提问消耗:12"));
    QCOMPARE(unit.completionConsumeText(), QStringLiteral("生成消耗:30"));
    QCOMPARE(unit.consumeText(), QStringLiteral("总计消耗:42"));
    unit.setPromptConsume(2147483647);
    unit.setCompletionConsume(1);
    // 2147483647 + 1 shows as 2147483648, so the total is summed without wrapping at the int
    // limit.
    QCOMPARE(unit.consumeText(), QStringLiteral("总计消耗:2147483648"));
}

void TestMChatUnit::recordList()
{
    MChatUnit unit;
    QSignalSpy changed(&unit, &MChatUnit::recordsChanged);
    addRecord(unit, "a");
    QPointer<MessageRecord> firstB = addRecord(unit, "b");
    // Two records share the GUID b so the removal order can be checked; each add emits
    // recordsChanged, giving 3.
    QPointer<MessageRecord> secondB = addRecord(unit, "b");
    QCOMPARE(changed.count(), 3);

    // An unknown GUID changes nothing and emits no signal.
    unit.removeRecord("missing");
    QCOMPARE(changed.count(), 3);

    // Only the first record with GUID b is removed; the later duplicate stays last.
    unit.removeRecord("b");
    QCOMPARE(guids(unit), (QStringList{"a", "b"}));
    QCOMPARE(unit.records().last(), secondB.data());
    QCOMPARE(changed.count(), 4);
    QVERIFY(firstB); // freed later, by the event loop
    // Sending the posted DeferredDelete events runs the deferred delete that removeRecord queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!firstB);

    // clearRecords empties the list with a single recordsChanged, the fifth.
    unit.clearRecords();
    QVERIFY(!secondB); // freed at once
    QVERIFY(unit.records().isEmpty());
    QCOMPARE(changed.count(), 5);
}

void TestMChatUnit::currentRecordNeverDangles()
{
    MChatUnit unit;
    addRecord(unit, "a");
    MessageRecord *b = addRecord(unit, "b");
    unit.setCurrentMessage(b);
    QCOMPARE(unit.currentMessageIndex(), 1);

    QSignalSpy current(&unit, &MChatUnit::currentMessageChanged);
    // The removal emits currentMessageChanged exactly once.
    unit.removeRecord("b");
    // Still pending deletion, yet no longer current.
    QCOMPARE(unit.currentMessage(), nullptr);
    QCOMPARE(unit.currentMessageIndex(), -1);
    QCOMPARE(current.count(), 1);

    // clearRecords and fromJson must both drop the current record, since each discards the records
    // it could point to.
    unit.setCurrentMessage(0);
    unit.clearRecords();
    QCOMPARE(unit.currentMessage(), nullptr);

    MessageRecord *c = addRecord(unit, "c");
    unit.setCurrentMessage(c);
    unit.fromJson(QJsonObject{});
    QCOMPARE(unit.currentMessage(), nullptr);
}

void TestMChatUnit::currentByIndex()
{
    MChatUnit unit;
    addRecord(unit, "a");
    addRecord(unit, "b");
    QSignalSpy current(&unit, &MChatUnit::currentMessageChanged);
    // Indexes outside 0..count-1, here -1 and 2 with two records, are ignored without a signal.
    unit.setCurrentMessage(-1);
    unit.setCurrentMessage(2);
    QCOMPARE(current.count(), 0);
    QCOMPARE(unit.currentMessage(), nullptr);
    unit.setCurrentMessage(1);
    unit.setCurrentMessage(1); // signals again
    QCOMPARE(current.count(), 2);
    QCOMPARE(unit.currentMessageIndex(), 1);
    // The cast selects the pointer overload; passing null clears the current record, signals, and
    // sets the index back to -1.
    unit.setCurrentMessage(static_cast<MessageRecord *>(nullptr));
    QCOMPARE(current.count(), 3);
    QCOMPARE(unit.currentMessageIndex(), -1);
}

void TestMChatUnit::labels()
{
    MChatUnit unit;
    // Before either GUID is set, both labels are fixed text whatever name is passed. Afterwards
    // the given name is shown in brackets, or the GUID itself when the name is empty.
    QCOMPARE(unit.contextSourceText("x"), QStringLiteral("上文来自自身"));
    QCOMPARE(unit.roleOutputText("x"), QStringLiteral("未输出角色"));
    unit.setInvokingGuid("g1");
    unit.setRoleHandlingGuid("g2");
    QCOMPARE(unit.contextSourceText("Title"), QStringLiteral("上文来自[Title]"));
    QCOMPARE(unit.contextSourceText(QString()), QStringLiteral("上文来自[g1]"));
    QCOMPARE(unit.roleOutputText("Other"), QStringLiteral("输出成[Other]"));
    QCOMPARE(unit.roleOutputText(QString()), QStringLiteral("输出成[g2]"));
}

void TestMChatUnit::writesCurrentKeysOnly()
{
    MChatUnit unit;
    unit.setChatGuid("g");
    unit.setViewer(true);
    unit.setThinkCache(120);
    addRecord(unit, "r1");
    const QJsonObject json = unit.toJson();
    // 23 keys are written; IsPinned is absent because an unpinned unit does not write it.
    QCOMPARE(json.size(), 23);
    QCOMPARE(json.value("ThinkCache"), QJsonValue(120));
    QVERIFY(json.value("IsViewer").toBool());
    QCOMPARE(json.value("Records").toArray().size(), 1);

    MChatUnit back;
    QSignalSpy spy(&back, &MChatUnit::chatGuidChanged);
    // Reading emits no property signals, and writing again reproduces the same object.
    back.fromJson(json);
    QCOMPARE(spy.count(), 0); // read without signals
    QCOMPARE(back.toJson(), json);
}

void TestMChatUnit::pinIsWrittenOnlyWhenSet()
{
    MChatUnit unit;
    QVERIFY(!unit.isPinned());
    const QJsonObject unpinned = unit.toJson();
    // An unpinned unit omits IsPinned entirely.
    QVERIFY(!unpinned.contains("IsPinned"));

    unit.setPinned(true);
    QJsonObject pinned = unit.toJson();
    QCOMPARE(pinned.value("IsPinned"), QJsonValue(true));
    MChatUnit back;
    back.fromJson(pinned);
    QVERIFY(back.isPinned());
    QCOMPARE(back.toJson(), pinned);

    // Anything but true reads as not pinned, and is not written back.
    for (const QJsonValue &value : {QJsonValue(false), QJsonValue(1), QJsonValue("true"), QJsonValue()}) {
        pinned.insert("IsPinned", value);
        // back was pinned before this loop, so each read must reset the flag rather than keep the
        // old value.
        back.fromJson(pinned);
        // A lone QJsonValue cannot form a document, so the value is wrapped in an array to print
        // it.
        QVERIFY2(!back.isPinned(), qPrintable(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)));
        QCOMPARE(back.toJson(), unpinned);
    }
}

void TestMChatUnit::readsOlderLayout()
{
    MChatUnit unit;
    // The empty current RoleHandlingGuid gives way to the older RoleHandlingGUID, and
    // RecordSelections supplies the records.
    unit.fromJson(parse(R"({"ChatGuid":"g","Viewer":true,"Painter":true,"InvokingGUID":"src",
                           "RoleHandlingGuid":"","RoleHandlingGUID":"dst",
                           "RecordSelections":[{"GUID":"r1","Ask":"q"},{"GUID":"r2"}]})"));
    QVERIFY(unit.isViewer());
    QVERIFY(unit.isPainter());
    QCOMPARE(unit.invokingGuid(), QStringLiteral("src"));
    QCOMPARE(unit.roleHandlingGuid(), QStringLiteral("dst"));
    QCOMPARE(guids(unit), (QStringList{"r1", "r2"}));
    // Records read from JSON are parented to the unit.
    QCOMPARE(unit.records().first()->parent(), &unit);

    const QJsonObject written = unit.toJson();
    // After reading, only current key names are written.
    for (const char *older : {"Viewer", "Painter", "InvokingGUID", "RoleHandlingGUID", "RecordSelections"})
        QVERIFY2(!written.contains(QLatin1String(older)), older);
    QVERIFY(written.value("IsViewer").toBool());
    QCOMPARE(written.value("InvokingGuid").toString(), QStringLiteral("src"));
    QCOMPARE(written.value("Records").toArray().size(), 2);

    // The current key wins over the older one, even when false.
    MChatUnit both;
    both.fromJson(parse(R"({"IsViewer":false,"Viewer":true})"));
    QVERIFY(!both.isViewer());
}

void TestMChatUnit::numbersAndFallbacks_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("think");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("showAsk");
    // Digit strings are parsed as numbers.
    QTest::addRow("digits as text") << QByteArray(R"({"ThinkCache":"120","LimitCache":"300"})") << 120 << 300 << true;
    QTest::addRow("text that is no number") << QByteArray(R"({"ThinkCache":"lots"})") << 80 << 2000 << true;
    // A fraction is rejected and the default 80 kept, but 4000.0 is whole and is accepted.
    QTest::addRow("fraction") << QByteArray(R"({"ThinkCache":1.5,"LimitCache":4000.0})") << 80 << 4000 << true;
    // A value beyond int range falls back to the default 2000.
    QTest::addRow("beyond int") << QByteArray(R"({"LimitCache":1e12})") << 80 << 2000 << true;
    QTest::addRow("missing") << QByteArray("{}") << 80 << 2000 << true;
    // A bool for a number, a string for a flag and a number for the title are all ignored, leaving
    // the defaults.
    QTest::addRow("wrong types") << QByteArray(R"({"ThinkCache":true,"ShowAsk":"false","ChatTitle":3})") << 80 << 2000
                                 << true;
    QTest::addRow("flag read") << QByteArray(R"({"ShowAsk":false})") << 80 << 2000 << false;
}

void TestMChatUnit::numbersAndFallbacks()
{
    QFETCH(QByteArray, json);
    QFETCH(int, think);
    QFETCH(int, limit);
    QFETCH(bool, showAsk);
    MChatUnit unit;
    unit.fromJson(parse(json));
    QCOMPARE(unit.thinkCache(), think);
    QCOMPARE(unit.limitCache(), limit);
    QCOMPARE(unit.showAsk(), showAsk);
    QVERIFY(unit.chatTitle().isEmpty());
    // No row sets askWrapCache, so it must stay at its default of true.
    QVERIFY(unit.askWrapCache());
}

void TestMChatUnit::recordArrayChoice_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("expected");
    // An empty Records array counts as missing, so the older array is read.
    QTest::addRow("empty Records, older array used")
        << QByteArray(R"({"Records":[],"RecordSelections":[{"GUID":"old"}]})") << QStringList{"old"};
    QTest::addRow("Records wins") << QByteArray(R"({"Records":[{"GUID":"new"}],"RecordSelections":[{"GUID":"old"}]})")
                                  << QStringList{"new"};
    QTest::addRow("Records not an array")
        << QByteArray(R"({"Records":{},"RecordSelections":[{"GUID":"old"}]})") << QStringList{"old"};
    // A non-object element still yields a record in its place, with an empty GUID.
    QTest::addRow("non-object element gives an empty record")
        << QByteArray(R"({"Records":[3,{"GUID":"x"}]})") << QStringList{"", "x"};
}

void TestMChatUnit::recordArrayChoice()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, expected);
    MChatUnit unit;
    unit.fromJson(parse(json));
    QCOMPARE(guids(unit), expected);
}

void TestMChatUnit::readingReplacesRecords()
{
    MChatUnit unit;
    QPointer<MessageRecord> old = addRecord(unit, "old");
    // fromJson replaces the existing records instead of appending to them.
    unit.fromJson(parse(R"({"Records":[{"GUID":"new"}]})"));
    QVERIFY(!old); // deleted at once
    QCOMPARE(guids(unit), QStringList{"new"});
}

QM_TEST_MAIN(TestMChatUnit)
#include "tst_mchatunit.moc"
