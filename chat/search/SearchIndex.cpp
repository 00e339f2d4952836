/*
 * Builds a searchable copy of the topics' records and searches it. build makes a new index from
 * the source and reuses the previous one where nothing changed. A topic whose record list is still
 * shared with the earlier build is taken whole. A record whose source strings still share their
 * data keeps its search text, so only changed records go through questionSearchText and
 * markdownSearchText. search scans each title, then each record's fields, counting every hit but
 * keeping at most kMaxHits. Both stop and return nullopt when cancelled says so.
 */
#include "chat/search/SearchIndex.h"

#include <QHash>

namespace {

// The same characters in the same place: the source did not change.
bool same(const QString &a, const QString &b)
{
    // Equal text held in another buffer counts as changed; that only costs a rebuild of the
    // record's search text.
    return a.constData() == b.constData() && a.size() == b.size();
}

} // namespace

std::optional<SearchIndex> SearchIndex::build(const SearchSource &source, const SearchIndex &previous,
                                              const Cancelled &cancelled)
{
    // The pointers point into previous, which outlives this call.
    QHash<QString, const Topic *> earlierTopics;
    earlierTopics.reserve(previous.m_topics.size());
    for (const Topic &topic : previous.m_topics)
        earlierTopics.insert(topic.guid, &topic);

    SearchIndex index;
    index.m_topics.reserve(source.size());
    for (const SourceTopic &copy : source) {
        Topic topic;
        topic.guid = copy.guid;
        topic.title = copy.title;
        topic.source = copy.records;
        const Topic *earlier = earlierTopics.value(copy.guid);
        // A list still shared with the one last indexed has not been detached, so none of its
        // records changed.
        if (earlier && earlier->source.isSharedWith(copy.records)) {
            topic.records = earlier->records; // the usual case: a copy of the list, not of each record
            index.m_topics.append(std::move(topic));
            continue;
        }
        QHash<QString, const Record *> earlierRecords;
        topic.records.reserve(copy.records.size());
        for (qsizetype i = 0; i < copy.records.size(); ++i) {
            // Cancelling is checked per record only here, where search text may be rebuilt.
            if (cancelled && cancelled())
                return std::nullopt;
            const RecordData &from = copy.records.at(i);
            const Record *reusable = nullptr;
            if (earlier) {
                // Records are mostly added at the end, so the same place is tried first.
                if (i < earlier->records.size() && earlier->records.at(i).guid == from.GUID) {
                    reusable = &earlier->records.at(i);
                } else {
                    // The map is filled at most once per topic, on the first record not found in
                    // its place.
                    if (earlierRecords.isEmpty()) {
                        for (const Record &record : earlier->records)
                            earlierRecords.insert(record.guid, &record);
                    }
                    reusable = earlierRecords.value(from.GUID);
                }
            }
            // All four sources must be unchanged for the earlier search texts to still hold.
            if (reusable && same(reusable->askSource, from.Ask) &&
                reusable->partsSource.isSharedWith(from.AskContents) && same(reusable->answerSource, from.Answer) &&
                same(reusable->reasonSource, from.Reason)) {
                topic.records.append(*reusable);
                continue;
            }
            Record record;
            record.guid = from.GUID;
            record.question = questionSearchText(from.AskContents, from.Ask);
            record.answer = markdownSearchText(from.Answer);
            record.reasoning = markdownSearchText(from.Reason);
            record.askSource = from.Ask;
            record.partsSource = from.AskContents;
            record.answerSource = from.Answer;
            record.reasonSource = from.Reason;
            topic.records.append(std::move(record));
        }
        index.m_topics.append(std::move(topic));
    }
    return index;
}

std::optional<SearchResults> SearchIndex::search(const QString &query, const Cancelled &cancelled) const
{
    const SearchNeedle needle(query);
    SearchResults results;
    results.query = needle.text();
    // An empty needle gives no hits, only the query text.
    if (needle.isEmpty())
        return results;
    const qsizetype length = needle.length();
    const auto add = [&](const Topic &topic, int recordIndex, SearchField field, const QString &text, qsizetype at) {
        ++results.total;
        // total keeps counting past the cap, so the full number of hits is still known.
        if (results.hits.size() >= kMaxHits)
            return;
        SearchHit hit;
        hit.topicGuid = topic.guid;
        hit.topicTitle = topic.title;
        hit.recordIndex = recordIndex;
        if (recordIndex >= 0)
            hit.recordGuid = topic.records.at(recordIndex).guid;
        hit.field = field;
        hit.snippet = makeSnippet(text, at, length);
        results.hits.append(std::move(hit));
    };
    for (const Topic &topic : m_topics) {
        if (cancelled && cancelled())
            return std::nullopt;
        // A title hit has record index −1 and no record GUID.
        if (const qsizetype at = needle.findIn(topic.title); at >= 0)
            add(topic, -1, SearchField::Title, topic.title, at);
        for (qsizetype i = 0; i < topic.records.size(); ++i) {
            // The check runs every 256 records: at i = 255, 511 and so on.
            if ((i & 255) == 255 && cancelled && cancelled())
                return std::nullopt;
            const Record &record = topic.records.at(i);
            const std::pair<SearchField, const QString *> fields[] = {{SearchField::Question, &record.question},
                                                                      {SearchField::Answer, &record.answer},
                                                                      {SearchField::Reasoning, &record.reasoning}};
            for (const auto &[field, text] : fields) {
                if (const qsizetype at = needle.findIn(*text); at >= 0) {
                    add(topic, int(i), field, *text, at);
                    // A record gives at most one hit: the first matching field, in the order
                    // question, answer, reasoning.
                    break;
                }
            }
        }
    }
    return results;
}

int SearchIndex::recordCount() const
{
    int count = 0;
    for (const Topic &topic : m_topics)
        count += int(topic.records.size());
    return count;
}
