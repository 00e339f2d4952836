/*
 * Turns the Result of an import that read its file into a title, a text for the person and a log
 * line. Exactly one of three cases applies. If the file held more than was imported plus skipped,
 * the bound was hit and the notice is a warning that names maxRecords. If nothing was imported,
 * every record was already present. Otherwise the import is done, and skipped records are
 * mentioned only when there are some. tellCut then appends the cut count and makes the notice a
 * warning.
 */
#include "ui/chatpage/records/RecordImportNotice.h"

#include "framework/TextBounds.h"

namespace {

// Said after the counts when records were cut to the bounds of a record's texts.
void tellCut(RecordImportNotice &notice, qsizetype cut)
{
    if (cut <= 0)
        return;
    notice.warning = true;
    notice.title = QStringLiteral("提示");
    notice.text +=
        QStringLiteral("，%1 条记录超过 %2 万字，已截断").arg(cut).arg(TextBounds::kMaxAnswerChars / 10000);
    notice.logLine += QStringLiteral("，%1 条超过 %2 字符已截断").arg(cut).arg(TextBounds::kMaxAnswerChars);
}

} // namespace

RecordImportNotice RecordImportNotice::of(const RecordImport::Result &result, qsizetype maxRecords)
{
    RecordImportNotice notice;
    // Example: inFile 12000, imported 9000, skipped 1000, maxRecords 10000 gives 12000 > 10000, so
    // this branch is taken.
    if (result.inFile > result.imported + result.skipped) {
        notice.warning = true;
        notice.title = QStringLiteral("提示");
        notice.text =
            QStringLiteral("文件中有 %1 条记录，超过上限 %2 条，只导入前 %2 条").arg(result.inFile).arg(maxRecords);
        if (result.skipped > 0)
            notice.text +=
                QStringLiteral("（其中 %1 条已有记录被跳过，导入 %2 条）").arg(result.skipped).arg(result.imported);
        notice.logLine = QStringLiteral("导入了 %1 条记录（文件中有 %2 条，超过上限 %3 条）")
                             .arg(result.imported)
                             .arg(result.inFile)
                             .arg(maxRecords);
        if (result.skipped > 0)
            notice.logLine += QStringLiteral("，跳过 %1 条已有记录").arg(result.skipped);
        tellCut(notice, result.cut);
        return notice;
    }
    // Reached only when inFile ≤ skipped. The cut count can't be above zero here, because the
    // import caps cut at imported, so tellCut is not called.
    if (result.imported == 0) {
        notice.title = QStringLiteral("提示");
        notice.text = QStringLiteral("文件中的 %1 条记录本话题都已有，未导入任何记录").arg(result.skipped);
        notice.logLine = QStringLiteral("未导入记录：%1 条都已在话题中").arg(result.skipped);
        return notice;
    }
    notice.title = QStringLiteral("完成");
    if (result.skipped == 0) {
        notice.text = QStringLiteral("已导入 %1 条记录").arg(result.imported);
        notice.logLine = QStringLiteral("导入了 %1 条记录").arg(result.imported);
    } else {
        notice.text = QStringLiteral("已导入 %1 条记录，跳过 %2 条已有记录").arg(result.imported).arg(result.skipped);
        notice.logLine =
            QStringLiteral("导入了 %1 条记录，跳过 %2 条已有记录").arg(result.imported).arg(result.skipped);
    }
    tellCut(notice, result.cut);
    return notice;
}
