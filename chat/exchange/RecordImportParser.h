#pragma once

#include "platform/Result.h"

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <limits>

class QIODevice;

// The import file read as a stream: a JSON array of record objects, or an object holding such an
// array under "RecordSelections". Only the records wanted are built; the rest of the file is
// checked and counted without being kept, so memory follows what is imported, not the file.
namespace RecordExchange {

// The device is read this many bytes at a time; between two reads the reader may be stopped.
inline constexpr qint64 kImportChunkBytes = 64 * 1024;

struct RecordStreamSink
{
    // The first `build` record objects are handed to take; later ones are only counted.
    qsizetype build = std::numeric_limits<qsizetype>::max();
    std::function<void(const QJsonObject &record)> take;
    // A string of a record longer than this, in UTF-16 code units, is handed over cut to one or two
    // units more (a pair is never split), so the taker can tell it was longer; the rest is never
    // made a QString.
    qsizetype maxStringChars = std::numeric_limits<qsizetype>::max();
    // A later "RecordSelections" member replaces an earlier one: what was taken is dropped.
    std::function<void()> restart;
    // Called after each read with the bytes read so far; false stops the reading.
    std::function<bool(qint64 bytesRead)> keepGoing;
};

// Reads the device from its position to its end, at most maxBytes. The record objects in the whole
// file (other elements of the array are not records), or a failure: Parse for what is not JSON or
// JSON of another shape, TooLarge for more than maxBytes, Io when the device cannot be read (its
// reason in the detail), Cancelled when keepGoing said no.
Platform::Result<qsizetype> readRecordStream(QIODevice *device, qint64 maxBytes, const RecordStreamSink &sink);

} // namespace RecordExchange
