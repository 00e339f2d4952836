#include "chat/ChatManager.h"

#include "framework/logging/LogStream.h"
#include "framework/logging/Logger.h"
#include "chat/ChatDataFile.h"
#include "chat/ChatDataSnapshot.h"
#include "chat/ChatDataWriter.h"
#include "chat/ChatSaveQueue.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "chat/PictureStore.h"
#include "chat/TopicListModel.h"
#include "framework/WorkerExecutor.h"
#include "platform/PrivateFiles.h"
#include "platform/ProfileLinks.h"
#include "platform/SaveLeftovers.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

QString newGuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool sameContent(const QString &a, const QString &b)
{
    QFile first(a);
    QFile second(b);
    if (first.size() != second.size() || !first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 chunk = 1 << 20;
    while (!first.atEnd()) {
        if (first.read(chunk) != second.read(chunk))
            return false;
    }
    return first.error() == QFileDevice::NoError && second.error() == QFileDevice::NoError;
}

} // namespace

ChatManager::ChatManager(Logger *logger, QObject *parent)
    : QObject(parent)
    , m_logger(logger)
    , m_dataFilePath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/") +
                     QStringLiteral("mChatData.json"))
    , m_backups(m_dataFilePath)
{
    qRegisterMetaType<MChatUnit *>();
    Platform::PrivateFiles::makeFolder(QFileInfo(m_dataFilePath).absolutePath());
    m_topicModel = new TopicListModel(this);
}

ChatManager::~ChatManager()
{
    if (m_load) {
        // Nobody will see these topics; the worker has let go of them once it is done.
        m_load->done.wait();
        qDeleteAll(m_load->read->takeUnits());
        m_load.reset();
    }
    stopWorker();
}

void ChatManager::initialize()
{
    if (m_worker)
        return;
    m_worker = new Framework::WorkerExecutor(this);
    m_worker->start();
    // Most saves change one topic: the snapshot reuses the records of the others.
    m_snapshots = std::make_unique<ChatSnapshotTaker>();
    m_saves = new ChatSaveQueue(m_backups, m_worker, [this] { return snapshotToWrite(); }, this);
    connect(m_saves, &ChatSaveQueue::written, this, &ChatManager::reportSave);
    connect(m_saves, &ChatSaveQueue::written, this,
            [this](const ChatSaveOutcome &outcome) { onSaveWritten(outcome.saved.ok()); });
}

void ChatManager::shutdown()
{
    waitForSaves();
    stopWorker();
}

// From here on saves are written in the caller again.
void ChatManager::stopWorker()
{
    if (m_saves) {
        m_saves->waitForIdle();
        delete std::exchange(m_saves, nullptr);
        m_snapshots.reset();
    }
    if (m_load)
        finishBackgroundLoad();
    if (m_worker) {
        m_worker->stop();
        delete std::exchange(m_worker, nullptr);
    }
}

void ChatManager::setBackupClock(ChatDataBackups::Clock clock)
{
    Q_ASSERT(!m_saves);
    m_backups = ChatDataBackups(m_dataFilePath, std::move(clock));
}

MChatUnit *ChatManager::findChatUnit(const QString &guid) const
{
    for (MChatUnit *unit : m_units) {
        if (unit->chatGuid() == guid)
            return unit;
    }
    return nullptr;
}

MChatUnit *ChatManager::createChatUnit(const QString &title)
{
    auto *unit = new MChatUnit(this);
    unit->setChatGuid(newGuid());
    unit->setChatTitle(title.isEmpty() ? QStringLiteral("新话题") : title);
    unit->setRole(QStringLiteral("你是一个有用的助手"));
    unit->setThinkCache(MChatUnit::kDefaultThink);
    unit->setLimitCache(MChatUnit::kDefaultLimit);
    m_units.append(unit);
    saveData();
    LogStream(m_logger, Logger::Info, QStringLiteral("创建新话题: %1 [%2]"))
        .arg(unit->chatTitle())
        .arg(unit->chatGuid());
    emit chatUnitCreated(unit);
    return unit;
}

