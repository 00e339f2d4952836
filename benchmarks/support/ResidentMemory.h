#pragma once

#include <QtGlobal>

namespace BenchSupport {

// Resident memory in bytes, after handing freed heap back to the system; -1 where it cannot be read.
qint64 residentBytes();

} // namespace BenchSupport
