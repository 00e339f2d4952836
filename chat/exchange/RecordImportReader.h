#pragma once

#include "chat/ContentPart.h"
#include "chat/exchange/RecordExchange.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>

class MessageRecord;
class QObject;

namespace RecordExchange {

struct ImportLimits
{
    qint64 maxBytes = kImportLimitBytes;
    qsizetype maxRecords = kImportMaxRecords;
};

// A record of an import file as plain data, made off the GUI thread: the fields that
// MessageRecord::fromExportJson fills.
struct ImportedRecord
{
    QString guid;
    QString ask;
    QString answer;
    QString reason;
    QString postImageUrl;
    QString downloadImageUrl;
    QString localImageFile;
    QString role;
    bool isSelected = false;
    bool isImage = false;
    bool isModelAnswer = false;
    QString modelInfo;
    QString answerEnd;
    QList<ContentPart> askContents;
    QMap<QString, QString> info;

    static ImportedRecord takeFrom(MessageRecord &record);
    MessageRecord *create(QObject *parent) const;
};

struct ImportOutcome
{
    enum Status { Ok, NotRecords, CannotOpen, CannotRead, TooLarge, Cancelled };
    Status status = CannotOpen;
    // Of the first maxRecords record objects of the file, in file order, those whose GUID is neither
    // taken nor held by an earlier record of the file. An empty GUID is replaced by a fresh one.
    QList<ImportedRecord> records;
    // Of the first maxRecords record objects, those left out for their GUID.
    qsizetype skipped = 0;
    // Record objects in the whole file.
    qsizetype recordsInFile = 0;
    // Why the file could not be read, for the log.
    QString error;
};

// Reads the import file at path; runs on any thread. progress is told the bytes read and the
// file's size (0 when it cannot be known) after each part read, and returns false to cancel.
ImportOutcome readImportFile(const QString &path, const ImportLimits &limits, QSet<QString> takenGuids,
                             const std::function<bool(qint64 bytesRead, qint64 fileSize)> &progress);

} // namespace RecordExchange
