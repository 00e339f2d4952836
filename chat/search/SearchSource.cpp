#include "chat/search/SearchSource.h"

#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"

#include <utility>

namespace {

// The same characters in the same place: the copy still holds the record's text.
bool same(const QString &copy, const QString &live)
{
    return copy.constData() == live.constData() && copy.size() == live.size();
}

bool unchanged(const QVector<SourceRecord> &copies, const QList<MessageRecord *> &records)
{
    if (copies.size() != records.size())
        return false;
    for (qsizetype i = 0; i < copies.size(); ++i) {
        const SourceRecord &copy = copies.at(i);
        const MessageRecord &live = *records.at(i);
        if (!same(copy.guid, live.GUID) || !same(copy.ask, live.Ask) || !copy.parts.isSharedWith(live.AskContents) ||
            !same(copy.answer, live.Answer) || !same(copy.reason, live.Reason))
            return false;
    }
    return true;
}

QVector<SourceRecord> copyRecords(const QList<MessageRecord *> &records)
{
    QVector<SourceRecord> copies;
    copies.reserve(records.size());
    for (const MessageRecord *record : records)
        copies.append({record->GUID, record->Ask, record->AskContents, record->Answer, record->Reason});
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
        const MChatUnit *unit = m_units.at(m_next++);
        if (!unit)
            continue;
        SourceTopic topic{unit->chatGuid(), unit->chatTitle(), {}};
        const QList<MessageRecord *> records = unit->records();
        const auto last = m_last.constFind(unit);
        topic.records = last != m_last.constEnd() && unchanged(*last, records) ? *last : copyRecords(records);
        m_current.insert(unit, topic.records);
        m_result.append(std::move(topic));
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
