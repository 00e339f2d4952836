/*
 * Makes a folder's disk run out of space. The constructor tries once to mount a private tmpfs just
 * larger than the folder's files. When that works, fill() takes the remaining room with a filler
 * file; otherwise fill() sets a zero file size limit. drain() undoes either, and fill() and
 * drain() may alternate. The destructor drains, then detaches the mount.
 */
#include "tests/support/DiskFull.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace TestSupport {
namespace {

constexpr const char *kFillerName = ".disk-filler";
// Room for the folder's files and a little more; a save of anything larger fails.
constexpr qint64 kSpareBytes = 64 * 1024;

// Counts only the regular files directly in the folder, hidden ones included. Subfolders are
// neither counted here nor copied by copyFiles.
qint64 folderBytes(const QString &folder)
{
    qint64 total = 0;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        total += info.size();
    return total;
}

bool copyFiles(const QString &from, const QString &to)
{
    for (const QFileInfo &info : QDir(from).entryInfoList(QDir::Files | QDir::Hidden)) {
        // Stops at the first failed copy; QFile::copy does not overwrite a file that already
        // exists at the target.
        if (!QFile::copy(info.absoluteFilePath(), to + QLatin1Char('/') + info.fileName()))
            return false;
    }
    return true;
}

} // namespace

DiskFull::DiskFull(const QString &folder)
    : m_folder(QFileInfo(folder).absoluteFilePath())
{
    QDir().mkpath(m_folder);
    m_mounted = mount();
}

DiskFull::~DiskFull()
{
    // Draining first also drops a file size limit that may still be in force.
    drain();
#ifdef Q_OS_LINUX
    if (m_mounted)
        umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
#endif
}

QString DiskFull::mechanism() const
{
    return m_mounted ? QStringLiteral("tmpfs") : QStringLiteral("file size limit");
}

bool DiskFull::mount()
{
#ifdef Q_OS_LINUX
    // Only this process (and the children it starts) sees the mount, so nothing is left behind.
    if (unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    // The tmpfs mounted over the folder hides its files, so they are stashed first and copied back
    // in afterwards. The stash is deleted when mount() returns.
    QTemporaryDir stash;
    if (!stash.isValid() || !copyFiles(m_folder, stash.path()))
        return false;
    // Rounds up to whole 4096-byte pages plus 16 spare pages. For example, 10000 bytes of files:
    // (10000 + 65536) / 4096 = 18, plus 16 gives 34 pages, which is 139264 bytes.
    const qint64 size = ((folderBytes(m_folder) + kSpareBytes) / 4096 + 16) * 4096;
    const QByteArray options = "size=" + QByteArray::number(size) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) !=
        0)
        return false;
    if (!copyFiles(stash.path(), m_folder)) {
        umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
        return false;
    }
    return true;
#else
    return false;
#endif
}

bool DiskFull::fill()
{
#ifdef Q_OS_LINUX
    if (m_mounted) {
        const QByteArray path = QFile::encodeName(m_folder + QLatin1Char('/') + QLatin1String(kFillerName));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(64 * 1024, 'f');
        // Repeats 64 KiB writes until ENOSPC, then halves the chunk on each further ENOSPC. The
        // loop ends when halving 1 gives 0. EINTR retries; any other error stops filling.
        for (qsizetype chunk = block.size(); chunk > 0;) {
            const ssize_t written = ::write(fd, block.constData(), size_t(chunk));
            if (written < 0 && errno == ENOSPC)
                chunk /= 2; // down to the last byte
            else if (written < 0 && errno != EINTR)
                break;
        }
        ::close(fd);
        // A probe proves that not even one more byte fits.
        QFile probe(m_folder + QStringLiteral("/.probe"));
        // Flushing forces the buffered byte to the file system, so a full disk shows up as a
        // failed write or flush.
        const bool full = !probe.open(QIODevice::WriteOnly) || probe.write("x", 1) != 1 || !probe.flush();
        probe.close();
        probe.remove();
        return full;
    }
#endif
    // Used when no tmpfs is mounted, and on every system but Linux. Writes into the folder then
    // fail because of the process-wide limit.
    m_limit = std::make_unique<FileSizeLimit>(0);
    return m_limit->isActive();
}

void DiskFull::drain()
{
#ifdef Q_OS_LINUX
    if (m_mounted)
        QFile::remove(m_folder + QLatin1Char('/') + QLatin1String(kFillerName));
#endif
    m_limit.reset();
}

} // namespace TestSupport