bool ChatManager::deleteChatUnit(const QString &guid)
{
    MChatUnit *unit = findChatUnit(guid);
    if (!unit)
        return false;
    unit->deleteLater();
    m_units.removeOne(unit);
    // A deleted topic is no longer the one to reopen at the next log-in.
    if (m_currentChatUnitGUID == guid)
        m_currentChatUnitGUID.clear();
    saveData();
    QStringList pictures;
    for (const MessageRecord *record : unit->records()) {
        if (!record->LocalImageFile.isEmpty())
            pictures.append(record->LocalImageFile);
    }
    releasePictures(pictures);
    LogStream(m_logger, Logger::Info, QStringLiteral("删除话题: %1")).arg(guid);
    emit chatUnitDeleted(guid);
    return true;
}

void ChatManager::renameChatUnit(const QString &guid, const QString &title)
{
    MChatUnit *unit = findChatUnit(guid);
    if (!unit)
        return;
    unit->setChatTitle(title);
    saveData();
    emit chatUnitChanged(unit);
}

void ChatManager::setChatUnitPinned(const QString &guid, bool pinned)
{
    MChatUnit *unit = findChatUnit(guid);
    if (!unit || unit->isPinned() == pinned)
        return;
    unit->setPinned(pinned);
    saveData();
    emit chatUnitChanged(unit);
}

void ChatManager::setCurrentChatUnitGUID(const QString &guid)
{
    m_currentChatUnitGUID = guid;
    if (m_load)
        m_currentSetWhileLoading = true;
    saveData();
}

void ChatManager::setAwaitingAnswerGuid(const QString &guid)
{
    if (guid == m_awaitingAnswerGuid)
        return;
    const QString previous = std::exchange(m_awaitingAnswerGuid, guid);
    emit awaitingAnswerChanged(previous, guid);
}

void ChatManager::updateChatUnit(MChatUnit *unit)
{
    Q_UNUSED(unit)
    saveData();
}

QString ChatManager::pictureFolder() const
{
    return PictureStore::folderBeside(m_dataFilePath);
}

void ChatManager::releasePictures(const QStringList &names)
{
    if (names.isEmpty())
        return;
    for (const QString &name : names)
        m_releasedPictures.append({m_writesStarted, name});
    // Without the worker the save has been written already, in the caller.
    if (!m_saves && !m_saveFailing && !m_saveBlocked)
        deleteReleasedPictures(m_writesStarted + 1);
}

void ChatManager::onSaveWritten(bool ok)
{
    const quint64 written = ++m_writesDone;
    if (ok)
        deleteReleasedPictures(written);
}

// Deletes the released pictures whose release came before the snapshot numbered coveredBy was
// taken, unless a record still names them (an import may have copied a record).
void ChatManager::deleteReleasedPictures(quint64 coveredBy)
{
    QStringList due;
    QList<std::pair<quint64, QString>> waiting;
    for (const auto &released : std::as_const(m_releasedPictures)) {
        if (released.first < coveredBy)
            due.append(released.second);
        else
            waiting.append(released);
    }
    if (due.isEmpty())
        return;
    m_releasedPictures = waiting;
    QSet<QString> named;
    for (const MChatUnit *unit : std::as_const(m_units)) {
        for (const MessageRecord *record : unit->records()) {
            if (!record->LocalImageFile.isEmpty())
                named.insert(record->LocalImageFile);
        }
    }
    const QStringList removed = PictureStore(pictureFolder()).remove(due, named);
    if (!removed.isEmpty())
        LogStream(m_logger, Logger::Info, QStringLiteral("已删除 %1 张不再使用的绘画图片")).arg(removed.size());
}

QByteArray ChatManager::dataBytes() const
{
    return chatDataBytes(m_units, m_currentChatUnitGUID);
}

Platform::Result<void> ChatManager::writeData(QIODevice &device) const
{
    return Platform::writeEvery(device, dataBytes());
}

