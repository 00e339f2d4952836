#pragma once

#include "chat/ContentPart.h"
#include "chat/search/SearchSource.h"
#include "chat/search/SearchText.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>

enum class SearchField { Title, Question, Answer, Reasoning };

// One match: a topic's title, or the first field of a record that holds the query.
struct SearchHit
{
    QString topicGuid;
    QString topicTitle;
    QString recordGuid; // empty for a title
    int recordIndex = -1;
    SearchField field = SearchField::Title;
    SearchSnippet snippet;
};

struct SearchResults
{
    QString query;
    // In the order of the topics and of their records, a topic's title first.
    QVector<SearchHit> hits;
    // Every match, also those beyond the hits kept.
    int total = 0;
    bool capped() const { return total > hits.size(); }
};

// The plain text of every topic, made from copies of the store's topics. Immutable once built, so a
// worker searches it while the next one is made.
class SearchIndex
{
public:
    // At most this many hits are kept; more would not be read in a list anyway.
    static constexpr int kMaxHits = 200;

    using Cancelled = std::function<bool()>;

    // The index of the source, taking the texts of records that did not change since previous
    // was made; nullopt when cancelled.
    static std::optional<SearchIndex> build(const SearchSource &source, const SearchIndex &previous,
                                            const Cancelled &cancelled = {});

    // nullopt when cancelled.
    std::optional<SearchResults> search(const QString &query, const Cancelled &cancelled = {}) const;

    int topicCount() const { return int(m_topics.size()); }
    int recordCount() const;

private:
    struct Record
    {
        QString guid;
        QString question;
        QString answer;
        QString reasoning;
        // What the texts were made from, to tell an unchanged record; shared with the source.
        QString askSource;
        QList<ContentPart> partsSource;
        QString answerSource;
        QString reasonSource;
    };
    struct Topic
    {
        QString guid;
        QString title;
        QVector<Record> records;
        // The records they were made from; shared with the source while it is unchanged.
        QVector<RecordData> source;
    };

    QVector<Topic> m_topics;
};

Q_DECLARE_METATYPE(SearchResults)
