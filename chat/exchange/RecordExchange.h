#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QJsonArray>
#include <QList>
#include <QString>

class MessageRecord;

// The record export and import files: a JSON array of exchange objects (or an object holding one
// under "RecordSelections"), and the plain-text transcript.
namespace RecordExchange {

// Import files larger than this are refused: a file's text is kept in memory about twice over
// (the question also as its parts), so its size bounds what an import can cost.
inline constexpr qint64 kImportLimitBytes = 256LL * 1024 * 1024;
// Records taken from one file; the person is told of the rest. Each record is an object of its own
// in the topic, about a kilobyte even when small, and every save writes the topic whole: a hundred
// thousand records are far more than a conversation a person reads back, and take about 120 MB
// and a few tens of milliseconds on the GUI thread to add.
inline constexpr qsizetype kImportMaxRecords = 100000;

// The indented JSON array of the records' exchange objects, in list order.
QByteArray recordsToJson(const QList<MessageRecord *> &records);
// "=== 第 n 轮 ===", the question, the answer and, when there is one, the reasoning per record;
// every line ends in LF, on every system.
QString recordsToText(const QList<MessageRecord *> &records);

struct Parsed
{
    // False when the bytes are neither an array nor an object with a "RecordSelections" array.
    bool ok = false;
    // The record objects; other elements of the array are left out.
    QJsonArray records;
};
// The import file read from memory, as readImportFile reads it from disk.
Parsed parseImport(const QByteArray &bytes);

} // namespace RecordExchange
