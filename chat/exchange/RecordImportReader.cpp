#include "chat/exchange/RecordImportReader.h"

#include "chat/exchange/RecordImportParser.h"

#include <QFile>
#include <QUuid>

#include <utility>

namespace RecordExchange {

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
    sink.take = [&](const QJsonObject &object) {
        RecordData record;
        record.fromExportJson(object);
        // A record the topic has, or had earlier in the file, would only be a copy of it.
        if (!record.GUID.isEmpty() && takenGuids.contains(record.GUID)) {
            ++outcome.skipped;
            return;
        }
        if (record.GUID.isEmpty())
            record.GUID = QUuid::createUuid().toString(QUuid::WithoutBraces);
        takenGuids.insert(record.GUID);
        outcome.records.append(std::move(record));
    };
    sink.restart = [&] {
        outcome.records.clear();
        outcome.skipped = 0;
        takenGuids = takenBefore;
    };
    sink.keepGoing = [&](qint64 bytesRead) { return !progress || progress(bytesRead, size); };

    const Platform::Result<qsizetype> read = readRecordStream(&file, limits.maxBytes, sink);
    if (!read)
        return read.failure();
    outcome.recordsInFile = read.value();
    return outcome;
}

} // namespace RecordExchange
