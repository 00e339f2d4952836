#include "chat/ChatDataFile.h"

#include "chat/MChatUnit.h"
#include "platform/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSaveFile>
#include <QThread>

#include <utility>

namespace {
const QString kUnitsKey = QStringLiteral("MChatUnits");
const QString kCurrentKey = QStringLiteral("CurrentChatUnitGUID");
const QString kOlderRecordsKey = QStringLiteral("RecordSelections");
} // namespace

ChatFileResult writeAllBytes(QIODevice *device, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = device->write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return {false, device->errorString()};
        done += written;
    }
    return {true, QString()};
}

ChatFileResult replaceChatDataFile(const QString &path, const QByteArray &bytes)
{
    // The old file is replaced, by a rename, only after every byte was written. The flush is
    // checked here because QSaveFile::commit does not notice a failure of its own last flush.
    Platform::PrivateFiles::makeFolder(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!Platform::PrivateFiles::openForWriting(file))
        return {false, file.errorString()};
    if (ChatFileResult written = writeAllBytes(&file, bytes); !written.ok) {
        file.cancelWriting();
        return written;
    }
    if (!file.flush()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return {false, error};
    }
    if (!file.commit())
        return {false, file.errorString()};
    return {true, QString()};
}

ChatDataRead::ChatDataRead(ChatDataRead &&other) noexcept
    : status(other.status)
    , reason(std::move(other.reason))
    , currentGuid(std::move(other.currentGuid))
    , olderLayoutTopics(other.olderLayoutTopics)
    , records(other.records)
    , m_units(std::exchange(other.m_units, {}))
{}

ChatDataRead &ChatDataRead::operator=(ChatDataRead &&other) noexcept
{
    if (this != &other) {
        qDeleteAll(std::exchange(m_units, std::exchange(other.m_units, {})));
        status = other.status;
        reason = std::move(other.reason);
        currentGuid = std::move(other.currentGuid);
        olderLayoutTopics = other.olderLayoutTopics;
        records = other.records;
    }
    return *this;
}

ChatDataRead::~ChatDataRead()
{
    qDeleteAll(m_units);
}

QList<MChatUnit *> ChatDataRead::takeUnits()
{
    return std::exchange(m_units, {});
}

ChatDataRead readChatDataFile(const QString &path, QThread *home)
{
    ChatDataRead read;
    QFile file(path);
    if (!file.exists())
        return read; // Missing

    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            file.close();
    }
    if (!file.isOpen()) {
        read.status = ChatDataRead::Status::Unreadable;
        read.reason = file.errorString();
        return read;
    }
    file.close();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    bytes = QByteArray();
    if (document.isNull())
        read.reason = parseError.errorString();
    else if (!document.isObject())
        read.reason = QStringLiteral("顶层不是 JSON 对象");
    else if (const QJsonValue topics = document.object().value(kUnitsKey); !topics.isUndefined() && !topics.isArray())
        read.reason = QStringLiteral("\"%1\" 不是数组").arg(kUnitsKey); // the topics are there, but unreadable
    if (!read.reason.isEmpty()) {
        read.status = ChatDataRead::Status::Damaged;
        return read;
    }

    read.status = ChatDataRead::Status::Loaded;
    const QJsonObject root = document.object();
    read.currentGuid = root.value(kCurrentKey).toString();
    const QJsonArray units = root.value(kUnitsKey).toArray();
    for (const QJsonValue &value : units) {
        const QJsonObject object = value.toObject();
        if (object.contains(kOlderRecordsKey))
            ++read.olderLayoutTopics;
        auto *unit = new MChatUnit;
        unit->fromJson(object);
        read.records += unit->recordCount();
        unit->moveToThread(home);
        read.addUnit(unit);
    }
    return read;
}
