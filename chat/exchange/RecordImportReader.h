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
    // Of the records, those cut to the bounds of a record's texts (see boundImportedRecord).
    qsizetype cut = 0;
    // Record objects in the whole file.
    qsizetype recordsInFile = 0;
};

// Appended where an imported text was cut to its bound.
inline const QString kImportCutMark = QStringLiteral("\n\n（导入时已截断）");

// Holds a record read from a file to the bounds of a live one (TextBounds): a question, an answer
// or a reasoning beyond its bound is cut, kImportCutMark included, to its bound; question parts
// beyond it together are cut there and the mark added as a part of its own; any other text beyond
// the answer's bound, which only a broken file holds, is dropped. True when anything was cut.
bool boundImportedRecord(RecordData &record);

// Reads the import file at path; runs on any thread. progress is told the bytes read and the
// file's size (0 when it cannot be known) after each part read, and returns false to cancel. A
// failure is one of readRecordStream's, or Io when the file cannot be opened (the reason in the
// detail), or TooLarge when its size is over the limit before anything is read.
Platform::Result<ImportedRecords>
readImportFile(const QString &path, const ImportLimits &limits, QSet<QString> takenGuids,
               const std::function<bool(qint64 bytesRead, qint64 fileSize)> &progress);

} // namespace RecordExchange
