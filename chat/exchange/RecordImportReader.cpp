/*
 * Reads an import file into record data held to the bounds of a live record. readImportFile opens
 * the file, refuses one known to be too large, and streams it through readRecordStream. Each
 * record object the reader builds reaches the take callback. It reads the object, bounds it with
 * boundImportedRecord and drops it when its GUID is already taken. Each GUID kept is added to
 * takenGuids, so a later copy in the same file is dropped too. restart returns the outcome and the
 * taken GUIDs to their state before reading.
 */
#include "chat/exchange/RecordImportReader.h"

#include "chat/exchange/RecordImportParser.h"
#include "framework/TextBounds.h"

#include <QFile>
#include <QUuid>

#include <utility>

namespace RecordExchange {
namespace {

// The text cut so that it and the mark stay within bound, never inside a surrogate pair.
bool cutToBound(QString &text, qsizetype bound)
{
    if (text.size() <= bound)
        return false;
    // Worked example: the mark is 10 units, so with bound 100, keep is 90 and the result is
    // exactly 100. If unit 89 is a high surrogate, keep drops to 89 so the pair stays whole,
    // giving 99.
    qsizetype keep = bound - kImportCutMark.size();
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    text = text.left(keep) + kImportCutMark;
    return true;
}

bool cutParts(QList<ContentPart> &parts, qsizetype bound)
{
    qsizetype total = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // The room is taken before this part is counted: it is what the bound leaves for this part
        // once the full mark fits. With bound 100 and parts of 60 and 50, the second part gets
        // room 100 − 60 − 10 = 30.
        const qsizetype room = bound - total - kImportCutMark.size();
        total += parts.at(i).content.size();
        if (total <= bound)
            continue;
        ContentPart &part = parts[i];
        // A part that is not text cannot be cut, so it is dropped whole, as is a text part left
        // with no room.
        const bool keepHead = part.type == ContentPartType::Text && room > 0;
        if (keepHead)
            part.content = part.content.left(room - (part.content.at(room - 1).isHighSurrogate() ? 1 : 0));
        parts.resize(keepHead ? i + 1 : i);
        // The mark becomes a part of its own, so its leading line breaks are trimmed.
        parts.append({ContentPartType::Text, kImportCutMark.trimmed()});
        return true;
    }
    return false;
}

bool dropLong(QString &text)
{
    // These texts are emptied rather than cut: a cut GUID, link or role would not be the same
    // value.
    if (text.size() <= TextBounds::kMaxAnswerChars)
        return false;
    text.clear();
    return true;
}

} // namespace

bool boundImportedRecord(RecordData &record)
{
    bool cut = cutToBound(record.Answer, TextBounds::kMaxAnswerChars);
    cut |= cutToBound(record.Reason, TextBounds::kMaxReasoningChars);
    cut |= cutToBound(record.Ask, TextBounds::kMaxQuestionChars);
    cut |= cutParts(record.AskContents, TextBounds::kMaxQuestionChars);
    for (QString *text : {&record.GUID, &record.PostImageUrl, &record.DownloadImageUrl, &record.LocalImageFile,
                          &record.Role, &record.ModelInfo})
        cut |= dropLong(*text);
    // erase returns the next entry, so the loop moves on without stepping past it.
    for (auto it = record.Info.begin(); it != record.Info.end();) {
        if (it.key().size() > TextBounds::kMaxAnswerChars || it.value().size() > TextBounds::kMaxAnswerChars) {
            it = record.Info.erase(it);
            cut = true;
        } else {
            ++it;
        }
    }
    return cut;
}

Platform::Result<ImportedRecords> readImportFile(const QString &path, const ImportLimits &limits,
                                                 QSet<QString> takenGuids,
                                                 const std::function<bool(qint64 bytesRead, qint64 fileSize)> &progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Platform::Failure{Platform::ErrorKind::Io, QStringLiteral("无法打开文件"), file.errorString()};
    // A pipe has no size to tell; its bytes are counted as they come.
    const qint64 size = file.isSequential() ? 0 : file.size();
    if (size > limits.maxBytes)
        return Platform::Failure{Platform::ErrorKind::TooLarge, QStringLiteral("文件过大"), {}};

    ImportedRecords outcome;

    // Each record is read as the tab always read one.
    const QSet<QString> takenBefore = takenGuids;
    RecordStreamSink sink;
    sink.build = limits.maxRecords;
    // Every text of a record is bounded by the answer's bound or a smaller one.
    sink.maxStringChars = TextBounds::kMaxAnswerChars;
    sink.take = [&](const QJsonObject &object) {
        RecordData record;
        record.fromExportJson(object);
        const bool cut = boundImportedRecord(record);
        // A record the topic has, or had earlier in the file, would only be a copy of it.
        if (!record.GUID.isEmpty() && takenGuids.contains(record.GUID)) {
            ++outcome.skipped;
            return;
        }
        if (cut)
            ++outcome.cut;
        if (record.GUID.isEmpty())
            record.GUID = QUuid::createUuid().toString(QUuid::WithoutBraces);
        takenGuids.insert(record.GUID);
        outcome.records.append(std::move(record));
    };
    sink.restart = [&] {
        outcome.records.clear();
        outcome.skipped = 0;
        outcome.cut = 0;
        takenGuids = takenBefore;
    };
    // Without a progress callback, reading always goes on.
    sink.keepGoing = [&](qint64 bytesRead) { return !progress || progress(bytesRead, size); };

    const Platform::Result<qsizetype> read = readRecordStream(&file, limits.maxBytes, sink);
    if (!read)
        return read.failure();
    // This counts every record object in the file, including those past maxRecords and those
    // skipped.
    outcome.recordsInFile = read.value();
    return outcome;
}

} // namespace RecordExchange
