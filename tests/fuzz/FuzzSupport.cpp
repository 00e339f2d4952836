/*
 * Prepares each fuzz process before its first input. It points the XDG data, config and cache
 * variables and APPDATA at folders inside a fresh temporary directory, sets the organization and
 * application names, and creates an offscreen core or GUI application with Qt messages silenced.
 * scratchFolder and writeFile work inside that profile and so need initProcess first. fail prints
 * a finding and aborts.
 */
#include "tests/fuzz/FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace FuzzSupport {

namespace {
// Allocated once and never freed, so the profile folder lasts for the whole process.
QTemporaryDir *profile = nullptr;
}

void initProcess(int *argc, char ***argv, bool gui)
{
    profile = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/quillmarsh-fuzz-XXXXXX"));
    if (!profile->isValid())
        fail("no temporary folder");
    // The environment is set before the application object is created.
    const QByteArray root = profile->path().toLocal8Bit();
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("APPDATA", root + "/appdata");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(false);
    QCoreApplication::setOrganizationName(QStringLiteral("Orvelle"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmarsh"));
    if (gui)
        new QGuiApplication(*argc, *argv);
    else
        new QCoreApplication(*argc, *argv);
    // Qt's own messages about odd input are expected here and only slow the run down.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

QString scratchFolder()
{
    const QString path = profile->path() + QStringLiteral("/scratch");
    QDir().mkpath(path);
    return path;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure, just like a failed open.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail("cannot write the input file", path.toLocal8Bit());
}

void fail(const char *what, const QByteArray &detail)
{
    // The detail is cut to 2000 bytes, and abort makes the fuzzer record the input as a crash.
    std::fprintf(stderr, "FUZZ FINDING: %s\n%s\n", what, detail.left(2000).constData());
    std::abort();
}

} // namespace FuzzSupport
