#include "chat/search/TopicSearch.h"

#include "chat/ChatManager.h"
#include "chat/TopicListModel.h"
#include "framework/WorkerExecutor.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QTimer>

#include <atomic>
#include <utility>

// What the worker thread owns. The search id and the stop flag are read there while the GUI
// thread changes them.
struct TopicSearch::Worker
{
    SearchIndex index;
    std::atomic<quint64> newestSearch{0};
    std::atomic<bool> stopping{false};
};

TopicSearch::TopicSearch(ChatManager *store, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_executor(new Framework::WorkerExecutor(this))
    , m_worker(std::make_shared<Worker>())
{
    qRegisterMetaType<SearchResults>();
    m_executor->start();
    if (m_store) {
        // On a later turn: the window has enough to do when the topics arrive.
        connect(m_store, &ChatManager::dataLoaded, this, &TopicSearch::copyLoadedTopics, Qt::QueuedConnection);
        if (!m_store->isLoading())
            QMetaObject::invokeMethod(this, &TopicSearch::refresh, Qt::QueuedConnection);
    }
}

TopicSearch::~TopicSearch()
{
    m_worker->stopping = true;
    m_worker->newestSearch = ~quint64(0);
    m_executor->stop();
}

void TopicSearch::search(const QString &query)
{
    const quint64 id = ++m_lastSearch;
    m_worker->newestSearch = id;
    if (SearchNeedle(query).isEmpty()) {
        m_waitingSearch = 0;
        emit resultsFound(SearchResults());
        return;
    }
    m_waitingSearch = id;
    m_waitingQuery = query;
    copyTopics();
}

void TopicSearch::refresh()
{
    copyTopics();
}

// A copy begun before a reload holds the topics the reload replaced: it starts again.
void TopicSearch::copyLoadedTopics()
{
    if (m_store && !m_store->isLoading())
        m_copies.begin(m_store->topicModel()->topics());
    copyTopics();
}

// Copies the topics for one slice; once the copy is whole, hands it to the worker with the search
// that waits for it.
void TopicSearch::copyTopics()
{
    if (!m_store || m_store->isLoading()) {
        // The topics come with dataLoaded; meanwhile the index holds what it held.
        if (m_waitingSearch)
            submit(nullptr, m_waitingQuery, std::exchange(m_waitingSearch, 0));
        return;
    }
    if (!m_copies.isTaking())
        m_copies.begin(m_store->topicModel()->topics());
    if (!m_copies.proceed(QDeadlineTimer(kSliceMs))) {
        if (!m_copyScheduled) {
            m_copyScheduled = true;
            QTimer::singleShot(0, this, [this] {
                m_copyScheduled = false;
                copyTopics();
            });
        }
        return;
    }
    submit(std::make_shared<const SearchSource>(m_copies.takeResult()), m_waitingQuery,
           std::exchange(m_waitingSearch, 0));
}

// searchId 0 only brings the index up to date.
void TopicSearch::submit(std::shared_ptr<const SearchSource> source, const QString &query, quint64 searchId)
{
    m_executor->submit(
        QStringLiteral("全局搜索"), [this, worker = m_worker, source = std::move(source), query, searchId] {
            if (worker->stopping)
                return;
            if (source) {
                // A newer search does not stop the indexing: it would only start it again.
                std::optional<SearchIndex> index =
                    SearchIndex::build(*source, worker->index, [&worker] { return bool(worker->stopping); });
                if (!index)
                    return;
                worker->index = std::move(*index);
                QMetaObject::invokeMethod(
                    this,
                    [this, topics = worker->index.topicCount(), records = worker->index.recordCount()] {
                        emit indexUpdated(topics, records);
                    },
                    Qt::QueuedConnection);
            }
            if (searchId == 0 || worker->newestSearch != searchId)
                return;
            std::optional<SearchResults> results =
                worker->index.search(query, [&worker, searchId] { return worker->newestSearch != searchId; });
            if (!results)
                return;
            QMetaObject::invokeMethod(
                this, [this, searchId, results = std::move(*results)] { deliver(searchId, results); },
                Qt::QueuedConnection);
        });
}

void TopicSearch::deliver(quint64 searchId, const SearchResults &results)
{
    if (searchId == m_lastSearch)
        emit resultsFound(results);
}
