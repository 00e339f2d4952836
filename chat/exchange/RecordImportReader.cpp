#include "chat/exchange/RecordImportReader.h"

#include "chat/MessageRecord.h"
#include "chat/exchange/RecordImportParser.h"

#include <QFile>
#include <QUuid>

#include <utility>

namespace RecordExchange {

ImportedRecord ImportedRecord::takeFrom(MessageRecord &record)
{
    ImportedRecord plain;
    plain.guid = std::move(record.GUID);
    plain.ask = std::move(record.Ask);
    plain.answer = std::move(record.Answer);
    plain.reason = std::move(record.Reason);
    plain.postImageUrl = std::move(record.PostImageUrl);
    plain.downloadImageUrl = std::move(record.DownloadImageUrl);
    plain.localImageFile = std::move(record.LocalImageFile);
    plain.role = std::move(record.Role);
    plain.isSelected = record.IsSelected;
    plain.isImage = record.IsImage;
    plain.isModelAnswer = record.IsModelAnswer;
    plain.modelInfo = std::move(record.ModelInfo);
    plain.answerEnd = std::move(record.AnswerEnd);
    plain.askContents = std::move(record.AskContents);
    plain.info = std::move(record.Info);
    return plain;
}

MessageRecord *ImportedRecord::create(QObject *parent) const
{
    auto *record = new MessageRecord(parent);
    record->GUID = guid;
    record->Ask = ask;
    record->Answer = answer;
    record->Reason = reason;
    record->PostImageUrl = postImageUrl;
    record->DownloadImageUrl = downloadImageUrl;
    record->LocalImageFile = localImageFile;
    record->Role = role;
    record->IsSelected = isSelected;
    record->IsImage = isImage;
    record->IsModelAnswer = isModelAnswer;
    record->ModelInfo = modelInfo;
    record->AnswerEnd = answerEnd;
    record->AskContents = askContents;
    record->Info = info;
    return record;
}

ImportOutcome readImportFile(const QString &path, const ImportLimits &limits, QSet<QString> takenGuids,
                             const std::function<bool(qint64 bytesRead, qint64 fileSize)> &progress)
{
    ImportOutcome outcome;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        outcome.error = file.errorString();
        return outcome;
    }
    // A pipe has no size to tell; its bytes are counted as they come.
    const qint64 size = file.isSequential() ? 0 : file.size();
    if (size > limits.maxBytes) {
        outcome.status = ImportOutcome::TooLarge;
        return outcome;
    }

    // Each record is read as the tab always read one, then handed over as plain data.
    MessageRecord scratch;
    const QSet<QString> takenBefore = takenGuids;
    RecordStreamSink sink;
    sink.build = limits.maxRecords;
    sink.take = [&](const QJsonObject &object) {
        scratch.fromExportJson(object);
        ImportedRecord record = ImportedRecord::takeFrom(scratch);
        // A record the topic has, or had earlier in the file, would only be a copy of it.
        if (!record.guid.isEmpty() && takenGuids.contains(record.guid)) {
            ++outcome.skipped;
            return;
        }
        if (record.guid.isEmpty())
            record.guid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        takenGuids.insert(record.guid);
        outcome.records.append(std::move(record));
    };
    sink.restart = [&] {
        outcome.records.clear();
        outcome.skipped = 0;
        takenGuids = takenBefore;
    };
    sink.keepGoing = [&](qint64 bytesRead) { return !progress || progress(bytesRead, size); };

    const RecordStreamResult read = readRecordStream(&file, limits.maxBytes, sink);
    switch (read.status) {
    case RecordStreamResult::Ok:
        outcome.status = ImportOutcome::Ok;
        outcome.recordsInFile = read.recordCount;
        return outcome;
    case RecordStreamResult::NotRecords:
        outcome.status = ImportOutcome::NotRecords;
        break;
    case RecordStreamResult::TooLarge:
        outcome.status = ImportOutcome::TooLarge;
        break;
    case RecordStreamResult::CannotRead:
        outcome.status = ImportOutcome::CannotRead;
        outcome.error = read.error;
        break;
    case RecordStreamResult::Stopped:
        outcome.status = ImportOutcome::Cancelled;
        break;
    }
    outcome.records.clear();
    outcome.skipped = 0;
    return outcome;
}

} // namespace RecordExchange
