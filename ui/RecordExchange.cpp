#include "ui/RecordExchange.h"

#include "chat/MessageRecord.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>

namespace RecordExchange {

QByteArray recordsToJson(const QList<MessageRecord *> &records)
{
    QJsonArray array;
    for (const MessageRecord *record : records)
        array.append(record->toExportJson());
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

QString recordsToText(const QList<MessageRecord *> &records)
{
    QString text;
    int round = 0;
    for (const MessageRecord *record : records) {
        text += QStringLiteral("=== 第 %1 轮 ===\n").arg(++round);
        text += QStringLiteral("用户:\n") + record->Ask + QStringLiteral("\n\n");
        text += QStringLiteral("助手:\n") + record->Answer + QStringLiteral("\n\n");
        if (!record->Reason.isEmpty())
            text += QStringLiteral("思考:\n") + record->Reason + QStringLiteral("\n\n");
        text += QLatin1Char('\n');
    }
    return text;
}

Parsed parseImport(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return {};
    if (document.isArray())
        return {true, document.array()};
    const QJsonValue wrapped = document.object().value(QLatin1String("RecordSelections"));
    if (document.isObject() && wrapped.isArray())
        return {true, wrapped.toArray()};
    return {};
}

bool writeAll(QIODevice *device, const QByteArray &bytes, QString *error)
{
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

FileResult saveFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode extraMode)
{
    // The old file is replaced, by a rename, only after every byte was written. The flush is
    // checked here because QSaveFile::commit does not notice a failure of its own last flush.
    QSaveFile file(path);
    FileResult result;
    if (!file.open(QIODevice::WriteOnly | extraMode)) {
        result.error = file.errorString();
    } else if (!writeAll(&file, bytes, &result.error)) {
        file.cancelWriting();
    } else if (!file.flush()) {
        result.error = file.errorString();
        file.cancelWriting();
    } else if (!file.commit()) {
        result.error = file.errorString();
    } else {
        result.ok = true;
    }
    return result;
}

ReadResult readFile(const QString &path, qint64 limit)
{
    ReadResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    if (file.size() > limit) {
        result.status = ReadResult::TooLarge;
        return result;
    }
    // Read one byte past the limit, in case the file grew after its size was taken.
    result.bytes = file.read(limit + 1);
    if (result.bytes.size() > limit) {
        result.bytes.clear();
        result.status = ReadResult::TooLarge;
    } else if (file.error() != QFileDevice::NoError) {
        result.bytes.clear();
        result.error = file.errorString();
        result.status = ReadResult::CannotRead;
    } else {
        result.status = ReadResult::Ok;
    }
    return result;
}

} // namespace RecordExchange