bool ChatManager::saveData()
{
    if (m_saveBlocked) {
        ChatSaveOutcome refused;
        const QString reason = QStringLiteral("无法加载的数据文件仍在原处且未能另存，不予覆盖");
        refused.saved = Platform::Failure{Platform::ErrorKind::Io, reason, reason};
        refused.topics = int(m_units.size());
        reportSave(refused);
        return false;
    }
    if (m_load) {
        // The file is still being read: writing now would replace it with what little is in memory.
        m_saveHeld = true;
        return true;
    }
    if (m_saves) {
        m_saves->request();
        return true;
    }
    return saveNow();
}

// Nothing is written when nothing changed since the file was read or last written: an exit or a
// save with nothing new leaves the file, its time and the daily copies alone.
std::optional<ChatDataSnapshot> ChatManager::snapshotToWrite()
{
    ChatDataSnapshot newest = m_snapshots->take(m_units, m_currentChatUnitGUID);
    if (m_onDisk && holdsSameData(newest, *m_onDisk))
        return std::nullopt;
    m_onDisk = newest;
    ++m_writesStarted;
    return newest;
}

bool ChatManager::saveNow()
{
    ChatSaveOutcome outcome;
    outcome.topics = int(m_units.size());
    outcome.saved = m_backups.replaceDataFile(dataBytes(), &outcome.backup);
    reportSave(outcome);
    return outcome.saved.ok();
}

bool ChatManager::waitForSaves()
{
    if (m_load)
        finishBackgroundLoad();
    if (m_saves)
        return m_saves->waitForIdle();
    return !m_saveFailing;
}

void ChatManager::reportSave(const ChatSaveOutcome &outcome)
{
    reportBackup(outcome.backup);
    if (!outcome.saved) {
        m_onDisk.reset(); // the file may hold anything now
        LogStream(m_logger, Logger::Error, QStringLiteral("无法保存聊天数据: %1")).arg(m_dataFilePath);
        LogStream(m_logger, Logger::Error, QStringLiteral("原因: %1")).arg(outcome.saved.failure().detail);
        // Told once per run of failures; every later change tries again.
        if (!m_saveFailing) {
            m_saveFailing = true;
            emit saveFailed(outcome.saved.failure().detail);
        }
        return;
    }
    m_saveFailing = false;
    LogStream(m_logger, Logger::Info, QStringLiteral("已保存 %1 个话题")).arg(outcome.topics);
}

// A copy that could not be made is only logged: the save itself went on.
void ChatManager::reportBackup(const ChatBackupReport &backup)
{
    if (!backup.kept.isEmpty())
        LogStream(m_logger, Logger::Info, QStringLiteral("已备份聊天数据: %1")).arg(backup.kept);
    if (!backup.error.isEmpty())
        LogStream(m_logger, Logger::Warning, QStringLiteral("无法备份聊天数据: %1")).arg(backup.error);
    for (const QString &path : backup.removed)
        LogStream(m_logger, Logger::Info, QStringLiteral("已删除较早的聊天数据备份: %1")).arg(path);
    for (const QString &path : backup.notRemoved)
        LogStream(m_logger, Logger::Warning, QStringLiteral("无法删除较早的聊天数据备份: %1")).arg(path);
    for (const MovedLink &moved : backup.movedLinks) {
        LogStream(m_logger, Logger::Warning, QStringLiteral("链接 %1 指向 %2，已移至 %3"))
            .arg(moved.link)
            .arg(moved.target)
            .arg(moved.aside);
        emit linkSetAside(moved.link, moved.target, moved.aside);
    }
}

void ChatManager::deleteAllUnits()
{
    const QList<MChatUnit *> units = std::exchange(m_units, {});
    if (!units.isEmpty())
        emit chatUnitsCleared();
    qDeleteAll(units);
}

