#include "chat/ChatDataFile.h"

#include "chat/ChatDataFastRead.h"
#include "chat/ChatDataKeys.h"
#include "chat/MChatUnit.h"
#include "platform/ProfileLinks.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QThread>

#include <algorithm>
#include <optional>
#include <utility>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

ChatDataRead::ChatDataRead(ChatDataRead &&other) noexcept
    : status(other.status)
    , reason(std::move(other.reason))
    , currentGuid(std::move(other.currentGuid))
    , olderLayoutTopics(other.olderLayoutTopics)
    , records(other.records)
    , asRead(std::move(other.asRead))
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
        asRead = std::move(other.asRead);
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

namespace {

// Maps the pages of a large buffer about to be filled in one call rather than one fault at a
// time: faulting in hundreds of megabytes page by page costs about as much as reading them.
void prefault(char *data, qint64 size)
{
#if defined(Q_OS_LINUX) && defined(MADV_POPULATE_WRITE)
    constexpr quintptr kPage = 4096;
    const quintptr begin = (quintptr(data) + kPage - 1) & ~(kPage - 1);
    const quintptr end = (quintptr(data) + quintptr(size)) & ~(kPage - 1);
    // In slices: the call holds the process's memory-map lock for its whole range, and the GUI
    // thread needs that lock for its own allocations.
    constexpr quintptr kSlice = 8 * 1024 * 1024;
    for (quintptr at = begin; at < end; at += kSlice) {
        if (madvise(reinterpret_cast<void *>(at), std::min(kSlice, end - at), MADV_POPULATE_WRITE) != 0)
            break; // older systems refuse
    }
#else
    Q_UNUSED(data)
    Q_UNUSED(size)
#endif
}

// The whole file, with the spare capacity the fast reader parses in place.
bool readPadded(QFile &file, QByteArray &bytes)
{
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 expected = file.size();
    bytes.reserve(expected + kChatDataReadPadding + 1);
    prefault(bytes.data(), expected);
    bytes.resize(expected);
    const qint64 got = file.read(bytes.data(), expected);
    if (got < 0)
        return false;
    bytes.resize(got);
    const QByteArray rest = file.readAll(); // a file that grew meanwhile
    if (file.error() != QFileDevice::NoError)
        return false;
    bytes.append(rest);
    return true;
}

} // namespace

ChatDataRead readChatDataFile(const QString &path, QThread *home)
{
    // Through a link only a file of the owner's own is read: never a device, a folder, someone
    // else's file or nothing at all.
    if (Platform::ProfileLinks::isLink(path) && Platform::ProfileLinks::ownFileBehind(path).isEmpty()) {
        ChatDataRead read;
        read.status = ChatDataRead::Status::Unreadable;
        read.reason = QStringLiteral("链接指向的不是你自己的普通文件");
        return read;
    }
    QFile file(path);
    if (!file.exists())
        return ChatDataRead(); // Missing

    QByteArray bytes;
    if (!readPadded(file, bytes)) {
        ChatDataRead read;
        read.status = ChatDataRead::Status::Unreadable;
        read.reason = file.errorString();
        return read;
    }
    file.close();

    std::optional<ChatDataRead> fast = readChatDataFast(bytes, home);
    ChatDataRead read = fast ? std::move(*fast) : readChatDataJson(std::move(bytes), home);
    if (read.status == ChatDataRead::Status::Loaded)
        read.asRead = takeChatDataSnapshot(read.units(), read.currentGuid);
    return read;
}

ChatDataRead readChatDataJson(QByteArray bytes, QThread *home)
{
    ChatDataRead read;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    bytes = QByteArray();
    if (document.isNull())
        read.reason = parseError.errorString();
    else if (!document.isObject())
        read.reason = QStringLiteral("顶层不是 JSON 对象");
    else if (const QJsonValue topics = document.object().value(ChatDataKey::Topics);
             !topics.isUndefined() && !topics.isArray())
        read.reason =
            QStringLiteral("\"%1\" 不是数组").arg(ChatDataKey::Topics); // the topics are there, but unreadable
    if (!read.reason.isEmpty()) {
        read.status = ChatDataRead::Status::Damaged;
        return read;
    }

    read.status = ChatDataRead::Status::Loaded;
    const QJsonObject root = document.object();
    read.currentGuid = root.value(ChatDataKey::CurrentTopic).toString();
    const QJsonArray units = root.value(ChatDataKey::Topics).toArray();
    for (const QJsonValue &value : units) {
        const QJsonObject object = value.toObject();
        if (object.contains(TopicKey::OlderRecords))
            ++read.olderLayoutTopics;
        auto *unit = new MChatUnit;
        unit->fromJson(object);
        read.records += unit->recordCount();
        unit->moveToThread(home);
        read.addUnit(unit);
    }
    return read;
}
