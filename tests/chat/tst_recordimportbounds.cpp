// An import file is text from anyone: its records are held to the bounds of a live record's texts.
#include "chat/ContentPart.h"
#include "chat/exchange/RecordImportParser.h"
#include "chat/exchange/RecordImportReader.h"
#include "framework/TextBounds.h"
#include "tests/support/TestMain.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// The text the import appends to a text it has cut. A cut field must end with it, and the
// question-parts test expects its trimmed form as a part of its own.
const QString kMark = RecordExchange::kImportCutMark;

// `count` copies of text, as UTF-8 bytes.
QByteArray repeated(const QString &text, qsizetype count)
{
    // Counts are in characters of text, so the byte length grows with the encoding: ten of a
    // three-byte character give thirty bytes. The rows use this to show that bounds count
    // characters, not bytes.
    return text.toUtf8().repeated(count);
}

// Wraps JSON members in one record object whose GUID is always g1 and comes first; the tests check
// afterwards that this short string came through whole.
QByteArray record(const QByteArray &members)
{
    return "{\"GUID\":\"g1\"," + members + "}";
}

// A JSON string member of a record, its text given as JSON string content.
QByteArray member(const char *key, const QByteArray &jsonText)
{
    return "\"" + QByteArray(key) + "\":\"" + jsonText + "\"";
}

// Streams the bytes from an in-memory buffer through readRecordStream and collects each record the
// sink is handed; maxStringChars is the bound the reader cuts strings to. A failed read returns an
// empty list, which the caller's size check then reports.
QList<QJsonObject> readWithBound(const QByteArray &bytes, qsizetype maxStringChars)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QList<QJsonObject> records;
    RecordExchange::RecordStreamSink sink;
    sink.maxStringChars = maxStringChars;
    sink.take = [&records](const QJsonObject &object) { records.append(object); };
    if (!RecordExchange::readRecordStream(&buffer, bytes.size(), sink))
        return {};
    return records;
}

// Each string, when it is longer than the bound, and as its whole text otherwise.
QString stringIn(const QJsonObject &object, const QString &key)
{
    // value(key).toString() yields an empty string when the key is missing or is not a string, so
    // a mismatch shows as an empty text in the comparison.
    return object.value(key).toString();
}

} // namespace

