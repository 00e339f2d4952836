/*
 * Checks that chatDataBytes writes, byte for byte, what QJsonDocument writes in indented form for
 * a root object that holds each topic's toJson and the current GUID. reference builds that
 * expected text, and compareBytes reports the first offset where the two differ, with the bytes
 * around it. The cases cover an empty store, one text of awkward characters placed in every string
 * field, and topics with every field set, including the int limits.
 */
#include "chat/ChatDataWriter.h"
#include "chat/IndentedJsonWriter.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "tests/support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// What the data file must hold: the topics' own JSON through QJsonDocument.
QByteArray reference(const QList<MChatUnit *> &units, const QString &current)
{
    // QJsonObject keeps its keys sorted, so the expected root lists CurrentChatUnitGUID before
    // MChatUnits whatever the insert order, and the writer must order keys the same way.
    QJsonArray array;
    for (const MChatUnit *unit : units)
        array.append(unit->toJson());
    QJsonObject root;
    root.insert("MChatUnits", array);
    root.insert("CurrentChatUnitGUID", current);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

void compareBytes(const QByteArray &actual, const QByteArray &expected)
{
    if (actual == expected)
        return;
    // at ends as the length of the common prefix: for "abc" against "abd" it is 2. The message
    // then shows up to 80 bytes starting 40 before that offset, clamped at the start.
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual.at(at) == expected.at(at))
        ++at;
    QFAIL(qPrintable(QStringLiteral("differs at byte %1:\nactual:   %2\nexpected: %3")
                         .arg(at)
                         .arg(QString::fromUtf8(actual.mid(qMax<qsizetype>(0, at - 40), 80)),
                              QString::fromUtf8(expected.mid(qMax<qsizetype>(0, at - 40), 80)))));
}

} // namespace

class TestChatDataWriter : public QObject
{
    Q_OBJECT
private slots:
    void emptyStore();
    void sameBytesAsTheDocument_data();
    void sameBytesAsTheDocument();
    void everyFieldSet();
};

void TestChatDataWriter::emptyStore()
{
    compareBytes(chatDataBytes({}, QString()), reference({}, QString()));
    compareBytes(chatDataBytes({}, "g"), reference({}, "g"));
}

// Texts that stress string escaping: quotes, backslashes, control characters, DEL, NUL, multi-byte
// text, a surrogate pair, unpaired surrogates, U+2028, U+FEFF and U+FFFF.
void TestChatDataWriter::sameBytesAsTheDocument_data()
{
    QTest::addColumn<QString>("text");
    QTest::addRow("plain") << "hello";
    QTest::addRow("empty") << "";
    QTest::addRow("quotes and backslashes") << "say \"hi\" \\ \\\\n /";
    QTest::addRow("control characters") << QString::fromUtf16(u"a\b\f\n\r\t\u0001\u001f\u007f z");
    QTest::addRow("chinese") << "这是一段中文，包含标点。";
    QTest::addRow("two-byte letters") << QString::fromUtf16(u"caf\u00e9 \u00df \u07ff");
    QTest::addRow("emoji pair") << QString::fromUtf16(u"smile \U0001F600 end");
    QTest::addRow("lone high surrogate") << QString::fromUtf16(u"a\xD83D b");
    QTest::addRow("lone low surrogate") << QString::fromUtf16(u"a\xDE00 b");
    QTest::addRow("high surrogate at the end") << QString::fromUtf16(u"end\xD83D");
    QTest::addRow("nul character") << QString(QChar(0)) + "x";
    QTest::addRow("line separator") << QString::fromUtf16(u"a\u2028b\ufeff\uffff");
}

void TestChatDataWriter::sameBytesAsTheDocument()
{
    QFETCH(QString, text);
    MChatUnit unit;
    unit.setChatTitle(text);
    unit.setRole(text);
    // The same text goes into the title, the role, the record strings, an Info key and value, and
    // three ask parts; an empty text uses the key "k" instead. A second, default record checks how
    // empty fields are written.
    auto *record =
        new MessageRecord(text, QString(), text, text, {{"Prompt", text}, {text.isEmpty() ? "k" : text, "v"}},
                          {{"Text", text}, {"EmptyLine", ""}, {"Image", text}}, &unit);
    unit.addRecord(record);
    unit.addRecord(new MessageRecord(&unit));
    compareBytes(chatDataBytes({&unit}, text), reference({&unit}, text));
}

// Info keys in mixed case and script test the writer's key order against QJsonObject's. The empty
// topic checks defaults, and big holds the int limits.
void TestChatDataWriter::everyFieldSet()
{
    MChatUnit a;
    a.setChatGuid("g-a");
    a.setChatTitle("标题");
    a.setRole("role");
    a.setSelectedService("svc");
    a.setSelectedModel("model");
    a.setSelectedModelShowName("Model");
    a.setViewer(true);
    a.setPainter(true);
    a.setPinned(true);
    a.setInvokingGuid("inv");
    a.setRoleHandlingGuid("rh");
    a.setThinkCache(-5);
    a.setThinkEffortCache("high");
    a.setLimitCache(10000000);
    a.setShowAsk(false);
    a.setShowRole(true);
    a.setShowReason(true);
    a.setRawAnswerCache(true);
    a.setAskWrapCache(false);
    a.setAskCache("ask");
    a.setAnswerCache("answer");
    a.DraftAsk = "<p>draft</p>";
    a.DraftParticipate = true;
    auto *record =
        new MessageRecord("r", "", "a", "why", {{"Total", "3"}, {"提示", "x"}, {"Zeta", "z"}, {"alpha", "1"}},
                          {{"TableRow", "a\tb"}}, &a);
    record->setPostImageUrl("post");
    record->setDownloadImageUrl("down");
    record->setLocalImageFile("kept.png");
    record->setRole("r");
    record->setIsSelected(true);
    record->setIsImage(true);
    record->IsModelAnswer = true;
    record->setModelInfo("svc model");
    record->setAnswerEnd(AnswerEnding::Stopped);
    a.addRecord(record);

    MChatUnit empty;
    MChatUnit big;
    big.setLimitCache(2147483647);
    // Written as an expression because 2147483648 does not fit in int, so -2147483648 would not be
    // an int literal.
    big.setThinkCache(-2147483647 - 1);
    compareBytes(chatDataBytes({&a, &empty, &big}, "g-a"), reference({&a, &empty, &big}, "g-a"));
}

QM_TEST_GUILESS_MAIN(TestChatDataWriter)
#include "tst_chatdatawriter.moc"
