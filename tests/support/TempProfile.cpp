/*
 * Builds a throwaway profile. HOME, APPDATA and the XDG data, config, cache and runtime variables
 * each point at their own subfolder of one temporary directory, and each subfolder is created
 * before its variable is set. The runtime folder gets owner-only access, as the XDG base directory
 * rules require.
 */
#include "tests/support/TempProfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdlib>

namespace TestSupport {
namespace {
void setPath(const char *name, const QString &path)
{
    QDir().mkpath(path);
    qputenv(name, QFile::encodeName(path));
}
} // namespace

TempProfile::TempProfile()
    : m_dir(QDir::tempPath() + QStringLiteral("/quillmarsh-test-XXXXXX"))
{
    const QString base = m_dir.path();
    setPath("HOME", base + QStringLiteral("/home"));
    setPath("XDG_DATA_HOME", base + QStringLiteral("/data"));
    setPath("XDG_CONFIG_HOME", base + QStringLiteral("/config"));
    setPath("XDG_CACHE_HOME", base + QStringLiteral("/cache"));
    setPath("APPDATA", base + QStringLiteral("/appdata"));
    const QString runtime = base + QStringLiteral("/runtime");
    setPath("XDG_RUNTIME_DIR", runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TempProfile::~TempProfile() = default;

QString TempProfile::appDataDir() const
{
    // Follows the organisation and application names that setApplicationIdentity sets, under the
    // XDG_DATA_HOME folder set above.
    return m_dir.path() + QStringLiteral("/data/Orvelle/Quillmarsh");
}

void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Orvelle"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmarsh"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
}

} // namespace TestSupport
