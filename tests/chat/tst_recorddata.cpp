/*
 * Tests RecordData's sharesTextsWith and the conversions between AnswerEnding and its stored text.
 * A plain copy must share with its source. A copy rebuilt with equal characters in a new string
 * must not, so the method reports whether copies still share their data, not whether their values
 * match. Changing any single field must break sharing in both directions. The ending tests fix the
 * words stored for each AnswerEnding and how unexpected text reads back.
 */
#include "chat/RecordData.h"
#include "tests/support/TestMain.h"

#include <QTest>

#include <functional>

class TestRecordData : public QObject
{
    Q_OBJECT
private slots:
    void copiesShareTheirTexts();
    void sharingSeesEveryField_data();
    void sharingSeesEveryField();
    void endingTexts_data();
    void endingTexts();
};

namespace {
// Every text field and both collections are filled in, so each change row has a value to alter or
// clear.
RecordData sample()
{
    RecordData record;
    record.GUID = QStringLiteral("g");
    record.Ask = QStringLiteral("问");
    record.Answer = QStringLiteral("答");
    record.Reason = QStringLiteral("想");
    record.PostImageUrl = QStringLiteral("post");
    record.DownloadImageUrl = QStringLiteral("down");
    record.LocalImageFile = QStringLiteral("kept.png");
    record.Role = QStringLiteral("role");
    record.ModelInfo = QStringLiteral("svc model");
    record.AskContents = {{ContentPartType::Text, QStringLiteral("问")}};
    record.Info = {{QStringLiteral("Total"), QStringLiteral("3")}};
    return record;
}
} // namespace

void TestRecordData::copiesShareTheirTexts()
{
    const RecordData record = sample();
    const RecordData copy = record;
    QVERIFY(copy.sharesTextsWith(record));
    // Equal texts made apart are not the same texts: the doubt reads as a change.
    RecordData rebuilt = record;
    // The same characters copied into a new buffer: the value is equal, but it is no longer shared
    // with the original.
    rebuilt.Answer = QString(record.Answer.constData(), record.Answer.size());
    QVERIFY(!rebuilt.sharesTextsWith(record));
}

// A field left out of the comparison would let the store skip writing a change.
void TestRecordData::sharingSeesEveryField_data()
{
    using Change = std::function<void(RecordData &)>;
    QTest::addColumn<Change>("change");
    QTest::addRow("GUID") << Change([](RecordData &r) { r.GUID = QStringLiteral("h"); });
    QTest::addRow("Ask") << Change([](RecordData &r) { r.Ask += u'?'; });
    // Writing a single character forces the copy's Answer to detach from the original's, even
    // though the length stays the same.
    QTest::addRow("Answer") << Change([](RecordData &r) { r.Answer[0] = u'X'; });
    QTest::addRow("Reason") << Change([](RecordData &r) { r.Reason.clear(); });
    QTest::addRow("PostImageUrl") << Change([](RecordData &r) { r.PostImageUrl = QStringLiteral("p2"); });
    QTest::addRow("DownloadImageUrl") << Change([](RecordData &r) { r.DownloadImageUrl = QStringLiteral("d2"); });
    QTest::addRow("LocalImageFile") << Change([](RecordData &r) { r.LocalImageFile = QStringLiteral("k2.png"); });
    QTest::addRow("Role") << Change([](RecordData &r) { r.Role = QStringLiteral("rolf"); });
    QTest::addRow("ModelInfo") << Change([](RecordData &r) { r.ModelInfo += u'!'; });
    QTest::addRow("IsSelected") << Change([](RecordData &r) { r.IsSelected = true; });
    QTest::addRow("IsImage") << Change([](RecordData &r) { r.IsImage = true; });
    QTest::addRow("IsModelAnswer") << Change([](RecordData &r) { r.IsModelAnswer = true; });
    QTest::addRow("AnswerEnd") << Change([](RecordData &r) { r.AnswerEnd = AnswerEnding::Stopped; });
    // Changing one part inside the list has to count as well, not only replacing the whole list.
    QTest::addRow("AskContents") << Change([](RecordData &r) { r.AskContents.first().content = QStringLiteral("改"); });
    QTest::addRow("Info") << Change(
        [](RecordData &r) { r.Info.insert(QStringLiteral("Points"), QStringLiteral("1")); });
}

void TestRecordData::sharingSeesEveryField()
{
    using Change = std::function<void(RecordData &)>;
    QFETCH(Change, change);
    const RecordData record = sample();
    RecordData changed = record;
    change(changed);
    // Checked from both sides, so the result does not depend on which record the method is called
    // on.
    QVERIFY(!changed.sharesTextsWith(record));
    QVERIFY(!record.sharesTextsWith(changed));
}

void TestRecordData::endingTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<AnswerEnding>("ending");
    QTest::addColumn<QString>("written");
    // Whole is stored as an empty text, and an empty text reads back as Whole.
    QTest::addRow("whole") << QString() << AnswerEnding::Whole << QString();
    QTest::addRow("stopped") << QStringLiteral("Stopped") << AnswerEnding::Stopped << QStringLiteral("Stopped");
    QTest::addRow("interrupted") << QStringLiteral("Interrupted") << AnswerEnding::Interrupted
                                 << QStringLiteral("Interrupted");
    // Stored texts are matched exactly; anything else is no ending of ours.
    QTest::addRow("other case") << QStringLiteral("stopped") << AnswerEnding::Whole << QString();
    QTest::addRow("unknown") << QStringLiteral("Cancelled") << AnswerEnding::Whole << QString();
}

void TestRecordData::endingTexts()
{
    QFETCH(QString, text);
    QFETCH(AnswerEnding, ending);
    QFETCH(QString, written);
    // Each row checks reading and writing, so every known ending must survive a round trip.
    QCOMPARE(answerEndingFromText(text), ending);
    QCOMPARE(answerEndingText(ending), written);
}

QM_TEST_GUILESS_MAIN(TestRecordData)
#include "tst_recorddata.moc"
