#pragma once

#include "chat/ChatDataBackups.h"
#include "chat/ChatDataSnapshot.h"
#include "framework/IService.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <future>
#include <memory>
#include <optional>
#include <utility>

class ChatDataRead;
class ChatSaveQueue;
class ChatSnapshotTaker;
class Logger;
class MChatUnit;
class QIODevice;
class TopicListModel;
struct ChatSaveOutcome;
namespace Framework {
class WorkerExecutor;
}

// Owns every topic and keeps them all in one file, "mChatData.json", in the application-data
// folder. A save replaces the file whole or not at all; a file that cannot be loaded is kept.
//
// Once started (initialize(), which the service registry calls), the file is written and read on
// a worker thread: saves requested during one turn of the event loop become one write of the
// newest state, and startLoading() reads the file without holding the caller. Before that, and
// after shutdown(), every save is written at once in the caller, as command-line helpers need.
// The first save of a day keeps the file it replaces as that day's copy (see ChatDataBackups).
class ChatManager
    : public QObject
    , public Framework::IService
{
    Q_OBJECT
public:
    explicit ChatManager(Logger *logger, QObject *parent = nullptr);
    // Writes what was requested and waits for it; a load still running is dropped.
    ~ChatManager() override;

    void initialize() override;
    // Writes what was requested, waits for it and stops the worker.
    void shutdown() override;

    QList<MChatUnit *> chatUnits() const { return m_units; }
    MChatUnit *findChatUnit(const QString &guid) const;
    MChatUnit *createChatUnit(const QString &title);
    bool deleteChatUnit(const QString &guid);
    void renameChatUnit(const QString &guid, const QString &title);
    // Saves and tells chatUnitChanged, as a rename does; nothing when the pin is already so.
    void setChatUnitPinned(const QString &guid, bool pinned);

    // The topics as a list model, which every list of topics shows; owned by the store.
    TopicListModel *topicModel() const { return m_topicModel; }

    // The topic whose answer is awaited; empty while none is. Not saved.
    QString awaitingAnswerGuid() const { return m_awaitingAnswerGuid; }
    void setAwaitingAnswerGuid(const QString &guid);

    QString currentChatUnitGUID() const { return m_currentChatUnitGUID; }
    void setCurrentChatUnitGUID(const QString &guid);
    void updateChatUnit(MChatUnit *unit);

    // Started: requests a save and returns at once; false only when saving is refused.
    // Otherwise: writes now and returns true when the file was replaced; on failure the previous
    // file is left as it was.
    bool saveData();
    // Writes every save requested so far and waits until it is on disk; a load in the background
    // is finished first. False when the last write failed.
    bool waitForSaves();
    // Replaces all topics by the file's, at once, after the saves requested so far.
    void loadData();
    // Started: the same in the background; the topics are empty until dataLoaded. Otherwise the
    // same as loadData().
    void startLoading();
    // Reads the file again as startLoading() does, after the saves requested so far, none of them
    // awaited here. A small store is given a moment to come back, so it shows in this turn.
    void reload();
    bool isLoading() const { return m_load.has_value(); }
    QString dataFilePath() const { return m_dataFilePath; }
    // Where the pictures of paintings are kept (see PictureStore).
    QString pictureFolder() const;
    // The picture files of records just removed and saved without them: each is deleted once a
    // save begun after this call is on disk, unless a record still names it.
    void releasePictures(const QStringList &names);
    QString backupFolder() const { return m_backups.folder(); }
    // The clock that dates the daily copies; set before initialize().
    void setBackupClock(ChatDataBackups::Clock clock);

    QString exportChatUnitJson(const QString &guid) const;
    MChatUnit *importChatUnit(const QString &json);

    // The bytes of the data file for the topics in memory.
    QByteArray dataBytes() const;
    // Writes dataBytes() to an open device, checking every write.
    Platform::Result<void> writeData(QIODevice &device) const;

    // The suffix of the copy kept of a data file that could not be loaded, before its time stamp.
    static QString damagedCopyMarker() { return QStringLiteral(".damaged-"); }

signals:
    void chatUnitCreated(MChatUnit *unit);
    void chatUnitDeleted(QString guid);
    void chatUnitChanged(MChatUnit *unit);
    void dataLoaded();
    // Every topic was dropped for a load, before they are deleted; dataLoaded follows.
    void chatUnitsCleared();
    void awaitingAnswerChanged(const QString &previousGuid, const QString &guid);
    // The data file could not be loaded. keptCopy is where it was kept aside; empty when no copy
    // could be made, in which case the file stays in place and saving is refused.
    void dataDamaged(const QString &keptCopy);
    // A symbolic link in place of a file or folder of the store pointed at something that is not
    // the store's (or at nothing): the link itself was renamed to aside and never written through,
    // and the store goes on with a file or folder of its own.
    void linkSetAside(const QString &link, const QString &target, const QString &aside);
    // A save failed after the previous one succeeded; the topics stay in memory and the next
    // change tries again. reason is the system's.
    void saveFailed(const QString &reason);

private:
    struct BackgroundLoad
    {
        quint64 id = 0;
        std::shared_ptr<ChatDataRead> read;
        std::shared_future<void> done;
    };

    void stopWorker();
    bool saveNow();
    void reportSave(const ChatSaveOutcome &outcome);
    void reportBackup(const ChatBackupReport &backup);
    void beginLoad();
    void finishBackgroundLoad();
    bool finishBackgroundLoadWithin(int milliseconds);
    void applyRead(ChatDataRead &read);
    std::optional<ChatDataSnapshot> snapshotToWrite();
    void deleteAllUnits();
    void retireUnits();
    void deleteRetiredUnits();
    void preserveDamagedFile(const QString &reason);
    bool setDataLinkAside();
    QString findIdenticalDamagedCopy() const;
    void backUpOlderLayout(int olderLayoutTopics);
    void removeSaveLeftovers();
    void onSaveWritten(bool ok);
    void deleteReleasedPictures(quint64 coveredBy);

    Logger *m_logger = nullptr;
    QList<MChatUnit *> m_units;
    TopicListModel *m_topicModel = nullptr;
    QString m_awaitingAnswerGuid;
    QString m_currentChatUnitGUID;
    QString m_dataFilePath;
    ChatDataBackups m_backups;
    // Set while a data file that could not be loaded is still in place and could not be kept
    // aside: saving would destroy it.
    bool m_saveBlocked = false;
    bool m_saveFailing = false;

    Framework::WorkerExecutor *m_worker = nullptr;
    ChatSaveQueue *m_saves = nullptr;
    std::unique_ptr<ChatSnapshotTaker> m_snapshots;
    // What the file holds once the writes asked for succeed: as read, or as last handed to a
    // write. Unknown (empty) after a failed write and when nothing was read, so that every save
    // writes then.
    std::optional<ChatDataSnapshot> m_onDisk;
    std::optional<BackgroundLoad> m_load;
    quint64 m_lastLoadId = 0;
    // A save requested while a load runs waits for its end.
    bool m_saveHeld = false;
    bool m_currentSetWhileLoading = false;
    // Dropped by a background load; deleted a few per turn.
    QList<MChatUnit *> m_retired;
    // Released pictures, each with the number of writes started before its release: a write started
    // later no longer names it. Writes end in the order they were started.
    QList<std::pair<quint64, QString>> m_releasedPictures;
    quint64 m_writesStarted = 0;
    quint64 m_writesDone = 0;
};
