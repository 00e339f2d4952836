/*
 * Serialises a ChatDataSnapshot to indented JSON bytes through IndentedJsonWriter, without
 * building a QJsonDocument. chatDataBytes writes the top-level object, writeUnit each topic and
 * writeRecord each record, with every member going through writeString or writeFlag and keys taken
 * from ChatDataKeys.h. The key order inside each writer is hard-coded and must stay sorted.
 * estimateSize derives a size from the snapshot's text lengths and hands it to the writer before
 * writing starts.
 */
#include "chat/ChatDataWriter.h"

#include "chat/ChatDataKeys.h"
#include "chat/IndentedJsonWriter.h"

#include <QJsonObject>

// Members are written in QJsonObject's order (sorted by key), so that the bytes match
// MChatUnit::toJson and MessageRecord::toJson put through QJsonDocument.
namespace {

void writeString(IndentedJsonWriter &out, const JsonKey &key, const QString &value)
{
    out.key(key);
    out.value(value);
}

void writeFlag(IndentedJsonWriter &out, const JsonKey &key, bool value)
{
    out.key(key);
    out.value(value);
}

// Only keys are checked, because values have no effect on the order of members.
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
    // For all-ASCII keys the QMap's own order is used as it stands, which avoids building a
    // QJsonObject per record. A single key at or above 0x80 sends the whole map down the slower
    // path.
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
            // Every value was inserted as a string, so toString returns it unchanged.
            out.value(it.value().toString());
        }
    }
    out.endObject();
}

void writeRecord(IndentedJsonWriter &out, const RecordData &record)
{
    out.beginObject();
    writeString(out, RecordKey::Answer, record.Answer);
    // AnswerEnd is written only when the answer did not end whole, so records that did end whole
    // carry no AnswerEnd member.
    if (record.AnswerEnd != AnswerEnding::Whole)
        writeString(out, RecordKey::AnswerEnd, answerEndingText(record.AnswerEnd));
    writeString(out, RecordKey::Ask, record.Ask);
    // AskContents is always written, as an empty array when there are no parts. Each part's keys
    // are sorted too, with PartContent before PartType.
    out.key(RecordKey::AskContents);
    out.beginArray();
    for (const ContentPart &part : record.AskContents) {
        out.beginObject();
        writeString(out, RecordKey::PartContent, part.content);
        writeString(out, RecordKey::PartType, part.type);
        out.endObject();
    }
    out.endArray();
    writeString(out, RecordKey::DownloadImageUrl, record.DownloadImageUrl);
    writeString(out, RecordKey::Guid, record.GUID);
    out.key(RecordKey::Info);
    writeInfo(out, record.Info);
    writeFlag(out, RecordKey::IsImage, record.IsImage);
    writeFlag(out, RecordKey::IsModelAnswer, record.IsModelAnswer);
    writeFlag(out, RecordKey::IsSelected, record.IsSelected);
    // LocalImageFile is omitted when empty, like AnswerEnd. Any new optional member must likewise
    // keep its sorted slot.
    if (!record.LocalImageFile.isEmpty())
        writeString(out, RecordKey::LocalImageFile, record.LocalImageFile);
    writeString(out, RecordKey::ModelInfo, record.ModelInfo);
    writeString(out, RecordKey::PostImageUrl, record.PostImageUrl);
    writeString(out, RecordKey::Reason, record.Reason);
    writeString(out, RecordKey::Role, record.Role);
    out.endObject();
}

void writeUnit(IndentedJsonWriter &out, const UnitSnapshot &unit)
{
    out.beginObject();
    writeString(out, TopicKey::AnswerCache, unit.answerCache);
    writeString(out, TopicKey::AskCache, unit.askCache);
    writeFlag(out, TopicKey::AskWrapCache, unit.askWrapCache);
    writeString(out, TopicKey::ChatGuid, unit.chatGuid);
    writeString(out, TopicKey::ChatTitle, unit.chatTitle);
    writeString(out, TopicKey::DraftAsk, unit.draftAsk);
    writeFlag(out, TopicKey::DraftParticipate, unit.draftParticipate);
    writeString(out, TopicKey::InvokingGuid, unit.invokingGuid);
    writeFlag(out, TopicKey::IsPainter, unit.isPainter);
    // IsPinned is written only when true, so an unpinned topic has no IsPinned member at all.
    if (unit.isPinned)
        writeFlag(out, TopicKey::IsPinned, true);
    writeFlag(out, TopicKey::IsViewer, unit.isViewer);
    out.key(TopicKey::LimitCache);
    out.value(unit.limitCache);
    writeFlag(out, TopicKey::RawAnswerCache, unit.rawAnswerCache);
    out.key(TopicKey::Records);
    out.beginArray();
    for (const RecordData &record : unit.records)
        writeRecord(out, record);
    out.endArray();
    writeString(out, TopicKey::Role, unit.role);
    writeString(out, TopicKey::RoleHandlingGuid, unit.roleHandlingGuid);
    writeString(out, TopicKey::SelectedModel, unit.selectedModel);
    writeString(out, TopicKey::SelectedModelShowName, unit.selectedModelShowName);
    writeString(out, TopicKey::SelectedService, unit.selectedService);
    writeFlag(out, TopicKey::ShowAsk, unit.showAsk);
    writeFlag(out, TopicKey::ShowReason, unit.showReason);
    writeFlag(out, TopicKey::ShowRole, unit.showRole);
    out.key(TopicKey::ThinkCache);
    out.value(unit.thinkCache);
    writeString(out, TopicKey::ThinkEffortCache, unit.thinkEffortCache);
    out.endObject();
}

qsizetype estimateSize(const ChatDataSnapshot &snapshot)
{
    qsizetype size = 4096;
    for (const UnitSnapshot &unit : snapshot.units) {
        size += 1024;
        for (const RecordData &record : unit.records) {
            // Each record adds a fixed 1024 plus three bytes per UTF-16 unit of its three long
            // texts, three being the most UTF-8 needs for one unit. For example, Ask 10, Answer
            // 200 and Reason 0 give 1024 + 630 = 1654. The record's other texts are not counted.
            size += 1024 + 3 * (record.Ask.size() + record.Answer.size() + record.Reason.size());
            for (const ContentPart &part : record.AskContents)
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
    // CurrentChatUnitGUID sorts before MChatUnits, so writing it first keeps the top level in
    // sorted order like everything below it.
    writeString(out, ChatDataKey::CurrentTopic, snapshot.currentGuid);
    out.key(ChatDataKey::Topics);
    out.beginArray();
    for (const UnitSnapshot &unit : snapshot.units)
        writeUnit(out, unit);
    out.endArray();
    out.endObject();
    return out.take();
}

QByteArray chatDataBytes(const QList<MChatUnit *> &units, const QString &currentGuid)
{
    // Takes a full copy of every topic each call, without the record reuse a ChatSnapshotTaker
    // provides.
    return chatDataBytes(takeChatDataSnapshot(units, currentGuid));
}
