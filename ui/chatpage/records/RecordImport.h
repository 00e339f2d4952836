#pragma once

#include "chat/MChatUnit.h"
#include "chat/exchange/RecordImportReader.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

class ChatManager;
class MessageRecord;
class RecordImportJob;

// One import of a record file into a topic. The file is read and its records made plain data on a
// worker; on the GUI thread they become records a batch per event-loop turn, and join the topic in
// one last turn. Until that turn the topic is not touched: cancelled, or left, or gone from the
// chat store, the import adds nothing.
class RecordImport : public QObject
{
    Q_OBJECT
public:
    struct Progress
    {
        enum Stage { Reading, Making };
        Stage stage = Reading;
        // Bytes read of the file's size (0 when unknown), or records made of those to add.
        qint64 done = 0;
        qint64 total = 0;
    };

    struct Result
    {
        enum Status { Imported, Cancelled, TopicLeft, NoRecords, NotRecords, TooLarge, CannotRead };
        Status status = Cancelled;
        qsizetype imported = 0;
        // Records left out because the topic already had their GUID (or the file had it earlier).
        qsizetype skipped = 0;
        // Record objects in the whole file.
        qsizetype inFile = 0;
        // Of those imported, records cut to the bounds of a record's texts.
        qsizetype cut = 0;
        // Why the file could not be opened or read, for the log.
        QString error = {};
    };

    RecordImport(const QString &path, const RecordExchange::ImportLimits &limits, MChatUnit *topic,
                 ChatManager *chatManager, QObject *parent = nullptr);
    ~RecordImport() override;

    MChatUnit *topic() const { return m_topic; }
    // Stops before the next part is read or the next batch made; finished follows.
    void cancel();
    // The topic is no longer the one to import into: stops as cancel does, finished with TopicLeft.
    void leave();
    bool isStopping() const { return m_stop != Result::Imported; }

signals:
    void progressed(const RecordImport::Progress &progress);
    void finished(const RecordImport::Result &result);

private:
    void onRead();
    void makeBatch();
    void addToTopic();
    void stop(Result::Status why);
    void finish(Result result);

    QPointer<MChatUnit> m_topic;
    QString m_topicGuid;
    QPointer<ChatManager> m_chatManager;
    RecordImportJob *m_job = nullptr;
    // Imported while nothing asked to stop; else why the import stops.
    Result::Status m_stop = Result::Imported;
    qsizetype m_inFile = 0;
    qsizetype m_skipped = 0;
    qsizetype m_cut = 0;
    QList<RecordData> m_plain;
    std::vector<std::unique_ptr<MessageRecord>> m_made;
    QTimer m_nextBatch;
    bool m_finished = false;
};