// Checks bounds in two layers: the streaming reader's cut of each string, and readImportFile's cut
// of record fields and question parts to the TextBounds limits, together with its cut and skipped
// counts.
class TestRecordImportBounds : public QObject
{
    Q_OBJECT

private slots:
    // The reader hands over one or two units more than the bound of any longer string of a record,
    // cut between characters, whatever the bytes that spell it.
    void streamCutsLongStrings_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        const QString a = QStringLiteral("a");
        const QString han = QStringLiteral("中");
        const QString emoji = QStringLiteral("😀");
        // The bound is 10 units in every row.
        QTest::addRow("ascii at the bound") << record(member("Answer", repeated(a, 10))) << "Answer" << a.repeated(10);
        // Forty characters against a bound of 10 come back as 12, so the reader keeps two units
        // past the bound here.
        QTest::addRow("ascii over") << record(member("Answer", repeated(a, 40))) << "Answer" << a.repeated(12);
        QTest::addRow("three-byte characters at the bound, thirty bytes")
            << record(member("Answer", repeated(han, 10))) << "Answer" << han.repeated(10);
        QTest::addRow("three-byte characters over")
            << record(member("Answer", repeated(han, 40))) << "Answer" << han.repeated(12);
        QTest::addRow("two-byte characters over") << record(member("Answer", repeated(QStringLiteral("é"), 40)))
                                                  << "Answer" << QStringLiteral("é").repeated(12);
        // a sits at unit 0 and the faces follow in pairs from unit 1. Twelve units would end
        // inside the sixth face, so the reader stops at 11: a and five faces.
        QTest::addRow("surrogate pairs never split")
            << record(member("Answer", "a" + repeated(emoji, 20))) << "Answer" << a + emoji.repeated(5);
        QTest::addRow("escaped characters count as one")
            << record(member("Answer", QByteArray("\\u4e2d").repeated(40))) << "Answer" << han.repeated(12);
        QTest::addRow("escaped pairs never split")
            << record(member("Answer", "a" + QByteArray("\\ud83d\\ude00").repeated(20))) << "Answer"
            << a + emoji.repeated(5);
        // With two letters in front the faces start at unit 2, so twelve units end between pairs
        // and all twelve are kept: ab and five faces.
        QTest::addRow("a pair where the bound falls") << record(member("Answer", "ab" + repeated(emoji, 20)))
                                                      << "Answer" << QStringLiteral("ab") + emoji.repeated(5);
        // The cut reaches strings nested in objects and arrays, here AskContents.Items[0].Content.
        QTest::addRow("a nested string") << record("\"AskContents\":{\"Items\":[{\"Type\":\"Text\",\"Content\":\"" +
                                                   repeated(a, 30) + "\"}]}")
                                         << "AskContents" << a.repeated(12);
        // Keys are cut too. The thirty-letter key comes back as twelve letters, and the row reads
        // its value x under that cut key.
        QTest::addRow("a long key") << record("\"" + repeated(a, 30) + "\":\"x\"") << a.repeated(12) << "x";
    }

    void streamCutsLongStrings()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // The stream reads records inside a top-level JSON array, so each row's record is wrapped
        // in brackets.
        const QList<QJsonObject> records = readWithBound("[" + json + "]", 10);
        QCOMPARE(records.size(), 1);
        QString found = stringIn(records.first(), key);
        // The nested row's string is not a member of the record itself, so it is fetched along the
        // path that the row built.
        if (key == QLatin1String("AskContents"))
            found = records.first()
                        .value(key)
                        .toObject()
                        .value(QStringLiteral("Items"))
                        .toArray()
                        .first()
                        .toObject()
                        .value(QStringLiteral("Content"))
                        .toString();
        QCOMPARE(found, expected);
        // Every other string of the record is whole.
        QCOMPARE(stringIn(records.first(), QStringLiteral("GUID")), QStringLiteral("g1"));
    }

    // A record read from a file keeps its texts within the bounds of a live one: beyond, cut to
    // the bound with the mark, and counted; within, untouched.
    void importHoldsRecordsToTheTextBounds_data()
    {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<QString>("field");
        QTest::addColumn<qsizetype>("size"); // of the field after the import
        QTest::addColumn<bool>("cut");

        // The bounds come from TextBounds, so every size below is stated relative to them rather
        // than as a fixed number.
        const qsizetype answer = TextBounds::kMaxAnswerChars;
        const qsizetype reasoning = TextBounds::kMaxReasoningChars;
        const qsizetype question = TextBounds::kMaxQuestionChars;
        const QString han = QStringLiteral("中");
        QTest::addRow("answer at the bound")
            << member("Answer", repeated(QStringLiteral("a"), answer)) << "Answer" << answer << false;
        // One character over is enough to cut. The answer comes back exactly at the bound, with
        // the mark counted in that length.
        QTest::addRow("answer one over") << member("Answer", repeated(QStringLiteral("a"), answer + 1)) << "Answer"
                                         << answer << true;
        // This text is three times the bound in bytes, yet it stays untouched because the limit
        // counts characters.
        QTest::addRow("Chinese answer at the bound, three times its bytes")
            << member("Answer", repeated(han, answer)) << "Answer" << answer << false;
        QTest::addRow("Chinese answer far over")
            << member("Answer", repeated(han, answer + 4096)) << "Answer" << answer << true;
        // Half the bound plus one faces is two units past the bound when the bound is even, and
        // one when it is odd; the result still measures exactly the bound.
        QTest::addRow("answer of pairs over")
            << member("Answer", repeated(QStringLiteral("😀"), answer / 2 + 1)) << "Answer" << answer << true;
        // With a letter in front, the head before the mark would end on the first half of a face.
        // That half is dropped as well, so the text is one unit short of the bound.
        QTest::addRow("answer of pairs over, the cut inside a pair")
            << member("Answer", "a" + repeated(QStringLiteral("😀"), answer / 2 + 1)) << "Answer" << answer - 1 << true;
        QTest::addRow("reasoning over") << member("Reason", repeated(QStringLiteral("r"), reasoning + 1)) << "Reason"
                                        << reasoning << true;
        QTest::addRow("question over") << member("Ask", repeated(QStringLiteral("q"), question + 1)) << "Ask"
                                       << question << true;
        // The address and model fields, past the bound used here, come back empty rather than cut,
        // yet the record still counts as cut; a size of 0 makes the test skip the mark checks.
        QTest::addRow("address over") << member("PostImageUrl", repeated(QStringLiteral("u"), answer + 1))
                                      << "PostImageUrl" << qsizetype(0) << true;
        QTest::addRow("model over") << member("ModelInfo", repeated(QStringLiteral("m"), answer + 1)) << "ModelInfo"
                                    << qsizetype(0) << true;
    }

    void importHoldsRecordsToTheTextBounds()
    {
        QFETCH(QByteArray, members);
        QFETCH(QString, field);
        QFETCH(qsizetype, size);
        QFETCH(bool, cut);
        // importFile writes the bytes to a file first, so this goes through readImportFile the way
        // a real import would.
        const Platform::Result<RecordExchange::ImportedRecords> result = importFile("[" + record(members) + "]");
        QVERIFY(result.ok());
        const RecordExchange::ImportedRecords &outcome = result.value();
        QCOMPARE(outcome.records.size(), 1);
        const RecordData &read = outcome.records.first();
        // Any field name not listed falls to PostImageUrl, which the address row relies on.
        const QString text = field == QLatin1String("Answer")      ? read.Answer
                             : field == QLatin1String("Reason")    ? read.Reason
                             : field == QLatin1String("Ask")       ? read.Ask
                             : field == QLatin1String("ModelInfo") ? read.ModelInfo
                                                                   : read.PostImageUrl;
        QCOMPARE(text.size(), size);
        // cut counts records, not fields, so one cut record gives 1.
        QCOMPARE(outcome.cut, qsizetype(cut ? 1 : 0));
        if (cut && size > 0) {
            // The mark must end the text. The unit just before it must not be the first half of a
            // pair, or a character would be split.
            QVERIFY(text.endsWith(kMark));
            QVERIFY(!text.at(text.size() - kMark.size() - 1).isHighSurrogate());
        }
        // The short GUID must pass untouched, whatever happened to the long field.
        QCOMPARE(read.GUID, QStringLiteral("g1"));
    }

    // The question's parts together are held to the question's bound: a text part is cut where
    // the bound falls, a picture beyond it is left out, and the mark follows as a part.
    void importHoldsQuestionPartsToTheBound_data()
    {
        QTest::addColumn<QList<ContentPart>>("parts");
        QTest::addColumn<QList<ContentPart>>("expected");

        const qsizetype bound = TextBounds::kMaxQuestionChars;
        // With a bound of 100, size is 26. Three parts take 78, so rest takes 22 and four parts
        // meet the bound exactly, while head takes 22 minus the full mark length so the cut text
        // and the mark stay within it.
        const qsizetype size = bound / 4 + 1;
        const ContentPart text{ContentPartType::Text, QString(size, QLatin1Char('t'))};
        const ContentPart picture{ContentPartType::Image, QString(size, QLatin1Char('p'))};
        // As a separate part the mark is kImportCutMark trimmed, while head leaves room for its
        // untrimmed length.
        const ContentPart mark{ContentPartType::Text, kMark.trimmed()};
        const ContentPart head{ContentPartType::Text, QString(bound - 3 * size - kMark.size(), QLatin1Char('t'))};
        const ContentPart rest{ContentPartType::Text, QString(bound - 3 * size, QLatin1Char('t'))};
        QTest::addRow("within") << QList<ContentPart>{text, picture, text} << QList<ContentPart>{text, picture, text};
        // The picture's content length counts toward the bound: this row adds up to the bound only
        // with the picture's 26 included.
        QTest::addRow("exactly the bound")
            << QList<ContentPart>{text, picture, text, rest} << QList<ContentPart>{text, picture, text, rest};
        // The fourth text part crosses the bound, so it is cut to head and the mark follows it;
        // the fifth part is dropped.
        QTest::addRow("a text part across the bound") << QList<ContentPart>{text, picture, text, text, text}
                                                      << QList<ContentPart>{text, picture, text, head, mark};
        // After three texts the picture would cross the bound, so it and everything after it are
        // left out, and only the mark follows.
        QTest::addRow("a picture across the bound")
            << QList<ContentPart>{text, text, text, picture, text} << QList<ContentPart>{text, text, text, mark};
    }

    void importHoldsQuestionPartsToTheBound()
    {
        QFETCH(QList<ContentPart>, parts);
        QFETCH(QList<ContentPart>, expected);
        // Ask is a single letter, so in the rows within the bound nothing is cut and the count
        // stays 0.
        QJsonObject object{{QStringLiteral("GUID"), QStringLiteral("g1")},
                           {QStringLiteral("Ask"), QStringLiteral("q")},
                           {QStringLiteral("AskContents"), QJsonObject{{QStringLiteral("Items"), partsJson(parts)}}}};
        const Platform::Result<RecordExchange::ImportedRecords> result =
            importFile(QJsonDocument(QJsonArray{object}).toJson(QJsonDocument::Compact));
        QVERIFY(result.ok());
        const RecordExchange::ImportedRecords &outcome = result.value();
        QCOMPARE(outcome.records.size(), 1);
        const QList<ContentPart> &read = outcome.records.first().AskContents;
        QCOMPARE(read.size(), expected.size());
        // Types, lengths and contents are compared part by part, so a failure shows which part
        // differs.
        for (qsizetype i = 0; i < read.size(); ++i) {
            QCOMPARE(read.at(i).type, expected.at(i).type);
            QCOMPARE(read.at(i).content.size(), expected.at(i).content.size());
            QCOMPARE(read.at(i).content, expected.at(i).content);
        }
        // A record counts as cut only when its parts changed, which in these rows means expected
        // differs from parts.
        QCOMPARE(outcome.cut, qsizetype(parts == expected ? 0 : 1));
    }

    // Only records that are imported are counted as cut; one left out for its GUID is not.
    void onlyImportedRecordsCountAsCut()
    {
        // This answer is one character over the answer bound, the smallest text that gets cut.
        const QByteArray big = member("Answer", repeated(QStringLiteral("a"), TextBounds::kMaxAnswerChars + 1));
        // g1 and g2 carry the long answer and g3 a short one. g2 is passed as taken, so it is
        // skipped.
        const QByteArray file =
            "[" + record(big) + ",{\"GUID\":\"g2\"," + big + "},{\"GUID\":\"g3\",\"Answer\":\"x\"}]";
        const Platform::Result<RecordExchange::ImportedRecords> result = importFile(file, {QStringLiteral("g2")});
        QVERIFY(result.ok());
        const RecordExchange::ImportedRecords &outcome = result.value();
        QCOMPARE(outcome.records.size(), 2);
        // The skipped record is counted apart and not as cut, which leaves only g1 in cut.
        QCOMPARE(outcome.skipped, qsizetype(1));
        QCOMPARE(outcome.cut, qsizetype(1));
        // The second kept record is g3, and it is untouched.
        QCOMPARE(outcome.records.at(1).Answer, QStringLiteral("x"));
    }