// A store of hundreds of megabytes takes longer than a frame to free: the topics dropped by a
// background load go a few per turn, and the records the last snapshot kept go on the worker.
void ChatManager::retireUnits()
{
    if (m_snapshots) {
        std::shared_ptr<ChatSnapshotTaker> previous = std::exchange(m_snapshots, std::make_unique<ChatSnapshotTaker>());
        m_worker->submit(QStringLiteral("chat-retire"), [previous]() mutable { previous.reset(); });
    }
    if (m_units.isEmpty())
        return;
    if (m_retired.isEmpty())
        QTimer::singleShot(0, this, &ChatManager::deleteRetiredUnits);
    m_retired += std::exchange(m_units, {});
    emit chatUnitsCleared();
}

void ChatManager::deleteRetiredUnits()
{
    constexpr qint64 kTurnNs = 4'000'000;
    QElapsedTimer clock;
    clock.start();
    while (!m_retired.isEmpty() && clock.nsecsElapsed() < kTurnNs)
        delete m_retired.takeFirst();
    if (!m_retired.isEmpty())
        QTimer::singleShot(0, this, &ChatManager::deleteRetiredUnits);
}

void ChatManager::beginLoad()
{
    deleteAllUnits();
    m_currentChatUnitGUID.clear();
    m_saveBlocked = false;
    m_onDisk.reset();
}

void ChatManager::loadData()
{
    // Nothing requested is lost, and what is read is the newest file.
    waitForSaves();
    beginLoad();
    ChatDataRead read = readChatDataFile(m_dataFilePath, thread());
    applyRead(read);
    emit dataLoaded();
}

void ChatManager::startLoading()
{
    if (!m_worker) {
        loadData();
        return;
    }
    if (m_load)
        return;
    // Written before the read on the same worker: nothing requested is lost, and what is read is
    // the newest file.
    if (m_saves)
        m_saves->writeRequested();
    retireUnits();
    beginLoad();
    m_saveHeld = false;
    m_currentSetWhileLoading = false;

    auto read = std::make_shared<ChatDataRead>();
    auto done = std::make_shared<std::promise<void>>();
    const quint64 id = ++m_lastLoadId;
    m_load = BackgroundLoad{id, read, done->get_future().share()};
    m_worker->submit(QStringLiteral("chat-load"), [this, id, read, done, path = m_dataFilePath, home = thread()] {
        try {
            *read = readChatDataFile(path, home);
        } catch (const std::exception &e) {
            read->status = ChatDataRead::Status::Unreadable;
            read->reason = QString::fromLocal8Bit(e.what());
        } catch (...) {
            read->status = ChatDataRead::Status::Unreadable;
            read->reason = QStringLiteral("未知错误");
        }
        // Posted before done is set: the store waits for done before it can go away.
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                if (m_load && m_load->id == id)
                    finishBackgroundLoad();
            },
            Qt::QueuedConnection);
        done->set_value();
    });
}

void ChatManager::reload()
{
    // Read in about a frame; a larger store shows when it is there.
    constexpr qint64 kQuickBytes = 1 << 20;
    constexpr int kQuickMs = 40;
    const bool small = QFileInfo(m_dataFilePath).size() <= kQuickBytes;
    startLoading();
    if (m_load && small)
        finishBackgroundLoadWithin(kQuickMs);
}

bool ChatManager::finishBackgroundLoadWithin(int milliseconds)
{
    if (m_load->done.wait_for(std::chrono::milliseconds(milliseconds)) != std::future_status::ready)
        return false;
    finishBackgroundLoad();
    return true;
}

void ChatManager::finishBackgroundLoad()
{
    m_load->done.wait();
    const std::shared_ptr<ChatDataRead> read = m_load->read;
    m_load.reset();

    // Topics created while the file was read follow those of the file.
    const QList<MChatUnit *> createdMeanwhile = std::exchange(m_units, {});
    const QString currentMeanwhile = m_currentChatUnitGUID;
    applyRead(*read);
    if (!createdMeanwhile.isEmpty()) {
        m_units += createdMeanwhile;
        m_saveHeld = true;
    }
    if (m_currentSetWhileLoading) {
        m_currentChatUnitGUID = currentMeanwhile;
        m_saveHeld = true;
    }
    m_currentSetWhileLoading = false;
    emit dataLoaded();
    if (std::exchange(m_saveHeld, false))
        saveData();
}

