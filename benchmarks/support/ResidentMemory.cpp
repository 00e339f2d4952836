/*
 * Reads the process's resident set on Linux from /proc/self/statm after returning freed heap to
 * the system; on other platforms it reports -1.
 */
#include "benchmarks/support/ResidentMemory.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#ifdef Q_OS_LINUX
#include <malloc.h>
#include <unistd.h>
#endif

namespace BenchSupport {

qint64 residentBytes()
{
#ifdef Q_OS_LINUX
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field counts resident pages; times the page size gives bytes, e.g. 1,000 pages of
    // 4,096 bytes are 4,096,000.
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : -1;
#else
    return -1;
#endif
}

} // namespace BenchSupport
