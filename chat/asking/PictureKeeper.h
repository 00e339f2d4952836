#pragma once

#include "platform/Result.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class ApiClient;
class ChatManager;
class Logger;
class MChatUnit;
class MessageRecord;

// Keeps the picture of a painting record: downloads it from the service's address and keeps it in
// the picture folder beside the chat data (PictureStore), then names the file in the record. The
// download and the write never hold the caller; a reply for a record or topic deleted meanwhile
// leaves nothing behind. A download that failed is tried again at the next keep(); a reply that is
// no picture, or too large, is not asked for again while the program runs. The address stays in
// the record either way.
class PictureKeeper : public QObject
{
    Q_OBJECT
public:
    PictureKeeper(Logger *logger, ApiClient *api, ChatManager *chatManager, QObject *parent = nullptr);
    ~PictureKeeper() override;

    // The record's file when it is kept and still there; empty otherwise.
    QString keptFile(const MessageRecord *record) const;
    // Starts keeping the record's picture unless it is kept, on its way or refused before.
    void keep(MChatUnit *topic, const MessageRecord *record);

signals:
    // The record names its kept file now; the save has been asked for.
    void kept(MChatUnit *topic, MessageRecord *record);
    // The picture was not kept; notice is for the person.
    void notKept(const QString &notice);

private:
    void onDownloaded(const QString &topicGuid, const QPointer<MessageRecord> &record,
                      const Platform::Result<QByteArray> &download);
    void onWritten(const QString &topicGuid, const QPointer<MessageRecord> &record,
                   const Platform::Result<QString> &file);
    void forget(QObject *record);
    // The record, when it is still one of the topic's in the store.
    MessageRecord *stillStored(const QString &topicGuid, const QPointer<MessageRecord> &record) const;
    void refuse(const QPointer<MessageRecord> &record, const QString &notice, const QString &logLine, bool again);

    QPointer<Logger> m_logger;
    QPointer<ApiClient> m_api;
    QPointer<ChatManager> m_chatManager;
    // Records whose picture is on its way, and those refused for good, by record.
    QSet<const MessageRecord *> m_busy;
    QSet<const MessageRecord *> m_refused;
};
