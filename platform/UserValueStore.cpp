#include "platform/UserValueStore.h"

#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace Platform {
namespace {

constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

QJsonObject readAll(const QString &path)
{
    QFile file(path);
    if (file.size() > kMaxFileSize || !file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

std::optional<UserValueStore::Type> typeFromName(const QString &name)
{
    for (auto type : {UserValueStore::Type::String, UserValueStore::Type::ExpandString, UserValueStore::Type::Dword}) {
        if (UserValueStore::typeName(type) == name)
            return type;
    }
    return std::nullopt;
}

} // namespace

UserValueStore::UserValueStore(QString filePath)
    : m_filePath(std::move(filePath))
{}

QString UserValueStore::typeName(Type type)
{
    switch (type) {
    case Type::String:
        return QStringLiteral("REG_SZ");
    case Type::ExpandString:
        return QStringLiteral("REG_EXPAND_SZ");
    case Type::Dword:
        return QStringLiteral("REG_DWORD");
    }
    return QString();
}

bool UserValueStore::setValues(const QString &key, const QList<NamedValue> &values)
{
    QJsonObject root = readAll(m_filePath);
    QJsonObject keyObject = root.value(key).toObject();
    for (const NamedValue &named : values) {
        QJsonObject entry;
        entry.insert(QStringLiteral("type"), typeName(named.value.type));
        if (named.value.type == Type::Dword)
            entry.insert(QStringLiteral("data"), static_cast<qint64>(named.value.data.toUInt()));
        else
            entry.insert(QStringLiteral("data"), named.value.data.toString());
        keyObject.insert(named.name, entry);
    }
    root.insert(key, keyObject);

    if (!PrivateFiles::makeFolder(QFileInfo(m_filePath).absolutePath()))
        return false;
    QSaveFile file(m_filePath);
    if (!PrivateFiles::openForWriting(file))
        return false;
    const QByteArray data = QJsonDocument(root).toJson(QJsonDocument::Indented);
    if (file.write(data) != data.size())
        return false;
    return file.commit();
}

std::optional<UserValueStore::Value> UserValueStore::value(const QString &key, const QString &name) const
{
    const QJsonObject entry = readAll(m_filePath).value(key).toObject().value(name).toObject();
    const std::optional<Type> type = typeFromName(entry.value(QStringLiteral("type")).toString());
    if (!type)
        return std::nullopt;
    Value result;
    result.type = *type;
    if (*type == Type::Dword)
        result.data = static_cast<quint32>(entry.value(QStringLiteral("data")).toInteger());
    else
        result.data = entry.value(QStringLiteral("data")).toString();
    return result;
}

QStringList UserValueStore::keys() const
{
    return readAll(m_filePath).keys();
}

} // namespace Platform
