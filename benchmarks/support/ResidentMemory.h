#pragma once

#include <QtGlobal>

namespace BenchSupport {

// Resident memory in bytes, after handing freed heap back to the system; -1 where it cannot be read.
qint64 residentBytes();

inline double mebibytes(qint64 bytes)
{
    return bytes / (1024.0 * 1024.0);
}

} // namespace BenchSupport
