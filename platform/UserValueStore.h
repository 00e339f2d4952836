#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace Platform {

// A per-user store of typed values under named keys, kept in one JSON file: the stand-in for the
// current user's registry hive. Each key is written whole and at once (through a save file).
class UserValueStore
{
public:
    enum class Type { String, ExpandString, Dword };
    struct Value
    {
        Type type = Type::String;
        QVariant data;
    };
    struct NamedValue
    {
        QString name;
        Value value;
    };

    explicit UserValueStore(QString filePath);

    QString filePath() const { return m_filePath; }
    // Creates the key when missing and sets the values in it; false when the file cannot be written.
    // A file that cannot be read is first moved aside ("<file>.damaged-<time>"), never overwritten.
    bool setValues(const QString &key, const QList<NamedValue> &values);
    std::optional<Value> value(const QString &key, const QString &name) const;
    QStringList keys() const;

    static QString typeName(Type type);

private:
    QString m_filePath;
};

} // namespace Platform
