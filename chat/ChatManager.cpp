#include "chat/ChatManager.h"

#include "app/logging/LogStream.h"
#include "app/logging/Logger.h"
#include "chat/ChatDataWriter.h"
#include "chat/MChatUnit.h"
#include "platform/PrivateFiles.h"
#include "platform/SaveLeftovers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <utility>

namespace {

const QString kUnitsKey = QStringLiteral("MChatUnits");
const QString kCurrentKey = QStringLiteral("CurrentChatUnitGUID");
const QString kOlderRecordsKey = QStringLiteral("RecordSelections");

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
{
    qRegisterMetaType<MChatUnit *>();
    Platform::PrivateFiles::makeFolder(QFileInfo(m_dataFilePath).absolutePath());
}

ChatManager::~ChatManager() = default;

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

void ChatManager::setCurrentChatUnitGUID(const QString &guid)
{
    m_currentChatUnitGUID = guid;
    saveData();
}

void ChatManager::updateChatUnit(MChatUnit *unit)
{
    Q_UNUSED(unit)
    saveData();
}

QByteArray ChatManager::dataBytes() const
{
    return chatDataBytes(m_units, m_currentChatUnitGUID);
}

bool ChatManager::writeData(QIODevice *device, QString *error) const
{
    const QByteArray bytes = dataBytes();
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = device->write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            if (error)
                *error = device->errorString();
            return false;
        }
        done += written;
    }
    return true;
}

bool ChatManager::saveData()
{
    bool saved = false;
    QString error;
    if (m_saveBlocked) {
        error = QStringLiteral("无法加载的数据文件仍在原处且未能另存，不予覆盖");
    } else {
        // The old file is replaced, by a rename, only after every byte was written. The flush is
        // checked here because QSaveFile::commit does not notice a failure of its own last flush.
        Platform::PrivateFiles::makeFolder(
            QFileInfo(m_dataFilePath).absolutePath()); // in case it was removed while running
        QSaveFile file(m_dataFilePath);
        if (!Platform::PrivateFiles::openForWriting(file)) {
            error = file.errorString();
        } else if (!writeData(&file, &error)) {
            file.cancelWriting();
        } else if (!file.flush()) {
            error = file.errorString();
            file.cancelWriting();
        } else if (!file.commit()) {
            error = file.errorString();
        } else {
            saved = true;
        }
    }
    if (!saved) {
        LogStream(m_logger, Logger::Error, QStringLiteral("无法保存聊天数据: %1")).arg(m_dataFilePath);
        LogStream(m_logger, Logger::Error, QStringLiteral("原因: %1")).arg(error);
        // Told once per run of failures; every later change tries again.
        if (!m_saveFailing) {
            m_saveFailing = true;
            emit saveFailed(error);
        }
        return false;
    }
    m_saveFailing = false;
    LogStream(m_logger, Logger::Info, QStringLiteral("已保存 %1 个话题")).arg(int(m_units.size()));
    return true;
}

void ChatManager::deleteAllUnits()
{
    const QList<MChatUnit *> units = std::exchange(m_units, {});
    qDeleteAll(units);
}

void ChatManager::loadData()
{
    deleteAllUnits();
    m_currentChatUnitGUID.clear();
    m_saveBlocked = false;

    QFile file(m_dataFilePath);
    if (!file.exists()) {
        LogStream(m_logger, Logger::Info, QStringLiteral("未找到聊天数据文件，跳过加载"));
        emit dataLoaded();
        return;
    }
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            file.close();
    }
    if (!file.isOpen()) {
        LogStream(m_logger, Logger::Error, QStringLiteral("无法读取聊天数据: %1")).arg(m_dataFilePath);
        preserveDamagedFile(file.errorString());
        emit dataLoaded();
        return;
    }
    file.close();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    bytes = QByteArray();
    QString damage;
    if (document.isNull())
        damage = parseError.errorString();
    else if (!document.isObject())
        damage = QStringLiteral("顶层不是 JSON 对象");
    else if (const QJsonValue topics = document.object().value(kUnitsKey); !topics.isUndefined() && !topics.isArray())
        damage = QStringLiteral("\"%1\" 不是数组").arg(kUnitsKey); // the topics are there, but unreadable
    if (!damage.isEmpty()) {
        LogStream(m_logger, Logger::Error, QStringLiteral("聊天数据文件格式错误"));
        preserveDamagedFile(damage);
        emit dataLoaded();
        return;
    }

    const QJsonObject root = document.object();
    m_currentChatUnitGUID = root.value(kCurrentKey).toString();
    const QJsonArray units = root.value(kUnitsKey).toArray();

    backUpOlderLayout(units);

    int records = 0;
    m_units.reserve(units.size());
    for (const QJsonValue &value : units) {
        auto *unit = new MChatUnit(this);
        unit->fromJson(value.toObject());
        records += unit->recordCount();
        m_units.append(unit);
    }
    LogStream(m_logger, Logger::Info, QStringLiteral("已加载聊天数据: %1 个话题, %2 条记录"))
        .arg(int(m_units.size()))
        .arg(records);
    removeSaveLeftovers();
    emit dataLoaded();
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

void ChatManager::backUpOlderLayout(const QJsonArray &units)
{
    const QString backupPath = m_dataFilePath + QStringLiteral(".duru.bak");
    for (const QJsonValue &value : units) {
        if (!value.toObject().contains(kOlderRecordsKey))
            continue;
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
    const QStringList candidates = data.absoluteDir().entryList(
        {data.fileName() + damagedCopyMarker() + QLatin1Char('*')}, QDir::Files, QDir::Name | QDir::Reversed);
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
