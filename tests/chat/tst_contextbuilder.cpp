/*
 * Checks how buildContextMessages turns a topic's selected records into alternating user and
 * assistant messages, and how the record-index helpers report the last, next and previous
 * positions. add() parents each record to the topic and appends it. describe() flattens the result
 * into one comparable line per message. The index tests set each record's GUID to its position, so
 * the removal case can name the middle record "1".
 */
#include "chat/ContextBuilder.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "chat/RecordIndex.h"
#include "tests/support/TestMain.h"

namespace {

// Ask defaults to a null string, so a record carries Ask text only when a test passes one.
MessageRecord *add(MChatUnit &topic, bool selected, const QList<ContentPart> &parts, const QString &answer,
                   const QString &ask = QString())
{
    auto *record = new MessageRecord(&topic);
    record->AskContents = parts;
    record->Ask = ask;
    record->Answer = answer;
    record->IsSelected = selected;
    topic.addRecord(record);
    return record;
}

// Renders each message as role [type:content | ...], one line per message, so a whole conversation
// is checked with one QCOMPARE; empty content shows as Text: with nothing after the colon.
QString describe(const QList<ChatMessageItem> &messages)
{
    QStringList lines;
    for (const ChatMessageItem &message : messages) {
        QStringList parts;
        for (const ContentPart &part : message.parts)
            parts.append(part.type + ':' + part.content);
        lines.append(message.role + " [" + parts.join(" | ") + ']');
    }
    return lines.join('\n');
}

} // namespace

class TestContextBuilder : public QObject
{
    Q_OBJECT
private slots:
    void selectedRecordsInOrder();
    void blankAndEmptyQuestions();
    void noTopic();
    void recordIndex_data();
    void recordIndex();
};

void TestContextBuilder::selectedRecordsInOrder()
{
    MChatUnit topic;
    add(topic, true, {{"Text", "q1"}, {"EmptyLine", ""}, {"Image", "p.png"}, {"TableRow", "a\tb"}}, "a1");
    add(topic, false, {{"Text", "skipped"}}, "no");
    add(topic, true, {{"Text", "  padded  "}, {"Odd", "kept as text"}}, "");

    // The message already in the list stays first, because the builder appends after it rather
    // than replacing the list.
    QList<ChatMessageItem> out{{"system", {{"Text", "role"}}}};
    buildContextMessages(&topic, &out);
    // The unselected record is skipped and the EmptyLine part dropped. The image keeps its type,
    // while the table row and the unknown Odd type both become Text. Padding is kept untrimmed,
    // and an empty answer still yields an assistant message.
    QCOMPARE(describe(out), QStringLiteral("system [Text:role]\n"
                                           "user [Text:q1 | Image:p.png | Text:a\tb]\n"
                                           "assistant [Text:a1]\n"
                                           "user [Text:  padded   | Text:kept as text]\n"
                                           "assistant [Text:]"));
}

void TestContextBuilder::blankAndEmptyQuestions()
{
    MChatUnit topic;
    add(topic, true, {{"Text", "  "}, {"EmptyLine", ""}}, "dropped with its question");
    add(topic, true, {}, "answer to nothing");
    add(topic, true, {}, "answer", "plain ask");
    QList<ChatMessageItem> out;
    buildContextMessages(&topic, &out);
    // Whitespace-only parts drop the whole first record, answer included. A record with no parts
    // and no Ask still yields an empty user Text. With no parts, the Ask string becomes the user
    // text.
    QCOMPARE(describe(out), QStringLiteral("user [Text:]\nassistant [Text:answer to nothing]\n"
                                           "user [Text:plain ask]\nassistant [Text:answer]"));

    MChatUnit none;
    add(none, false, {{"Text", "q"}}, "a");
    QList<ChatMessageItem> empty;
    buildContextMessages(&none, &empty);
    QVERIFY(empty.isEmpty());
}

void TestContextBuilder::noTopic()
{
    QList<ChatMessageItem> out;
    // A null topic appends nothing, and every index helper below reports -1 or false for it.
    buildContextMessages(nullptr, &out);
    QVERIFY(out.isEmpty());
    QCOMPARE(lastRecordIndex(nullptr), -1);
    QVERIFY(!hasNextRecord(nullptr));
    QVERIFY(!hasPreviousRecord(nullptr));
    QCOMPARE(nextRecordIndex(nullptr), -1);
    QCOMPARE(previousRecordIndex(nullptr), -1);
}

void TestContextBuilder::recordIndex_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("current"); // -1: none; -2: a removed record
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("next");
    QTest::addColumn<int>("previous");
    // With three records the last index is 2. Next and previous are one step from the current
    // record, or -1 at either end. With no current record both are -1, even though records exist.
    QTest::addRow("empty topic") << 0 << -1 << -1 << -1 << -1;
    QTest::addRow("one record, current") << 1 << 0 << 0 << -1 << -1;
    QTest::addRow("first of three") << 3 << 0 << 2 << 1 << -1;
    QTest::addRow("middle of three") << 3 << 1 << 2 << 2 << 0;
    QTest::addRow("last of three") << 3 << 2 << 2 << -1 << 1;
    QTest::addRow("no current") << 3 << -1 << 2 << -1 << -1;
    // Removing record 1 while it is current leaves two records, so last falls to 1, and with no
    // current left, next and previous are -1.
    QTest::addRow("current was removed") << 3 << -2 << 1 << -1 << -1;
}

void TestContextBuilder::recordIndex()
{
    QFETCH(int, records);
    QFETCH(int, current);
    QFETCH(int, last);
    QFETCH(int, next);
    QFETCH(int, previous);
    MChatUnit topic;
    for (int i = 0; i < records; ++i)
        add(topic, false, {}, QString())->GUID = QString::number(i);
    if (current >= 0) {
        topic.setCurrentMessage(current);
    } else if (current == -2) {
        topic.setCurrentMessage(1);
        topic.removeRecord("1");
    }
    QCOMPARE(lastRecordIndex(&topic), last);
    QCOMPARE(nextRecordIndex(&topic), next);
    QCOMPARE(previousRecordIndex(&topic), previous);
    // hasNext and hasPrevious must agree with whether the index helpers found a position.
    QCOMPARE(hasNextRecord(&topic), next >= 0);
    QCOMPARE(hasPreviousRecord(&topic), previous >= 0);
}

QM_TEST_GUILESS_MAIN(TestContextBuilder)
#include "tst_contextbuilder.moc"
