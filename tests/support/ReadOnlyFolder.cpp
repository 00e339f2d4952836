/*
 * Makes a folder refuse new files while the object lives. The constructor saves its permissions,
 * keeps only owner read and execute, sets the immutable attribute through chattr when the
 * effective uid is 0, and then tries a real write to report whether this worked. The destructor
 * undoes both steps in reverse order.
 */
#include "tests/support/ReadOnlyFolder.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace TestSupport {
namespace {
bool runChattr(const QString &flag, const QString &path)
{
    return QProcess::execute(QStringLiteral("chattr"), {flag, path}) == 0;
}
} // namespace

ReadOnlyFolder::ReadOnlyFolder(const QString &path)
    : m_path(path)
    , m_permissions(QFile::permissions(path))
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                    QFileDevice::ExeUser);
#ifdef Q_OS_UNIX
    if (geteuid() == 0)
        m_immutable = runChattr(QStringLiteral("+i"), path);
#endif
    m_readOnly = !probeWritable();
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    // The immutable flag is lifted first, because while it is set the permission change below
    // would be refused.
    if (m_immutable)
        runChattr(QStringLiteral("-i"), m_path);
    QFile::setPermissions(m_path, m_permissions);
}

bool ReadOnlyFolder::probeWritable() const
{
    QFile probe(m_path + QStringLiteral("/.write-probe"));
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.close();
    probe.remove();
    return true;
}

} // namespace TestSupport
