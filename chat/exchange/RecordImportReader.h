#pragma once

#include "chat/RecordData.h"
#include "chat/exchange/RecordExchange.h"
#include "platform/Result.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace RecordExchange {

struct ImportLimits
{
    qint64 maxBytes = kImportLimitBytes;
    qsizetype maxRecords = kImportMaxRecords;
};

struct ImportedRecords
{
    // Of the first maxRecords record objects of the file, in file order, those whose GUID is neither
    // taken nor held by an earlier record of the file, read off the GUI thread as
    // RecordData::fromExportJson reads them. An empty GUID is replaced by a fresh one.
    QList<RecordData> records;
    // Of the first maxRecords record objects, those left out for their GUID.
    qsizetype skipped = 0;
    // Record objects in the whole file.
    qsizetype recordsInFile = 0;
};

// Reads the import file at path; runs on any thread. progress is told the bytes read and the
// file's size (0 when it cannot be known) after each part read, and returns false to cancel. A
// failure is one of readRecordStream's, or Io when the file cannot be opened (the reason in the
// detail), or TooLarge when its size is over the limit before anything is read.
Platform::Result<ImportedRecords>
readImportFile(const QString &path, const ImportLimits &limits, QSet<QString> takenGuids,
               const std::function<bool(qint64 bytesRead, qint64 fileSize)> &progress);

} // namespace RecordExchange
