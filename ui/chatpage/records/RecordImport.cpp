#include "ui/chatpage/records/RecordImport.h"

#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "ui/chatpage/records/RecordImportJob.h"

#include <QSet>

#include <utility>

namespace {

// Records made per event-loop turn: a few milliseconds of work.
constexpr qsizetype kMakeBatch = 5000;

} // namespace

RecordImport::RecordImport(const QString &path, const RecordExchange::ImportLimits &limits, MChatUnit *topic,
                           ChatManager *chatManager, QObject *parent)
    : QObject(parent)
    , m_topic(topic)
    , m_topicGuid(topic->chatGuid())
    , m_chatManager(chatManager)
{
    const QList<MessageRecord *> records = topic->records();
    QSet<QString> taken;
    taken.reserve(records.size());
    for (const MessageRecord *record : records)
        taken.insert(record->GUID);
    m_job = new RecordImportJob(path, limits, std::move(taken), this);
    connect(m_job, &RecordImportJob::progressed, this, [this](qint64 bytesRead, qint64 fileSize) {
        if (!isStopping())
            emit progressed({Progress::Reading, bytesRead, fileSize});
    });
    connect(m_job, &RecordImportJob::finished, this, &RecordImport::onRead);

    // Stopped as soon as the topic goes, not once the whole file has been read.
    connect(topic, &QObject::destroyed, this, &RecordImport::leave);
    if (chatManager) {
        connect(chatManager, &ChatManager::chatUnitDeleted, this, [this](const QString &guid) {
            if (guid == m_topicGuid)
                leave();
        });
    }

    m_nextBatch.setSingleShot(true);
    m_nextBatch.setInterval(0);
    connect(&m_nextBatch, &QTimer::timeout, this, &RecordImport::makeBatch);
}

// The job, a child, cancels its reading; records made and not added go with m_made.
RecordImport::~RecordImport() = default;

void RecordImport::cancel()
{
    stop(Result::Cancelled);
}

void RecordImport::leave()
{
    stop(Result::TopicLeft);
}

void RecordImport::stop(Result::Status why)
{
    if (m_finished || isStopping())
        return;
    m_stop = why;
    // While reading, the job finishes soon; while making, the next batch ends the import.
    if (m_job)
        m_job->cancel();
}

void RecordImport::onRead()
{
    RecordImportJob *job = std::exchange(m_job, nullptr);
    Platform::Result<RecordExchange::ImportedRecords> read = job->takeOutcome();
    job->deleteLater();
    if (isStopping()) {
        finish({m_stop});
        return;
    }
    Result result;
    if (!read) {
        result.error = read.failure().detail;
        switch (read.failure().kind) {
        case Platform::ErrorKind::Cancelled:
            result.status = Result::Cancelled;
            break;
        case Platform::ErrorKind::Parse:
            result.status = Result::NotRecords;
            break;
        case Platform::ErrorKind::TooLarge:
            result.status = Result::TooLarge;
            break;
        default:
            result.status = Result::CannotRead;
            break;
        }
        finish(result);
        return;
    }
    RecordExchange::ImportedRecords &outcome = read.value();
    result.inFile = outcome.recordsInFile;
    if (outcome.records.isEmpty()) {
        // Every record already there is an import of nothing, not a file without records.
        result.status = outcome.skipped > 0 ? Result::Imported : Result::NoRecords;
        result.skipped = outcome.skipped;
        finish(result);
        return;
    }
    m_inFile = outcome.recordsInFile;
    m_skipped = outcome.skipped;
    m_cut = outcome.cut;
    m_plain = std::move(outcome.records);
    m_made.reserve(std::size_t(m_plain.size()));
    m_nextBatch.start();
}

void RecordImport::makeBatch()
{
    if (isStopping() || !m_topic) {
        finish({isStopping() ? m_stop : Result::TopicLeft});
        return;
    }
    const qsizetype end = qMin(m_plain.size(), qsizetype(m_made.size()) + kMakeBatch);
    for (qsizetype i = qsizetype(m_made.size()); i < end; ++i)
        m_made.emplace_back(new MessageRecord(m_plain.at(i)));
    emit progressed({Progress::Making, qint64(m_made.size()), qint64(m_plain.size())});
    // Told to stop while the progress was shown: the next turn ends the import.
    if (qsizetype(m_made.size()) < m_plain.size() || isStopping())
        m_nextBatch.start();
    else
        addToTopic();
}

void RecordImport::addToTopic()
{
    m_plain.clear();
    // Still the topic of the chat store the import began for.
    if (!m_topic || m_topic->chatGuid() != m_topicGuid ||
        (m_chatManager && m_chatManager->findChatUnit(m_topicGuid) != m_topic)) {
        finish({Result::TopicLeft});
        return;
    }
    // The file's records were checked against the topic as it was when the import began: only a
    // record added since can be there already.
    const QList<MessageRecord *> existing = m_topic->records();
    QSet<QString> present;
    present.reserve(existing.size());
    for (const MessageRecord *record : existing)
        present.insert(record->GUID);
    Result result;
    result.status = Result::Imported;
    result.skipped = m_skipped;
    result.inFile = m_inFile;
    for (std::unique_ptr<MessageRecord> &made : m_made) {
        if (present.contains(made->GUID)) {
            ++result.skipped;
            continue;
        }
        MessageRecord *record = made.release();
        record->setParent(m_topic);
        m_topic->addRecord(record);
        ++result.imported;
    }
    m_made.clear();
    result.cut = qMin(m_cut, result.imported);
    if (m_chatManager && result.imported > 0)
        m_chatManager->updateChatUnit(m_topic);
    finish(result);
}

void RecordImport::finish(Result result)
{
    m_finished = true;
    m_nextBatch.stop();
    m_plain.clear();
    m_made.clear();
    emit finished(result);
}
