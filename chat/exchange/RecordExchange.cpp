/*
 * Turns records into the two export forms and reads an import held in memory. recordsToJson
 * collects each record's export object into one indented array. recordsToText writes a numbered
 * transcript. parseImport wraps the bytes in a buffer device and runs them through the same
 * streaming reader that reads files, gathering every record object it builds.
 */
#include "chat/exchange/RecordExchange.h"

#include "chat/ContentPart.h"
#include "chat/MessageRecord.h"

#include "chat/exchange/RecordImportParser.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>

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
    // The question keeps CR LF from its parts and answers may bring CR: every line ends in LF alone.
    QString text;
    int round = 0;
    for (const MessageRecord *record : records) {
        // The counter is raised before use, so the first record is headed round 1.
        text += QStringLiteral("=== 第 %1 轮 ===\n").arg(++round);
        text += QStringLiteral("用户:\n") + toLfLineEndings(record->Ask) + QStringLiteral("\n\n");
        text += QStringLiteral("助手:\n") + toLfLineEndings(record->Answer) + QStringLiteral("\n\n");
        if (!record->Reason.isEmpty())
            text += QStringLiteral("思考:\n") + toLfLineEndings(record->Reason) + QStringLiteral("\n\n");
        // The sections already end in a blank line; this adds one more, so rounds are set apart by
        // two.
        text += QLatin1Char('\n');
    }
    return text;
}

Parsed parseImport(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    Parsed parsed;
    RecordStreamSink sink;
    sink.take = [&parsed](const QJsonObject &record) { parsed.records.append(record); };
    // A later "RecordSelections" member replaces an earlier one, so what was gathered from it is
    // dropped.
    sink.restart = [&parsed] { parsed.records = QJsonArray(); };
    // The limit is the data's own size, so TooLarge cannot occur, and with no keepGoing there is
    // no cancelling.
    parsed.ok = readRecordStream(&buffer, bytes.size(), sink).ok();
    if (!parsed.ok)
        parsed.records = QJsonArray();
    return parsed;
}

} // namespace RecordExchange
