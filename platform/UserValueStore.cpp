/*
 * Keeps typed values in one JSON object: top-level keys, each mapping names to objects with a
 * "type" name and "data". A write reads the file, merges into the key and writes the whole file
 * back through replaceFileWhole. Reads parse the file each time and treat anything unreadable as
 * empty.
 */
#include "platform/UserValueStore.h"

#include "platform/WholeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace Platform {
namespace {

constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

// The values in the file; none when the file is too large, cannot be read or is no JSON object.
std::optional<QJsonObject> readValues(const QString &path)
{
    QFile file(path);
    // The size limit is checked before anything is read, so a file over 4 MiB is never loaded.
    if (file.size() > kMaxFileSize || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (file.error() != QFileDevice::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QJsonObject readAll(const QString &path)
{
    return readValues(path).value_or(QJsonObject());
}

// Moves a file that cannot be read out of the way, so that writing a fresh one loses nothing.
bool keepAside(const QString &path)
{
    const QString stem = path + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"));
    QString target = stem;
    // Names already differ by their millisecond stamp; a collision still gets _2, _3 and so on.
    for (int n = 2; QFile::exists(target); ++n)
        target = stem + QLatin1Char('_') + QString::number(n);
    return QFile::rename(path, target);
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
    QJsonObject root;
    if (QFile::exists(m_filePath)) {
        // An existing file that fails to parse is renamed aside first. If that rename fails,
        // nothing is written, so the unreadable file is never overwritten.
        if (const std::optional<QJsonObject> stored = readValues(m_filePath))
            root = *stored;
        else if (!keepAside(m_filePath))
            return false;
    }
    // A key that is missing or not an object starts empty. Values not named in values are kept,
    // and each named one is replaced whole.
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

    return bool(
        replaceFileWhole(m_filePath, QJsonDocument(root).toJson(QJsonDocument::Indented), FileKind::PrivateData));
}

std::optional<UserValueStore::Value> UserValueStore::value(const QString &key, const QString &name) const
{
    const QJsonObject entry = readAll(m_filePath).value(key).toObject().value(name).toObject();
    // A missing key, a missing name or an unknown type string gives no type, hence no value.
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
