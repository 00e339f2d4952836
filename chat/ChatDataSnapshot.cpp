#include "chat/ChatDataSnapshot.h"

#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"

namespace {

RecordSnapshot snapshotOf(const MessageRecord &record)
{
    RecordSnapshot copy;
    copy.answer = record.Answer;
    copy.ask = record.Ask;
    copy.askContents = record.AskContents;
    copy.downloadImageUrl = record.DownloadImageUrl;
    copy.guid = record.GUID;
    copy.info = record.Info;
    copy.isImage = record.IsImage;
    copy.isModelAnswer = record.IsModelAnswer;
    copy.isSelected = record.IsSelected;
    copy.modelInfo = record.ModelInfo;
    copy.postImageUrl = record.PostImageUrl;
    copy.reason = record.Reason;
    copy.role = record.Role;
    return copy;
}

UnitSnapshot snapshotOf(const MChatUnit &unit)
{
    UnitSnapshot copy;
    copy.answerCache = unit.answerCache();
    copy.askCache = unit.askCache();
    copy.askWrapCache = unit.askWrapCache();
    copy.chatGuid = unit.chatGuid();
    copy.chatTitle = unit.chatTitle();
    copy.draftAsk = unit.DraftAsk;
    copy.draftParticipate = unit.DraftParticipate;
    copy.invokingGuid = unit.invokingGuid();
    copy.isPainter = unit.isPainter();
    copy.isViewer = unit.isViewer();
    copy.limitCache = unit.limitCache();
    copy.rawAnswerCache = unit.rawAnswerCache();
    const QList<MessageRecord *> records = unit.records();
    copy.records.reserve(records.size());
    for (const MessageRecord *record : records)
        copy.records.append(snapshotOf(*record));
    copy.role = unit.role();
    copy.roleHandlingGuid = unit.roleHandlingGuid();
    copy.selectedModel = unit.selectedModel();
    copy.selectedModelShowName = unit.selectedModelShowName();
    copy.selectedService = unit.selectedService();
    copy.showAsk = unit.showAsk();
    copy.showReason = unit.showReason();
    copy.showRole = unit.showRole();
    copy.thinkCache = unit.thinkCache();
    copy.thinkEffortCache = unit.thinkEffortCache();
    return copy;
}

} // namespace

ChatDataSnapshot takeChatDataSnapshot(const QList<MChatUnit *> &units, const QString &currentGuid)
{
    ChatDataSnapshot snapshot;
    snapshot.currentGuid = currentGuid;
    snapshot.units.reserve(units.size());
    for (const MChatUnit *unit : units)
        snapshot.units.append(snapshotOf(*unit));
    return snapshot;
}
