#pragma once

#include "platform/WholeFile.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// A symbolic link found where a file or folder of the store belongs, renamed aside unfollowed.
struct MovedLink
{
    QString link;   // where it was
    QString target; // where it points
    QString aside;  // where the link is now
};

// What a save did about the daily copy.
struct ChatBackupReport
{
    QString kept;           // the copy this save made
    QString error;          // why no copy could be made; the save went on all the same
    QStringList removed;    // copies beyond the newest ones kept, and leftovers of interrupted saves
    QStringList notRemoved; // the same, where removing failed
    // The backups folder or today's copy, where they were links moved aside.
    QList<MovedLink> movedLinks;
};

// Daily copies of the chat data file, "<data folder>/backups/mChatData-yyyy-MM-dd.json", the newest
// kKept of them kept, owner-only like the file itself. A day's copy holds the file as it was before
// that day's first save, so a topic deleted or imported by mistake can be had back by copying it
// over the data file while the client is closed. The folder may be a link to a folder of the owner
// inside the data folder; a link anywhere else, and a link in place of a copy, is moved aside.
class ChatDataBackups
{
public:
    using Clock = std::function<QDateTime()>;
    static constexpr int kKept = 7;

    // clock dates the copies; the system's local time when empty.
    explicit ChatDataBackups(QString dataPath, Clock clock = {});

    QString dataPath() const { return m_dataPath; }
    QString folder() const;
    QString copyPath(const QDate &day) const;

    // Replaces the data file as Platform::replaceFileWhole does. When that succeeds and today has no copy
    // yet, the file it replaced becomes today's copy and older copies beyond kKept are removed.
    // Runs on the thread that saves; a failure of the copy never fails the save, it goes to report.
    Platform::Result<void> replaceDataFile(const QByteArray &bytes, ChatBackupReport *report) const;

private:
    Platform::Result<void> holdPreviousFile(const QString &pending, ChatBackupReport *report) const;
    void removeOldCopies(ChatBackupReport *report) const;

    QString m_dataPath;
    Clock m_clock;
};
