/*
 * Snapshots each chat unit's records for a worker thread, a deadline-bounded slice per call:
 * begin() fixes the units and their order, proceed() copies, and takeResult() hands over the list
 * and keeps its per-unit copies for reuse next time.
 */
#include "chat/search/SearchSource.h"

#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"

#include <utility>

namespace {

QVector<RecordData> copyRecords(const QList<MessageRecord *> &records)
{
    QVector<RecordData> copies;
    copies.reserve(records.size());
    for (const MessageRecord *record : records)
        copies.append(record->data());
    return copies;
}

} // namespace

void SearchSourceTaker::begin(const QList<MChatUnit *> &units)
{
    m_units.clear();
    m_units.reserve(units.size());
    for (MChatUnit *unit : units)
        m_units.append(unit);
    m_next = 0;
    m_result.clear();
    m_result.reserve(units.size());
    m_current.clear();
}

bool SearchSourceTaker::proceed(const QDeadlineTimer &deadline)
{
    while (m_next < m_units.size()) {
        // m_units holds QPointers, so a unit deleted since begin() reads as null and is skipped.
        const MChatUnit *unit = m_units.at(m_next++);
        if (!unit)
            continue;
        SourceTopic topic{unit->chatGuid(), unit->chatTitle(), {}};
        const QList<MessageRecord *> records = unit->records();
        const auto last = m_last.constFind(unit);
        topic.records = last != m_last.constEnd() && sharesTexts(*last, records) ? *last : copyRecords(records);
        m_current.insert(unit, topic.records);
        m_result.append(std::move(topic));
        // Checked after a topic is copied, so every call advances by at least one topic even past
        // its deadline.
        if (deadline.hasExpired())
            break;
    }
    return !isTaking();
}

SearchSource SearchSourceTaker::takeResult()
{
    m_last = std::exchange(m_current, {}); // topics gone since are forgotten
    return std::exchange(m_result, {});
}
