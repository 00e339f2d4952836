#pragma once

#include "chat/search/SearchIndex.h"
#include "chat/search/SearchSource.h"

#include <QObject>
#include <QString>

#include <memory>

class ChatManager;
namespace Framework {
class WorkerExecutor;
}

// Searches the titles, questions, answers and reasoning of every topic of the store on a worker
// thread, so that typing never waits for it.
//
// Each search first copies what it reads of the topics in the calling (GUI) thread, in slices of
// at most kSliceMs between turns of the event loop; after the first copy, an unchanged topic costs
// a comparison of pointers. The worker brings its plain-text index up to date with the copy, making
// texts only for records that changed, and searches the index. A newer search stops an older one,
// and only the newest search's results are reported.
class TopicSearch : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSliceMs = 4;

    explicit TopicSearch(ChatManager *store, QObject *parent = nullptr);
    // Stops the search and the indexing in flight and waits for the worker.
    ~TopicSearch() override;

    // Reports resultsFound for the query, unless another search starts first. An empty query
    // reports empty results at once.
    void search(const QString &query);
    // Brings the index up to date in the background; done by every search too.
    void refresh();

signals:
    void resultsFound(const SearchResults &results);
    // The index now holds the store as it was at the last search or refresh.
    void indexUpdated(int topics, int records);

private:
    struct Worker;

    void copyTopics();
    void copyLoadedTopics();
    void submit(std::shared_ptr<const SearchSource> source, const QString &query, quint64 searchId);
    void deliver(quint64 searchId, const SearchResults &results);

    ChatManager *m_store = nullptr;
    SearchSourceTaker m_copies;
    bool m_copyScheduled = false;
    // The search that waits for the copy in progress; 0 for none.
    quint64 m_waitingSearch = 0;
    QString m_waitingQuery;
    Framework::WorkerExecutor *m_executor = nullptr;
    std::shared_ptr<Worker> m_worker;
    quint64 m_lastSearch = 0;
};
