#include "chat/ChatDataBackups.h"

#include "platform/PrivateFiles.h"
#include "platform/ProfileLinks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <filesystem>
#include <system_error>
#include <utility>

namespace {
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
// The previous file under this name beside its copy-to-be, until the save that replaces it is done.
const QString kPendingSuffix = QStringLiteral(".pending");

// A link at path is renamed aside, unfollowed, and reported; false when it could not be.
bool moveLinkAside(const QString &path, ChatBackupReport *report)
{
    const QString target = Platform::ProfileLinks::linkText(path);
    const Platform::Result<QString> moved = Platform::ProfileLinks::moveAside(path);
    if (!moved) {
        report->error = moved.failure().message;
        return false;
    }
    report->movedLinks.append({path, target, moved.value()});
    return true;
}
} // namespace

ChatDataBackups::ChatDataBackups(QString dataPath, Clock clock)
    : m_dataPath(std::move(dataPath))
    , m_clock(std::move(clock))
{}

QString ChatDataBackups::folder() const
{
    return QFileInfo(m_dataPath).absolutePath() + QStringLiteral("/backups");
}

QString ChatDataBackups::copyPath(const QDate &day) const
{
    const QFileInfo data(m_dataPath);
    return folder() + QLatin1Char('/') + data.completeBaseName() + QLatin1Char('-') + day.toString(kDateFormat) +
           QLatin1Char('.') + data.suffix();
}

Platform::Result<void> ChatDataBackups::replaceDataFile(const QByteArray &bytes, ChatBackupReport *report) const
{
    const QDate today = (m_clock ? m_clock() : QDateTime::currentDateTime()).date();
    const QString target = copyPath(today);
    const QString pending = target + kPendingSuffix;
    // A link in place of the day's copy is no copy: it goes aside and a copy of its own is made.
    if (Platform::ProfileLinks::isLink(target) && !moveLinkAside(target, report))
        return Platform::replaceFileWhole(m_dataPath, bytes, Platform::FileKind::PrivateData);
    // A file held by a save that was killed before its copy was in place is the file before that
    // save: still the day's starting point.
    const bool heldEarlier = QFileInfo::exists(pending);
    bool holding = QFileInfo::exists(m_dataPath) && !QFileInfo::exists(target);
    if (holding && !heldEarlier) {
        const Platform::Result<void> held = holdPreviousFile(pending, report);
        if (!held)
            report->error = held.failure().detail;
        holding = held.ok();
    }

    const Platform::Result<void> result =
        Platform::replaceFileWhole(m_dataPath, bytes, Platform::FileKind::PrivateData);
    if (!holding)
        return result;
    if (!result) {
        // Still the file in place: the next save that succeeds holds it again.
        if (!heldEarlier)
            QFile::remove(pending);
        return result;
    }
    QFile held(pending);
    if (!held.rename(target)) {
        report->error = held.errorString();
        held.remove();
        return result;
    }
    report->kept = target;
    removeOldCopies(report);
    return result;
}

// A second link to the file costs neither time nor space, and the save leaves its content alone:
// it writes a new file and renames that over the name. Where the file system has no links, a copy.
Platform::Result<void> ChatDataBackups::holdPreviousFile(const QString &pending, ChatBackupReport *report) const
{
    const QString dataFolder = QFileInfo(m_dataPath).absolutePath();
    if (Platform::ProfileLinks::isLink(folder()) &&
        Platform::ProfileLinks::ownFolderBehind(folder(), dataFolder).isEmpty() && !moveLinkAside(folder(), report)) {
        const QString message = QStringLiteral("无法移走链接 %1").arg(QDir::toNativeSeparators(folder()));
        return Platform::Failure{Platform::ErrorKind::Io, message, message};
    }
    if (!Platform::PrivateFiles::makeFolder(folder())) {
        const QString message = QStringLiteral("无法创建文件夹 %1").arg(QDir::toNativeSeparators(folder()));
        return Platform::Failure{Platform::ErrorKind::Io, message, message};
    }
    // The file itself, should the data file's name be a symbolic link to it; that file is copied,
    // as tightening a second link to it would change its mode.
    const QString source = QFileInfo(m_dataPath).canonicalFilePath();
    std::error_code linkError = std::make_error_code(std::errc::operation_not_permitted);
    if (!Platform::ProfileLinks::isLink(m_dataPath))
        std::filesystem::create_hard_link(QFile::encodeName(source).toStdString(),
                                          QFile::encodeName(pending).toStdString(), linkError);
    QFile previous(source);
    if (linkError && !previous.copy(pending))
        return Platform::Failure{Platform::ErrorKind::Io, QStringLiteral("无法备份文件 %1").arg(source),
                                 previous.errorString()};
    Platform::PrivateFiles::restrictFile(pending);
    return {};
}

// Only names of this store's copies are touched, oldest dates first; whatever else is in the
// folder stays.
void ChatDataBackups::removeOldCopies(ChatBackupReport *report) const
{
    const QString base = QRegularExpression::escape(QFileInfo(m_dataPath).completeBaseName());
    const QString suffix = QRegularExpression::escape(QLatin1Char('.') + QFileInfo(m_dataPath).suffix());
    const QRegularExpression copyName(QStringLiteral("^%1-(\\d{4}-\\d{2}-\\d{2})%2(%3)?$")
                                          .arg(base, suffix, QRegularExpression::escape(kPendingSuffix)));
    QMap<QDate, QString> copies;
    QStringList leftovers;
    const QDir dir(folder());
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = copyName.match(name);
        if (!match.hasMatch())
            continue;
        if (match.hasCaptured(2))
            leftovers << name;
        else if (const QDate day = QDate::fromString(match.captured(1), kDateFormat); day.isValid())
            copies.insert(day, name);
    }
    while (copies.size() > kKept)
        leftovers << copies.take(copies.firstKey());
    for (const QString &name : std::as_const(leftovers)) {
        const QString path = dir.filePath(name);
        (QFile::remove(path) ? report->removed : report->notRemoved) << path;
    }
}