void ChatManager::applyRead(ChatDataRead &read)
{
    switch (read.status) {
    case ChatDataRead::Status::Missing:
        LogStream(m_logger, Logger::Info, QStringLiteral("未找到聊天数据文件，跳过加载"));
        break;
    case ChatDataRead::Status::Unreadable:
        LogStream(m_logger, Logger::Error, QStringLiteral("无法读取聊天数据: %1")).arg(m_dataFilePath);
        if (!setDataLinkAside())
            preserveDamagedFile(read.reason);
        break;
    case ChatDataRead::Status::Damaged:
        LogStream(m_logger, Logger::Error, QStringLiteral("聊天数据文件格式错误"));
        if (!setDataLinkAside())
            preserveDamagedFile(read.reason);
        break;
    case ChatDataRead::Status::Loaded: {
        m_currentChatUnitGUID = read.currentGuid;
        backUpOlderLayout(read.olderLayoutTopics);
        const QList<MChatUnit *> units = read.takeUnits();
        for (MChatUnit *unit : units)
            unit->setParent(this);
        m_units = units;
        // The snapshot the reader took: the first save reuses its records instead of copying
        // every one, and a save with nothing changed writes nothing.
        if (m_snapshots) {
            m_snapshots->prime(m_units, read.asRead);
            m_onDisk = std::move(read.asRead);
        }
        LogStream(m_logger, Logger::Info, QStringLiteral("已加载聊天数据: %1 个话题, %2 条记录"))
            .arg(int(m_units.size()))
            .arg(read.records);
        removeSaveLeftovers();
        break;
    }
    }
}

// A save killed between writing its temporary file and renaming it leaves that file beside the
// store. Once the store itself has loaded, the leftovers are of no further use.
void ChatManager::removeSaveLeftovers()
{
    const Platform::SaveLeftovers leftovers = Platform::removeSaveLeftovers(m_dataFilePath);
    for (const QString &name : leftovers.removed)
        LogStream(m_logger, Logger::Info, QStringLiteral("已删除中断保存留下的临时文件: %1")).arg(name);
    for (const QString &name : leftovers.kept)
        LogStream(m_logger, Logger::Warning, QStringLiteral("无法删除中断保存留下的临时文件: %1")).arg(name);
}

// The file still holds topics of the older layout: keep a copy of it before a save converts it.
// Tried once per such topic while no copy exists, as each failure is worth a line.
void ChatManager::backUpOlderLayout(int olderLayoutTopics)
{
    const QString backupPath = m_dataFilePath + QStringLiteral(".duru.bak");
    // A link in that name is no copy: it goes aside, unfollowed, and a copy of its own is made.
    if (olderLayoutTopics > 0 && Platform::ProfileLinks::isLink(backupPath)) {
        const QString target = Platform::ProfileLinks::linkText(backupPath);
        const Platform::Result<QString> moved = Platform::ProfileLinks::moveAside(backupPath);
        if (!moved) {
            LogStream(m_logger, Logger::Error, QStringLiteral("备份 DURU 聊天数据失败: %1")).arg(backupPath);
            return;
        }
        emit linkSetAside(backupPath, target, moved.value());
    }
    for (int i = 0; i < olderLayoutTopics; ++i) {
        if (QFile::exists(backupPath))
            continue;
        const bool copied = QFile::copy(m_dataFilePath, backupPath);
        Platform::PrivateFiles::restrictFile(backupPath);
        if (copied)
            LogStream(m_logger, Logger::Info, QStringLiteral("已备份 DURU 聊天数据: %1")).arg(backupPath);
        else
            LogStream(m_logger, Logger::Error, QStringLiteral("备份 DURU 聊天数据失败: %1")).arg(backupPath);
    }
}

