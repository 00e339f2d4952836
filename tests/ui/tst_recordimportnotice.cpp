/*
 * Checks the wording RecordImportNotice::of builds from an import result and a bound of 10
 * records: whether the notice is a warning, its title, its message and its log line. Each data row
 * puts counts of imported, skipped, in-file and text-cut records into a result with status
 * Imported, and the test compares all four fields.
 */
#include "tests/support/TestMain.h"
#include "ui/chatpage/records/RecordImportNotice.h"

class TestRecordImportNotice : public QObject
{
    Q_OBJECT
private slots:
    void tellsImportedSkippedAndCut_data();
    void tellsImportedSkippedAndCut();
    void tellsRecordsCutToTheTextBounds_data();
    void tellsRecordsCutToTheTextBounds();
};

void TestRecordImportNotice::tellsImportedSkippedAndCut_data()
{
    // The notice is a warning exactly in the rows whose file held more records than the bound (12
    // against 10). The finished title appears only where records were imported and none were cut
    // away, so an import that added nothing gets the notice title without being a warning.
    QTest::addColumn<qsizetype>("imported");
    QTest::addColumn<qsizetype>("skipped");
    QTest::addColumn<qsizetype>("inFile");
    QTest::addColumn<bool>("warning");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logLine");
    // The bound is 10 records in every row.
    QTest::addRow("all new") << qsizetype(4) << qsizetype(0) << qsizetype(4) << false << "完成"
                             << "已导入 4 条记录"
                             << "导入了 4 条记录";
    QTest::addRow("some there") << qsizetype(3) << qsizetype(2) << qsizetype(5) << false << "完成"
                                << "已导入 3 条记录，跳过 2 条已有记录"
                                << "导入了 3 条记录，跳过 2 条已有记录";
    QTest::addRow("all there") << qsizetype(0) << qsizetype(5) << qsizetype(5) << false << "提示"
                               << "文件中的 5 条记录本话题都已有，未导入任何记录"
                               << "未导入记录：5 条都已在话题中";
    // When the file is cut, the text names the file's count and the bound. The bracket splits the
    // 10 records taken into skipped and imported: 3 + 7 and 10 + 0 both make 10.
    QTest::addRow("cut") << qsizetype(10) << qsizetype(0) << qsizetype(12) << true << "提示"
                         << "文件中有 12 条记录，超过上限 10 条，只导入前 10 条"
                         << "导入了 10 条记录（文件中有 12 条，超过上限 10 条）";
    QTest::addRow("cut, some there")
        << qsizetype(7) << qsizetype(3) << qsizetype(12) << true << "提示"
        << "文件中有 12 条记录，超过上限 10 条，只导入前 10 条（其中 3 条已有记录被跳过，导入 7 条）"
        << "导入了 7 条记录（文件中有 12 条，超过上限 10 条），跳过 3 条已有记录";
    QTest::addRow("cut, all there")
        << qsizetype(0) << qsizetype(10) << qsizetype(12) << true << "提示"
        << "文件中有 12 条记录，超过上限 10 条，只导入前 10 条（其中 10 条已有记录被跳过，导入 0 条）"
        << "导入了 0 条记录（文件中有 12 条，超过上限 10 条），跳过 10 条已有记录";
}

void TestRecordImportNotice::tellsImportedSkippedAndCut()
{
    QFETCH(qsizetype, imported);
    QFETCH(qsizetype, skipped);
    QFETCH(qsizetype, inFile);
    RecordImport::Result result;
    result.status = RecordImport::Result::Imported;
    result.imported = imported;
    result.skipped = skipped;
    result.inFile = inFile;
    // Only the status and three counts are set; the text-cut count keeps the result's default, and
    // no expected text here has a clause for it.
    const RecordImportNotice notice = RecordImportNotice::of(result, 10);
    QTEST(notice.warning, "warning");
    QTEST(notice.title, "title");
    QTEST(notice.text, "text");
    QTEST(notice.logLine, "logLine");
}

// Records whose texts were cut to their bounds are counted after the rest, in the same words.
void TestRecordImportNotice::tellsRecordsCutToTheTextBounds_data()
{
    // The log line gives the text bound exactly, 8388608 characters, which is 8 × 1024 × 1024. The
    // message gives the same bound in ten-thousands rounded down: 838.
    QTest::addColumn<qsizetype>("imported");
    QTest::addColumn<qsizetype>("skipped");
    QTest::addColumn<qsizetype>("inFile");
    QTest::addColumn<qsizetype>("cut");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logLine");
    // The bound is 10 records in every row.
    QTest::addRow("all new") << qsizetype(4) << qsizetype(0) << qsizetype(4) << qsizetype(2)
                             << "已导入 4 条记录，2 条记录超过 838 万字，已截断"
                             << "导入了 4 条记录，2 条超过 8388608 字符已截断";
    QTest::addRow("some there") << qsizetype(3) << qsizetype(2) << qsizetype(5) << qsizetype(1)
                                << "已导入 3 条记录，跳过 2 条已有记录，1 条记录超过 838 万字，已截断"
                                << "导入了 3 条记录，跳过 2 条已有记录，1 条超过 8388608 字符已截断";
    QTest::addRow("more than the bound")
        << qsizetype(7) << qsizetype(3) << qsizetype(12) << qsizetype(7)
        << "文件中有 12 条记录，超过上限 10 条，只导入前 10 条（其中 3 条已有记录被跳过，导入 7 条），7 条记录超过 838 "
           "万字，已截断"
        << "导入了 7 条记录（文件中有 12 条，超过上限 10 条），跳过 3 条已有记录，7 条超过 8388608 字符已截断";
}

void TestRecordImportNotice::tellsRecordsCutToTheTextBounds()
{
    QFETCH(qsizetype, imported);
    QFETCH(qsizetype, skipped);
    QFETCH(qsizetype, inFile);
    QFETCH(qsizetype, cut);
    RecordImport::Result result;
    result.status = RecordImport::Result::Imported;
    result.imported = imported;
    result.skipped = skipped;
    result.inFile = inFile;
    result.cut = cut;
    const RecordImportNotice notice = RecordImportNotice::of(result, 10);
    // Each row has a cut text and expects a warning with the notice title. This includes the two
    // rows within the record bound, so a cut text alone makes the import a warning.
    QVERIFY(notice.warning);
    QCOMPARE(notice.title, QStringLiteral("提示"));
    QTEST(notice.text, "text");
    QTEST(notice.logLine, "logLine");
}

QM_TEST_GUILESS_MAIN(TestRecordImportNotice)
#include "tst_recordimportnotice.moc"
