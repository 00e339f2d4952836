#pragma once

#include <QFileDevice>
#include <QString>

namespace TestSupport {

// Makes a folder refuse new files for as long as the object lives, also for root (which ignores
// permission bits: there the folder is marked immutable). isReadOnly() tells whether it worked.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool isReadOnly() const { return m_readOnly; }

private:
    bool probeWritable() const;

    QString m_path;
    QFileDevice::Permissions m_permissions;
    bool m_immutable = false;
    bool m_readOnly = false;
};

} // namespace TestSupport
