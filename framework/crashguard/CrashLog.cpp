/*
 * Computes the crash guard's places, with the data directory taken from APPDATA or else the
 * generic data location. It appends crash-log entries, rotating the log at 5 MiB, and writes and
 * trims minidumps. The Prepared functions keep fixed-size copies of the places and of the first
 * nine sehErrorTable entries for handlers that must not allocate. refresh() fills them outside any
 * handler, and places() falls back to it once when it never ran. s_dumpWritten makes
 * writeMiniDumpOnce dump at most once per process.
 */
#include "framework/crashguard/CrashGuard.h"
#include "framework/crashguard/CrashGuardPlaces.h"

#include "framework/SehErrorTable.h"
#include "platform/DumpWriter.h"
#include "platform/LocalTime.h"
#include "platform/RawFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <atomic>

namespace CrashGuard {
namespace {

// The prefix names the dumps both when they are written and when trim picks which to delete.
// kCrashLogLimit is 5 × 1024 × 1024 = 5,242,880 bytes.
constexpr const char *kDumpPrefix = "Quillmarsh_";
constexpr int kDumpsKept = 10;
constexpr long long kCrashLogLimit = 5LL * 1024 * 1024;

struct CodeText
{
    std::uint32_t code = 0;
    Platform::FixedText<64> name;
    Platform::FixedText<128> message;
};

Prepared::Places s_places;
std::atomic<bool> s_placesReady{false};
// Only the first nine table entries fit. A slot left with an empty name never matches in codeText.
CodeText s_codeTexts[9];
// Shared by every caller of writeMiniDumpOnce across the terminate, pure-call, invalid-parameter
// and abort paths.
std::atomic<bool> s_dumpWritten{false};

} // namespace

namespace Prepared {

void refresh()
{
    Platform::LocalTime::prepare();
    s_places.folder.clear();
    // encodeName turns the path into file-system bytes, the form the raw writers take.
    s_places.folder.append(QFile::encodeName(dataDirectory()).toStdString());
    s_places.crashLog.clear();
    s_places.crashLog.append(QFile::encodeName(crashLogPath()).toStdString());
    const auto &table = Framework::sehErrorTable();
    // Bounded by both sizes: a table longer than nine entries is cut, and a shorter one leaves the
    // remaining slots as they were.
    for (std::size_t i = 0; i < table.size() && i < std::size(s_codeTexts); ++i) {
        s_codeTexts[i].code = table[i].code;
        s_codeTexts[i].name.clear();
        s_codeTexts[i].name.append(table[i].name.toStdString());
        s_codeTexts[i].message.clear();
        s_codeTexts[i].message.append(table[i].message.toStdString());
    }
    // Set only after every copy is made, so places() stops refreshing from then on.
    s_placesReady.store(true);
}

const Places &places()
{
    if (!s_placesReady.load())
        refresh();
    return s_places;
}

bool codeText(std::uint32_t code, std::string_view *name, std::string_view *message)
{
    for (const CodeText &entry : s_codeTexts) {
        // The empty-name test keeps an unused slot, whose code is 0, from matching code 0.
        if (entry.code == code && entry.name.size() > 0) {
            *name = entry.name.view();
            *message = entry.message.view();
            return true;
        }
    }
    return false;
}

} // namespace Prepared

QString dataDirectory()
{
    // A non-empty APPDATA wins; otherwise the generic data location is used. Paths are joined with
    // forward slashes.
    QString base = QString::fromLocal8Bit(qgetenv("APPDATA"));
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base + QStringLiteral("/Orvelle/Quillmarsh");
}

QString crashLogPath()
{
    return dataDirectory() + QStringLiteral("/Quillmarsh_crash.log");
}

QString crashLogOlderPath()
{
    return dataDirectory() + QStringLiteral("/Quillmarsh_crash.1.log");
}

QString dumpsDirectory()
{
    return dataDirectory() + QStringLiteral("/dumps");
}

QString newDumpPath()
{
    // The timestamp goes down to milliseconds, so each dump taken in a separate millisecond gets a
    // distinct name.
    return dataDirectory() + QStringLiteral("/Quillmarsh_") +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz")) + QStringLiteral(".dmp");
}

QString userValueStorePath()
{
    // This store sits under the generic config location, not in the data directory.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Orvelle/Quillmarsh/user-values.json");
}

void rotateCrashLog()
{
    // Threads writing at the same time: one rotates, the others write on.
    static std::atomic<bool> rotating{false};
    // exchange returns true when another thread is already rotating; that caller skips rotation
    // and goes on to write.
    if (rotating.exchange(true))
        return;
    Platform::RawFile::rotateIfLarger(QFile::encodeName(crashLogPath()).constData(),
                                      QFile::encodeName(crashLogOlderPath()).constData(), kCrashLogLimit);
    rotating.store(false);
}

void appendCrashLog(const QString &text)
{
    // Rotation is checked before every append.
    rotateCrashLog();
    // The paths are computed afresh and allocate, unlike the prepared copies used by the raw
    // handlers.
    const QByteArray folder = QFile::encodeName(dataDirectory());
    const QByteArray path = QFile::encodeName(crashLogPath());
    const QByteArray utf8 = text.toUtf8();
    // The local-time offset is refreshed before the entry is written.
    Platform::LocalTime::prepare();
    Platform::RawLogEntry entry(folder.constData(), path.constData());
    entry.write(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

void writeMiniDump(const Platform::ExceptionPointers *info)
{
    const Prepared::Places &places = Prepared::places();
    Platform::DumpWriter::Path path;
    // When the dump fails there is no [DUMP] line and no trim.
    if (!Platform::DumpWriter::write(places.folder.data(), kDumpPrefix, info, path))
        return;
    {
        Platform::RawLogEntry entry(places.folder.data(), places.crashLog.data());
        entry.write("[DUMP] ");
        entry.write(path.view());
    }
    // Trimming comes after the write, so the new dump is one of the kDumpsKept (10) that remain.
    Platform::DumpWriter::trim(places.folder.data(), kDumpPrefix, kDumpsKept);
}

void writeMiniDumpOnce()
{
    // Only the first caller, on any thread, writes the dump; later calls do nothing. Direct
    // writeMiniDump calls are not counted.
    if (!s_dumpWritten.exchange(true))
        writeMiniDump(nullptr);
}

} // namespace CrashGuard
