#pragma once

#include "tests/support/FileSizeLimit.h"

#include <QString>

#include <memory>

namespace TestSupport {

// Makes a folder's disk run out of space while the object lives.
//
// Where the process may mount file systems (root on Linux), a small tmpfs is mounted over the
// folder, in a mount namespace of this process's own so that it disappears with the process; its
// files are the folder's files copied in. fill() then takes every free byte, drain() gives them
// back. Elsewhere fill() sets a file size limit of 0 for the whole process (FileSizeLimit: writes
// fail with EFBIG) and drain() lifts it. mechanism() names the one in use.
class DiskFull
{
public:
    explicit DiskFull(const QString &folder);
    ~DiskFull();
    DiskFull(const DiskFull &) = delete;
    DiskFull &operator=(const DiskFull &) = delete;

    bool isMounted() const { return m_mounted; }
    QString mechanism() const;

    // True when writes into the folder now fail.
    bool fill();
    void drain();

private:
    bool mount();

    QString m_folder;
    bool m_mounted = false;
    std::unique_ptr<FileSizeLimit> m_limit;
};

} // namespace TestSupport
