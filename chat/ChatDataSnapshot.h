#pragma once

#include "chat/RecordData.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVector>

class MChatUnit;

// A plain copy of what the chat data file holds, taken on the thread that owns the topics and
// handed to another thread to be written. Every text is an implicitly shared copy, so taking it
// costs little and later changes of the topics never reach it. Its records are RecordData values.
struct UnitSnapshot
{
    QString answerCache;
    QString askCache;
    bool askWrapCache = true;
    QString chatGuid;
    QString chatTitle;
    QString draftAsk;
    bool draftParticipate = false;
    QString invokingGuid;
    bool isPainter = false;
    bool isPinned = false;
    bool isViewer = false;
    int limitCache = 0;
    bool rawAnswerCache = false;
    QVector<RecordData> records;
    QString role;
    QString roleHandlingGuid;
    QString selectedModel;
    QString selectedModelShowName;
    QString selectedService;
    bool showAsk = true;
    bool showReason = false;
    bool showRole = false;
    int thinkCache = 0;
    QString thinkEffortCache;
};

struct ChatDataSnapshot
{
    QVector<UnitSnapshot> units;
    QString currentGuid;
};

ChatDataSnapshot takeChatDataSnapshot(const QList<MChatUnit *> &units, const QString &currentGuid);

// Whether a snapshot taken by ChatSnapshotTaker holds what an earlier one held. Records count as the
// same only when the taker reused them, so a doubt always reads as a change: the answer may be
// false for equal data, never true for different data.
bool holdsSameData(const ChatDataSnapshot &later, const ChatDataSnapshot &earlier);

// Takes snapshots again and again, reusing the records of a topic whose records still share every
// text with the previous snapshot: unchanged records cost a comparison of pointers instead of a
// copy, which keeps a snapshot of a store of hundreds of megabytes within a few milliseconds.
class ChatSnapshotTaker
{
public:
    ChatDataSnapshot take(const QList<MChatUnit *> &units, const QString &currentGuid);
    // Starts from a snapshot of these topics taken elsewhere (by the reader of the file), in the
    // same order, so that the next take reuses its records.
    void prime(const QList<MChatUnit *> &units, const ChatDataSnapshot &snapshot);

private:
    QHash<const MChatUnit *, QVector<RecordData>> m_lastRecords;
};
