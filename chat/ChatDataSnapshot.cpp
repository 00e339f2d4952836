/*
 * Builds ChatDataSnapshot copies of the topics and decides whether two snapshots hold the same
 * data. takeChatDataSnapshot copies every topic's settings and records, while
 * ChatSnapshotTaker::take keeps, per topic pointer, the records vector it last returned and hands
 * that same vector back when sharesTexts accepts the topic's current records. holdsSameData
 * depends on that reuse, so it is meant for consecutive takes of one taker, or a take after
 * prime().
 */
#include "chat/ChatDataSnapshot.h"

#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"

#include <tuple>
#include <utility>

namespace {

// Copies each record's data() in the topic's order, so the cost grows with the number of records.
// This is the copy the taker skips when it can reuse the previous vector.
QVector<RecordData> recordsOf(const MChatUnit &unit)
{
    const QList<MessageRecord *> records = unit.records();
    QVector<RecordData> copies;
    copies.reserve(records.size());
    for (const MessageRecord *record : records)
        copies.append(record->data());
    return copies;
}

// Everything but the records.
UnitSnapshot settingsOf(const MChatUnit &unit)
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
    copy.isPinned = unit.isPinned();
    copy.isViewer = unit.isViewer();
    copy.limitCache = unit.limitCache();
    copy.rawAnswerCache = unit.rawAnswerCache();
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

// Everything of a topic but its records, in the order of the fields.
auto settingsTie(const UnitSnapshot &unit)
{
    return std::tie(unit.answerCache, unit.askCache, unit.askWrapCache, unit.chatGuid, unit.chatTitle, unit.draftAsk,
                    unit.draftParticipate, unit.invokingGuid, unit.isPainter, unit.isPinned, unit.isViewer,
                    unit.limitCache, unit.rawAnswerCache, unit.role, unit.roleHandlingGuid, unit.selectedModel,
                    unit.selectedModelShowName, unit.selectedService, unit.showAsk, unit.showReason, unit.showRole,
                    unit.thinkCache, unit.thinkEffortCache);
}

} // namespace

bool holdsSameData(const ChatDataSnapshot &later, const ChatDataSnapshot &earlier)
{
    // Topics are compared by position, so the same topics in a swapped order read as a change.
    if (later.currentGuid != earlier.currentGuid || later.units.size() != earlier.units.size())
        return false;
    for (qsizetype i = 0; i < later.units.size(); ++i) {
        const UnitSnapshot &a = later.units.at(i);
        const UnitSnapshot &b = earlier.units.at(i);
        // isSharedWith compares storage, not contents: two equal record lists built by separate
        // copies give false, which is the allowed false negative.
        if (!a.records.isSharedWith(b.records) || settingsTie(a) != settingsTie(b))
            return false;
    }
    return true;
}

ChatDataSnapshot takeChatDataSnapshot(const QList<MChatUnit *> &units, const QString &currentGuid)
{
    ChatDataSnapshot snapshot;
    snapshot.currentGuid = currentGuid;
    snapshot.units.reserve(units.size());
    for (const MChatUnit *unit : units) {
        UnitSnapshot copy = settingsOf(*unit);
        copy.records = recordsOf(*unit);
        snapshot.units.append(std::move(copy));
    }
    return snapshot;
}

ChatDataSnapshot ChatSnapshotTaker::take(const QList<MChatUnit *> &units, const QString &currentGuid)
{
    ChatDataSnapshot snapshot;
    snapshot.currentGuid = currentGuid;
    snapshot.units.reserve(units.size());
    QHash<const MChatUnit *, QVector<RecordData>> records;
    records.reserve(units.size());
    for (const MChatUnit *unit : units) {
        UnitSnapshot copy = settingsOf(*unit);
        // The lookup is keyed by the topic's address, and sharesTexts must still accept the
        // current records before the old vector is reused.
        const auto last = m_lastRecords.constFind(unit);
        if (last != m_lastRecords.constEnd() && sharesTexts(*last, unit->records()))
            copy.records = *last;
        else
            copy.records = recordsOf(*unit);
        // This is stored even when the records were freshly copied, so the next take can reuse
        // them.
        records.insert(unit, copy.records);
        snapshot.units.append(std::move(copy));
    }
    m_lastRecords = std::move(records); // topics gone since are forgotten
    return snapshot;
}

void ChatSnapshotTaker::prime(const QList<MChatUnit *> &units, const ChatDataSnapshot &snapshot)
{
    Q_ASSERT(units.size() == snapshot.units.size());
    m_lastRecords.clear();
    m_lastRecords.reserve(units.size());
    // Entries are paired by index and bounded by both sizes, so a mismatch the assert does not
    // catch in release builds stops at the shorter list.
    for (qsizetype i = 0; i < units.size() && i < snapshot.units.size(); ++i)
        m_lastRecords.insert(units.at(i), snapshot.units.at(i).records);
}
