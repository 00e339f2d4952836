#include "chat/ChatDataWriter.h"

#include "chat/IndentedJsonWriter.h"

#include <QJsonObject>

// Members are written in QJsonObject's order (sorted by key), so that the bytes match
// MChatUnit::toJson and MessageRecord::toJson put through QJsonDocument.
namespace {

void writeString(IndentedJsonWriter &out, const char *key, const QString &value)
{
    out.key(QLatin1String(key));
    out.value(value);
}

void writeFlag(IndentedJsonWriter &out, const char *key, bool value)
{
    out.key(QLatin1String(key));
    out.value(value);
}

bool allAscii(const QMap<QString, QString> &map)
{
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        for (const QChar c : it.key()) {
            if (c.unicode() >= 0x80)
                return false;
        }
    }
    return true;
}

void writeInfo(IndentedJsonWriter &out, const QMap<QString, QString> &info)
{
    out.beginObject();
    if (allAscii(info)) {
        for (auto it = info.constBegin(); it != info.constEnd(); ++it) {
            out.key(it.key());
            out.value(it.value());
        }
    } else {
        // Let QJsonObject decide the order of keys beyond ASCII.
        QJsonObject object;
        for (auto it = info.constBegin(); it != info.constEnd(); ++it)
            object.insert(it.key(), it.value());
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            out.key(it.key());
            out.value(it.value().toString());
        }
    }
    out.endObject();
}

void writeRecord(IndentedJsonWriter &out, const RecordSnapshot &record)
{
    out.beginObject();
    writeString(out, "Answer", record.answer);
    if (!record.answerEnd.isEmpty())
        writeString(out, "AnswerEnd", record.answerEnd);
    writeString(out, "Ask", record.ask);
    out.key(QLatin1String("AskContents"));
    out.beginArray();
    for (const ContentPart &part : record.askContents) {
        out.beginObject();
        writeString(out, "PartContent", part.content);
        writeString(out, "PartType", part.type);
        out.endObject();
    }
    out.endArray();
    writeString(out, "DownloadImageUrl", record.downloadImageUrl);
    writeString(out, "GUID", record.guid);
    out.key(QLatin1String("Info"));
    writeInfo(out, record.info);
    writeFlag(out, "IsImage", record.isImage);
    writeFlag(out, "IsModelAnswer", record.isModelAnswer);
    writeFlag(out, "IsSelected", record.isSelected);
    if (!record.localImageFile.isEmpty())
        writeString(out, "LocalImageFile", record.localImageFile);
    writeString(out, "ModelInfo", record.modelInfo);
    writeString(out, "PostImageUrl", record.postImageUrl);
    writeString(out, "Reason", record.reason);
    writeString(out, "Role", record.role);
    out.endObject();
}

void writeUnit(IndentedJsonWriter &out, const UnitSnapshot &unit)
{
    out.beginObject();
    writeString(out, "AnswerCache", unit.answerCache);
    writeString(out, "AskCache", unit.askCache);
    writeFlag(out, "AskWrapCache", unit.askWrapCache);
    writeString(out, "ChatGuid", unit.chatGuid);
    writeString(out, "ChatTitle", unit.chatTitle);
    writeString(out, "DraftAsk", unit.draftAsk);
    writeFlag(out, "DraftParticipate", unit.draftParticipate);
    writeString(out, "InvokingGuid", unit.invokingGuid);
    writeFlag(out, "IsPainter", unit.isPainter);
    if (unit.isPinned)
        writeFlag(out, "IsPinned", true);
    writeFlag(out, "IsViewer", unit.isViewer);
    out.key(QLatin1String("LimitCache"));
    out.value(unit.limitCache);
    writeFlag(out, "RawAnswerCache", unit.rawAnswerCache);
    out.key(QLatin1String("Records"));
    out.beginArray();
    for (const RecordSnapshot &record : unit.records)
        writeRecord(out, record);
    out.endArray();
    writeString(out, "Role", unit.role);
    writeString(out, "RoleHandlingGuid", unit.roleHandlingGuid);
    writeString(out, "SelectedModel", unit.selectedModel);
    writeString(out, "SelectedModelShowName", unit.selectedModelShowName);
    writeString(out, "SelectedService", unit.selectedService);
    writeFlag(out, "ShowAsk", unit.showAsk);
    writeFlag(out, "ShowReason", unit.showReason);
    writeFlag(out, "ShowRole", unit.showRole);
    out.key(QLatin1String("ThinkCache"));
    out.value(unit.thinkCache);
    writeString(out, "ThinkEffortCache", unit.thinkEffortCache);
    out.endObject();
}

qsizetype estimateSize(const ChatDataSnapshot &snapshot)
{
    qsizetype size = 4096;
    for (const UnitSnapshot &unit : snapshot.units) {
        size += 1024;
        for (const RecordSnapshot &record : unit.records) {
            size += 1024 + 3 * (record.ask.size() + record.answer.size() + record.reason.size());
            for (const ContentPart &part : record.askContents)
                size += 96 + part.content.size();
        }
    }
    return size;
}

} // namespace

QByteArray chatDataBytes(const ChatDataSnapshot &snapshot)
{
    IndentedJsonWriter out(estimateSize(snapshot));
    out.beginObject();
    writeString(out, "CurrentChatUnitGUID", snapshot.currentGuid);
    out.key(QLatin1String("MChatUnits"));
    out.beginArray();
    for (const UnitSnapshot &unit : snapshot.units)
        writeUnit(out, unit);
    out.endArray();
    out.endObject();
    return out.take();
}

QByteArray chatDataBytes(const QList<MChatUnit *> &units, const QString &currentGuid)
{
    return chatDataBytes(takeChatDataSnapshot(units, currentGuid));
}