// The data file's name is a link to what is not the store: the link goes aside, unfollowed, so that
// the next save makes a file of the store's own and what it points at keeps its bytes. False when
// the name is no link.
bool ChatManager::setDataLinkAside()
{
    if (!Platform::ProfileLinks::isLink(m_dataFilePath))
        return false;
    const QString target = Platform::ProfileLinks::linkText(m_dataFilePath);
    const Platform::Result<QString> moved = Platform::ProfileLinks::moveAside(m_dataFilePath);
    if (!moved) {
        m_saveBlocked = true;
        LogStream(m_logger, Logger::Error, QStringLiteral("无法移走聊天数据的链接，本次运行不会保存: %1"))
            .arg(moved.failure().detail);
        emit dataDamaged(QString());
        return true;
    }
    LogStream(m_logger, Logger::Warning, QStringLiteral("聊天数据的链接指向 %1，已移至 %2"))
        .arg(target)
        .arg(moved.value());
    emit linkSetAside(m_dataFilePath, target, moved.value());
    return true;
}

// The store starts empty, so the next save would replace the file: keep it aside first.
void ChatManager::preserveDamagedFile(const QString &reason)
{
    LogStream(m_logger, Logger::Warning, QStringLiteral("原因: %1")).arg(reason);

    const QString existing = findIdenticalDamagedCopy();
    if (!existing.isEmpty()) {
        LogStream(m_logger, Logger::Warning, QStringLiteral("无法加载的聊天数据已另存于: %1")).arg(existing);
        emit dataDamaged(existing);
        return;
    }

    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"));
    QString target = m_dataFilePath + damagedCopyMarker() + stamp;
    for (int n = 2; QFile::exists(target); ++n)
        target = m_dataFilePath + damagedCopyMarker() + stamp + QLatin1Char('_') + QString::number(n);

    // A file that cannot be read cannot be copied either, but it can still be moved aside.
    if (QFile::copy(m_dataFilePath, target) || QFile::rename(m_dataFilePath, target)) {
        Platform::PrivateFiles::restrictFile(target);
        LogStream(m_logger, Logger::Warning, QStringLiteral("无法加载的聊天数据已另存为: %1")).arg(target);
        emit dataDamaged(target);
        return;
    }
    m_saveBlocked = true;
    LogStream(m_logger, Logger::Error, QStringLiteral("无法另存无法加载的聊天数据，本次运行不会覆盖: %1"))
        .arg(m_dataFilePath);
    emit dataDamaged(QString());
}

// A copy made by an earlier run that never got to save: keep that one instead of adding another.
QString ChatManager::findIdenticalDamagedCopy() const
{
    const QFileInfo data(m_dataFilePath);
    const QStringList candidates =
        data.absoluteDir().entryList({data.fileName() + damagedCopyMarker() + QLatin1Char('*')},
                                     QDir::Files | QDir::NoSymLinks, QDir::Name | QDir::Reversed);
    for (const QString &name : candidates) {
        const QString path = data.absoluteDir().filePath(name);
        if (sameContent(m_dataFilePath, path))
            return path;
    }
    return QString();
}

QString ChatManager::exportChatUnitJson(const QString &guid) const
{
    const MChatUnit *unit = findChatUnit(guid);
    if (!unit)
        return QString();
    return QString::fromUtf8(QJsonDocument(unit->toJson()).toJson(QJsonDocument::Indented));
}

MChatUnit *ChatManager::importChatUnit(const QString &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (document.isNull() || !document.isObject())
        return nullptr;
    auto *unit = new MChatUnit(this);
    unit->fromJson(document.object());
    unit->setChatGuid(newGuid());
    m_units.append(unit);
    saveData();
    LogStream(m_logger, Logger::Info, QStringLiteral("导入话题: %1")).arg(unit->chatTitle());
    emit chatUnitCreated(unit);
    return unit;
}
