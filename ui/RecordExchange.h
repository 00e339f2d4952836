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

// Import files larger than this are refused before they are read.
inline constexpr qint64 kImportLimitBytes = 256LL * 1024 * 1024;

// The indented JSON array of the records' exchange objects, in list order.
QByteArray recordsToJson(const QList<MessageRecord *> &records);
// "=== 第 n 轮 ===", the question, the answer and, when there is one, the reasoning per record.
QString recordsToText(const QList<MessageRecord *> &records);

struct Parsed
{
    // False when the bytes are neither an array nor an object with a "RecordSelections" array.
    bool ok = false;
    QJsonArray records;
};
Parsed parseImport(const QByteArray &bytes);

struct FileResult
{
    bool ok = false;
    // Why it failed, for the log (the person sees a fixed message).
    QString error;
};

// Writes every byte or reports why not.
bool writeAll(QIODevice *device, const QByteArray &bytes, QString *error);
// Replaces the file at path whole, or leaves what was there untouched.
FileResult saveFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode extraMode = {});

struct ReadResult
{
    enum Status { Ok, CannotOpen, TooLarge, CannotRead };
    Status status = CannotOpen;
    QByteArray bytes;
    QString error;
};
// Reads a whole file of at most limit bytes.
ReadResult readFile(const QString &path, qint64 limit = kImportLimitBytes);

} // namespace RecordExchange
