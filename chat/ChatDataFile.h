#pragma once

#include "chat/ChatDataSnapshot.h"

#include <QByteArray>
#include <QList>
#include <QString>

class MChatUnit;
class QThread;

// Reading the chat data file, on whichever thread calls it (it is written whole through
// Platform::replaceFileWhole).

// What a read of the data file found. Owns the topics it built until they are taken.
class ChatDataRead
{
public:
    enum class Status { Missing, Unreadable, Damaged, Loaded };

    ChatDataRead() = default;
    ChatDataRead(const ChatDataRead &) = delete;
    ChatDataRead &operator=(const ChatDataRead &) = delete;
    ChatDataRead(ChatDataRead &&other) noexcept;
    ChatDataRead &operator=(ChatDataRead &&other) noexcept;
    ~ChatDataRead();

    Status status = Status::Missing;
    QString reason;            // why the file is unreadable or damaged
    QString currentGuid;       // "CurrentChatUnitGUID"
    int olderLayoutTopics = 0; // topics that still hold "RecordSelections"
    int records = 0;
    // The topics as read, before anyone could change them: what the file holds.
    ChatDataSnapshot asRead;

    const QList<MChatUnit *> &units() const { return m_units; }
    void addUnit(MChatUnit *unit) { m_units.append(unit); }
    QList<MChatUnit *> takeUnits();

private:
    QList<MChatUnit *> m_units;
};

// Reads and parses the file and builds its topics without a parent. They are moved to the thread
// home before the read returns, so a reader on a worker thread hands over topics that belong to
// the thread of the store. The file is only read.
ChatDataRead readChatDataFile(const QString &path, QThread *home);

// The same over the file's bytes through QJsonDocument: the reader of every file that
// readChatDataFast() leaves, and the measure it is tested against.
ChatDataRead readChatDataJson(QByteArray bytes, QThread *home);