private:
    // Each part becomes an object with Type and Content, the shape that is read back as
    // AskContents.Items.
    static QJsonArray partsJson(const QList<ContentPart> &parts)
    {
        QJsonArray items;
        for (const ContentPart &part : parts)
            items.append(QJsonObject{{QStringLiteral("Type"), part.type}, {QStringLiteral("Content"), part.content}});
        return items;
    }

    // Writes the bytes to records.json in the test folder, truncating so each call replaces the
    // last file, then reads it back with default ImportLimits, skipping the GUIDs in taken. A
    // failed or short write returns an Io failure, which the callers' result.ok() check reports.
    Platform::Result<RecordExchange::ImportedRecords> importFile(const QByteArray &bytes,
                                                                 const QSet<QString> &taken = {})
    {
        const QString path = m_folder.filePath(QStringLiteral("records.json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return Platform::Failure{Platform::ErrorKind::Io, QStringLiteral("无法写入测试文件"), file.errorString()};
        file.close();
        return RecordExchange::readImportFile(path, RecordExchange::ImportLimits(), taken, {});
    }

    // One temporary folder serves the whole test object and is removed when the object is
    // destroyed; every test reuses the same file name in it.
    QTemporaryDir m_folder;
};

QM_TEST_GUILESS_MAIN(TestRecordImportBounds)
#include "tst_recordimportbounds.moc"
