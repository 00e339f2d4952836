/*
 * Drives the record tab, RecordWidget, over a topic of a ChatManager store: its grid of painted
 * cards, deletion marks and participation ticks, pictures fetched from a local StandInServer,
 * export to JSON and text, and an import read off the GUI thread. Before each test, init builds a
 * fresh logger, an emptied store with one topic, a temporary folder and default limits; afterwards
 * cleanup removes the tab before the store. A test adds records and sets dialog answers and
 * limits, then calls makeTab, which reads them into the tab's options. Cards are not widgets on
 * screen, so the helpers reach them through the view's model, visual rects and card delegate.
 */
#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/ContentPart.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "chat/PictureStore.h"
#include "tests/support/FileBytes.h"
#include "tests/support/MessageBoxDriver.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/TestMain.h"
#include "toolkitui/ThemeManager.h"
#include "tools/standin/StandInServer.h"
#include "ui/chatpage/records/RecordCard.h"
#include "ui/chatpage/records/RecordCardDelegate.h"
#include "chat/exchange/RecordExchange.h"
#include "ui/chatpage/records/RecordGridView.h"
#include "ui/chatpage/records/RecordImport.h"
#include "chat/exchange/RecordImportParser.h"
#include "ui/chatpage/records/RecordListModel.h"
#include "ui/chatpage/records/RecordWidget.h"
#include "ui/chatpage/records/RemoteThumbnails.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLabel>
#include <QLayout>
#include <QNetworkReply>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolTip>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using StandIn::ScriptedReply;
using TestSupport::MessageBoxDriver;

// Registered so that a ScriptedReply can be a column of test data and be read back with QFETCH.
Q_DECLARE_METATYPE(ScriptedReply)

namespace {
// Deletes at once every object whose deleteLater is pending. A count of children, or a check after
// a removal, then does not see objects that are already on their way out.
void flushDeletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Makes a solid picture of the given size and colour as PNG bytes in memory. It serves both as a
// reply body and as a kept copy in the picture store.
QByteArray png(const QSize &size, const QColor &color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A reply written byte for byte, status line and headers included.
ScriptedReply handWritten(const QByteArray &bytes, ScriptedReply::Ending ending = ScriptedReply::Ending::Finish)
{
    ScriptedReply reply;
    // The bytes go out as given, as the only entry of writes. Then the ending decides how the
    // connection closes: finished, reset or stalled.
    reply.sendHeaders = false;
    reply.writes = {{bytes, 0}};
    reply.ending = ending;
    return reply;
}

// The count is reached over several waits, because one wait can return after the first of several
// signals. Each wait uses QSignalSpy's default timeout, and a wait that times out fails the whole
// count. The test is size == count, not >=, so a signal past the expected ones that lands within
// the same wait also fails.
bool waitForCount(QSignalSpy &spy, int count)
{
    while (spy.size() < count) {
        if (!spy.wait())
            return false;
    }
    return spy.size() == count;
}

// A card drawn again matches its reference when no channel differs by more than the tolerance,
// but for a few pixels per thousand (the edges of glyphs, antialiased differently).
constexpr int kLookChannelTolerance = 16;
// The allowance is per thousand pixels of the card: a card of 400 by 200 pixels may have 80000 × 5
// / 1000 = 400 pixels beyond the channel tolerance.
constexpr int kLookDifferingPerMille = 5;

// Row and column are positions among the distinct tops and lefts of the cards shown; -1 when the
// record's card is not among them.
struct Cell
{
    int row = -1;
    int column = -1;
    int columnSpan = 0;
};

// An import file of count small records "r<i>" asking "问 <i>"; cut short, it lacks its closing
// bracket. Written a part at a time, as the file may be large.
bool writeRecordsFile(const QString &path, int count, bool cutShort = false)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The buffer opens the array. Every record after the first is preceded by a comma, so the file
    // is one valid JSON array once the closing bracket is added.
    QByteArray part("[");
    for (int i = 0; i < count; ++i) {
        const QByteArray number = QByteArray::number(i);
        part += (i > 0 ? "," : "") + QByteArray(R"({"GUID":"r)") + number + R"(","Ask":")" +
                QStringLiteral("问 ").toUtf8() + number + R"(","Answer":"a"})";
        // Past 1 MiB the buffer is written out and emptied, so even 200000 records are never held
        // whole. Any short write makes the function return false.
        if (part.size() > 1024 * 1024) {
            if (file.write(part) != part.size())
                return false;
            part.clear();
        }
    }
    // Without the closing bracket the array never ends, and the importer has to refuse the whole
    // file, the records before the cut included.
    if (!cutShort)
        part += ']';
    return file.write(part) == part.size() && file.flush();
}

// What the import took from a file before it was read as a stream: the whole file as one JSON
// document, and the objects of its records array.
std::optional<QJsonArray> readAsDocument(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    QJsonArray array;
    // The records are either the root array or the array under RecordSelections. Where the key
    // appears twice, the data row of that name expects the last to count, as QJsonDocument reads
    // it.
    if (document.isArray())
        array = document.array();
    else if (document.isObject() && document.object().value(QLatin1String("RecordSelections")).isArray())
        array = document.object().value(QLatin1String("RecordSelections")).toArray();
    else
        return std::nullopt;
    QJsonArray objects;
    // Only objects become records. Numbers, strings, nulls, nested arrays and booleans in the
    // array are dropped, and the streamed reader is expected to drop exactly the same.
    for (const QJsonValue &value : std::as_const(array)) {
        if (value.isObject())
            objects.append(value);
    }
    return objects;
}

#ifdef Q_OS_UNIX
// A named pipe fed with records by a thread of its own: first `lead` bytes, then, once resumed,
// records without end until stopped. The file never ends, so a reader stops only by itself.
// Unless resumed, the feeding goes on after 30 s anyway, so that a reader stuck on the GUI thread
// fails its test instead of hanging it.
class EndlessRecordPipe
{
public:
    // A file already at the path is removed so that mkfifo can make the pipe. Opening it for
    // reading and writing gives the pipe a reader from the start: the open does not wait for the
    // importer, and writes always have a reader. O_NONBLOCK makes a write into a full pipe fail
    // with EAGAIN instead of blocking the thread.
    explicit EndlessRecordPipe(const QString &path)
    {
        QFile::remove(path);
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) == 0)
            m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
    }
    // stop joins the feeding thread before the descriptor is closed, so nothing can still be
    // writing to it.
    ~EndlessRecordPipe()
    {
        stop();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    EndlessRecordPipe(const EndlessRecordPipe &) = delete;
    EndlessRecordPipe &operator=(const EndlessRecordPipe &) = delete;

    // False when the pipe could not be made or could not be opened; tests check this before they
    // start.
    bool isReady() const { return m_fd >= 0; }
    // Called once per pipe. The thread writes until lead bytes are out, then waits for resume or
    // 30 s, whichever comes first, and then writes until stopped. Once the pipe's buffer is full,
    // writes return EAGAIN, so bytes move on only as fast as the importer reads them.
    void start(qint64 lead)
    {
        m_thread = std::thread([this, lead] {
            feedUntil([this, lead] { return m_written.load() >= lead; });
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait_for(lock, std::chrono::seconds(30), [this] { return m_resumed; });
            }
            feedUntil([] { return false; });
        });
    }
    // The flag is set under the mutex, so the waiting thread's predicate cannot miss it. A resume
    // that comes before the thread waits still ends the wait at once, because wait_for checks the
    // predicate before it sleeps.
    void resume()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_resumed = true;
        m_wake.notify_all();
    }
    // The test calls this, and the destructor calls it again; by the second call the thread has
    // already been joined and is not joinable, so nothing more happens. Setting m_stopped ends
    // both feeding loops, and resume ends the wait between them.
    void stop()
    {
        m_stopped = true;
        resume();
        if (m_thread.joinable())
            m_thread.join();
    }
    // The bytes written so far. The GUI thread reads this while the feeder is still adding to it.
    qint64 written() const { return m_written.load(); }

private:
    // Each pass writes whatever is left of the pending record and makes the next record only once
    // that one is fully out, so a partial write resumes exactly where it stopped. EAGAIN, EINTR
    // and a write of nothing wait 1 ms and try again. Any other error ends this loop.
    template<typename Done> void feedUntil(Done done)
    {
        while (!m_stopped && !done()) {
            // Each record ends with a comma and the array is never closed, so the stream is well
            // formed at every record boundary but has no end.
            if (m_pending.isEmpty())
                m_pending = R"({"GUID":"p)" + QByteArray::number(m_records++) + R"(","Ask":"pipe"},)";
            const ssize_t sent = ::write(m_fd, m_pending.constData(), size_t(m_pending.size()));
            if (sent > 0) {
                m_pending.remove(0, sent);
                m_written += sent;
            } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
                return;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    // -1 until the pipe has been both made and opened.
    int m_fd = -1;
    std::thread m_thread;
    // Only the feeding thread touches these two.
    QByteArray m_pending = "[";
    int m_records = 0;
    // Atomic because the GUI thread reads it through written() while the feeder adds to it.
    std::atomic<qint64> m_written{0};
    // Set by the test's thread and read by the feeder between writes.
    std::atomic<bool> m_stopped{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Guarded by m_mutex; the predicate of the condition variable's wait reads it.
    bool m_resumed = false;
};
#endif

// A file dialog's question, as the tab asked it.
struct Asked
{
    // Questions are kept in the order they were asked in m_asked, so an empty list shows that no
    // file dialog was opened.
    QString caption;
    QString filter;
};
} // namespace

// The record tab over a topic of the chat store in the test's private profile. File dialogs are
// answered through the tab's options; message boxes by the driver.
class TestRecordWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void formFromDesigner();
    void titleFollowsTheTopic();
    void titleIsShownAsWritten();

    void columnsFollowWidth_data();
    void columnsFollowWidth();
    void resizeWithinABandKeepsTheCards();
    void emptyTopicShowsOnlyTheNotice();

    void cardShowsTheRecord_data();
    void cardShowsTheRecord();
    void cardShowsRecordTextsAsPlainText();
    void cardShowsMarkdownWithoutItsMarkers();
    void cardLooksAsBefore_data();
    void cardLooksAsBefore();
    void cardPaintsAsItsWidgets_data();
    void cardPaintsAsItsWidgets();

    void thumbnailFitsTheBox_data();
    void thumbnailFitsTheBox();
    void paintingsShowTheirPictureAskedOnce();
    void keptPicturesShowAndGoWithTheirRecord();
    void replyDecidesPictureOrFailure_data();
    void replyDecidesPictureOrFailure();
    void onlyWebAddressesOfPaintingsAreAsked_data();
    void onlyWebAddressesOfPaintingsAreAsked();
    void reusedCardIgnoresItsEarlierPicture();
    void loadsOutliveTheirCardAndEndWithTheirLoader();

    void leftReleaseMarksForDeletion_data();
    void leftReleaseMarksForDeletion();
    void doubleClickActivatesAndKeepsTheMarks();
    void participationFollowsTheCheckBox();
    void keyboardMovesAndTicks();
    void toolTipsOfCardAndConsumption();
    void participateAllSwitches_data();
    void participateAllSwitches();
    void selectAllForDeleteSwitches_data();
    void selectAllForDeleteSwitches();
    void recordsGoneFromTheTopicAreIgnored();
    void topicGoneLeavesTheTabInert();

    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void deleteSelectionBelongsToTheShownTopic();
    void confirmationCountsOnlyRecordsOfTheTopic();
    void recordsSharingAGuidGoTogether();

    void exportWritesTheExchangeFile();
    void exportWritesTheTranscript();
    void exportNeedsRecordsAndAName();
    void failedExportSaysSoAndKeepsTheOldFile_data();
    void failedExportSaysSoAndKeepsTheOldFile();

    void importSkipsRecordsTheTopicHas_data();
    void importSkipsRecordsTheTopicHas();
    void importRefusesOtherContent_data();
    void importRefusesOtherContent();
    void importRefusesLargeAndMissingFiles();
    void importOfAnExportIntoItsTopicAddsNothing();
    void importingAFileTwiceAddsItOnce();
    void importSkipsRecordsAddedWhileItRuns();
    void importedImagesCannotInjectMarkup();
    void streamedImportReadsAsTheWholeDocument_data();
    void streamedImportReadsAsTheWholeDocument();
    void streamedImportMendsCutCharacters_data();
    void streamedImportMendsCutCharacters();
    void importTakesTheFirstRecordsAndSaysSo_data();
    void importTakesTheFirstRecordsAndSaysSo();
    void importReadsOffTheGuiThreadAndCancels();
    void importStopsAndAddsNothing_data();
    void importStopsAndAddsNothing();

    void longTopicBuildsCardsAsItScrolls_data();
    void longTopicBuildsCardsAsItScrolls();
    void cardsFollowTheTopicShown();

private:
    // The default 1000 by 600 gives the grid three columns.
    RecordWidget *makeTab(int width = 1000, int height = 600);
    MessageRecord *addRecord(MChatUnit *unit, const QString &guid, const QString &ask = QString(),
                             const QString &answer = QString());
    MessageRecord *addPainting(MChatUnit *unit, const QString &guid, const QString &address);
    QString imageAddress(int number) const;
    QLabel *pictureOf(const MessageRecord *record) const;
    // The card of the record as it is on screen, its margins' background included.
    QImage shownCard(const MessageRecord *record) const;
    RemoteThumbnails *thumbnails() const { return m_tab->findChild<RemoteThumbnails *>(); }
    // Requests of the tab not yet finished.
    int openReplies() const;
    RecordGridView *view() const { return m_tab->findChild<RecordGridView *>(); }
    QModelIndex indexOf(const MessageRecord *record) const;
    // The records the grid shows, in its order.
    QList<MessageRecord *> shownRecords() const;
    // The card as the grid paints the record, or null when the record is not shown.
    RecordCard *cardOf(const MessageRecord *record) const;
    bool isMarked(const MessageRecord *record) const;
    // A point of the record's card in the grid's viewport, offset from the card's top left corner.
    QPoint pointOn(const MessageRecord *record, QPoint offset = QPoint(4, 4)) const;
    void clickCheck(const MessageRecord *record);
    // Row and column of the record's card, counted from the cards' places on screen.
    Cell cellOf(const MessageRecord *record) const;
    int columnsInGrid() const;
    void clickCard(const MessageRecord *record, Qt::MouseButton button = Qt::LeftButton);
    void clickButton(const char *name);
    // Clicks the import button and waits for the import to end.
    bool runImport();
    QStringList guidsOf(const MChatUnit *unit) const;
    int recordsOnDisk() const;
    QString logged(const QString &prefix) const;

    std::unique_ptr<Logger> m_logger;
    std::unique_ptr<ChatManager> m_chat;
    MChatUnit *m_topic = nullptr;
    std::unique_ptr<QWidget> m_host;
    RecordWidget *m_tab = nullptr;
    std::unique_ptr<QTemporaryDir> m_files;
    // What the save dialog answers. An empty string is what a cancelled dialog gives.
    QString m_saveAnswer;
    QString m_openAnswer;
    // Every question any file dialog of the tab was asked, save and open alike, in order.
    QList<Asked> m_asked;
    // Read into the tab's options by makeTab, so a test changes it before it makes the tab; init
    // restores the default.
    qint64 m_importLimit = RecordExchange::kImportLimitBytes;
    qsizetype m_importMaxRecords = RecordExchange::kImportMaxRecords;
    // Like the import limits, read by makeTab; replyDecidesPictureOrFailure changes the byte limit
    // and the timeout before making the tab.
    RemoteThumbnails::Limits m_thumbnailLimits;
    // Every line the logger emitted during the test, in order, for logged() to search.
    QStringList m_log;
    // Serves the paintings' pictures under images/<n>.png.
    std::unique_ptr<StandIn::StandInServer> m_server;
};

void TestRecordWidget::initTestCase()
{
    // The theme is set up once for the application, before any tab is made, and the card tests
    // switch its mode and colours from here.
    ToolkitUI::ThemeManager::instance()->initialize(qApp);
    // Made once: the data functions build addresses of it.
    m_server = std::make_unique<StandIn::StandInServer>();
    QVERIFY(m_server->listen());
}

void TestRecordWidget::cleanupTestCase()
{
    // The server outlives the tabs of all tests and goes only after the last test.
    m_server.reset();
}

void TestRecordWidget::init()
{
    // Log lines are captured from the logger's signal, so a test can check them later with
    // logged().
    m_logger = std::make_unique<Logger>();
    connect(m_logger.get(), &Logger::logMessage, this,
            [this](Logger::LogLevel, const QString &line) { m_log.append(line); });
    m_chat = std::make_unique<ChatManager>(m_logger.get());
    // The store's data file is removed before loading, so each test starts from an empty store and
    // not from what the previous test saved.
    QFile::remove(m_chat->dataFilePath());
    m_chat->loadData();
    // This topic exists in every test; most tests add their records to it before makeTab.
    m_topic = m_chat->createChatUnit(QStringLiteral("测试话题"));
    m_files = std::make_unique<QTemporaryDir>();
    m_saveAnswer.clear();
    m_openAnswer.clear();
    m_asked.clear();
    m_importLimit = RecordExchange::kImportLimitBytes;
    m_importMaxRecords = RecordExchange::kImportMaxRecords;
    m_thumbnailLimits = RemoteThumbnails::Limits();
    m_log.clear();
    // Requests recorded by earlier tests are cleared, so each test counts only its own.
    m_server->clearRequests();
}

void TestRecordWidget::cleanup()
{
    // The tab is a child of the host and was built with the logger and the store, so it goes
    // first. The deletions it left pending are carried out before the store and the logger are
    // destroyed.
    m_host.reset();
    m_tab = nullptr;
    flushDeletions();
    m_topic = nullptr;
    m_chat.reset();
    m_logger.reset();
    // A failed test leaves its temporary files on disk for a look.
    m_files->setAutoRemove(!QTest::currentTestFailed());
    m_files.reset();
}

RecordWidget *TestRecordWidget::makeTab(int width, int height)
{
    // Options start from the tab's defaults; only the file dialogs and the limits are replaced.
    RecordWidget::Options options = RecordWidget::defaultOptions();
    // Each dialog question is recorded and answered at once with the prepared answer, so no real
    // dialog ever opens.
    options.chooseSaveFile = [this](QWidget *, const QString &caption, const QString &filter) {
        m_asked.append({caption, filter});
        return m_saveAnswer;
    };
    options.chooseOpenFile = [this](QWidget *, const QString &caption, const QString &filter) {
        m_asked.append({caption, filter});
        return m_openAnswer;
    };
    options.importLimitBytes = m_importLimit;
    options.importMaxRecords = m_importMaxRecords;
    options.thumbnailLimits = m_thumbnailLimits;

    // The host is larger than any tab a test makes, and it is shown so that the tab's widgets have
    // geometry when a test clicks, grabs or measures them.
    m_host = std::make_unique<QWidget>();
    m_host->resize(1500, 900);
    // A second makeTab in the same test replaces the host, and the earlier tab goes with it.
    m_tab = new RecordWidget(m_logger.get(), m_chat.get(), m_host.get(), options);
    m_tab->resize(width, height);
    m_host->show();
    m_tab->setChatUnit(m_topic);
    return m_tab;
}

MessageRecord *TestRecordWidget::addRecord(MChatUnit *unit, const QString &guid, const QString &ask,
                                           const QString &answer)
{
    // The record is parented to the unit and then added to it. A null ask or answer becomes a
    // default text built from the GUID, for example g1 asks 问题 g1.
    auto *record = new MessageRecord(unit);
    record->GUID = guid;
    record->Ask = ask.isNull() ? QStringLiteral("问题 %1").arg(guid) : ask;
    record->Answer = answer.isNull() ? QStringLiteral("回答 %1").arg(guid) : answer;
    unit->addRecord(record);
    return record;
}

MessageRecord *TestRecordWidget::addPainting(MChatUnit *unit, const QString &guid, const QString &address)
{
    // The answer is passed null and so gets the default; IsImage and the address are all that set
    // a painting apart from a plain record here.
    MessageRecord *record = addRecord(unit, guid, QStringLiteral("画一只猫"), QString());
    record->IsImage = true;
    record->DownloadImageUrl = address;
    return record;
}

QString TestRecordWidget::imageAddress(int number) const
{
    // For example 7 gives the server's base address followed by images/7.png, which the server
    // answers with a picture unless a reply was queued for that path.
    return m_server->baseUrl() + QStringLiteral("images/%1.png").arg(number);
}

QLabel *TestRecordWidget::pictureOf(const MessageRecord *record) const
{
    RecordCard *card = cardOf(record);
    // Null when the record has no card on screen.
    return card ? card->findChild<QLabel *>(QStringLiteral("recordPictureLabel")) : nullptr;
}

QImage TestRecordWidget::shownCard(const MessageRecord *record) const
{
    // Grabbed from the viewport, so the image is the card as the grid painted it, including
    // whatever background lies within its rect.
    return view()->viewport()->grab(view()->visualRect(indexOf(record))).toImage();
}

int TestRecordWidget::openReplies() const
{
    // Finished replies may be waiting for deletion; flushing them first keeps them out of the
    // count.
    flushDeletions();
    return int(m_tab->findChildren<QNetworkReply *>().size());
}

QModelIndex TestRecordWidget::indexOf(const MessageRecord *record) const
{
    // A linear search through the model, matching the record pointer. It returns an invalid index
    // when the grid does not show the record.
    const QAbstractItemModel *model = view()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(RecordListModel::RecordRole).value<MessageRecord *>() == record)
            return index;
    }
    return QModelIndex();
}

QList<MessageRecord *> TestRecordWidget::shownRecords() const
{
    QList<MessageRecord *> records;
    const QAbstractItemModel *model = view()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        records.append(model->index(row, 0).data(RecordListModel::RecordRole).value<MessageRecord *>());
    return records;
}

RecordCard *TestRecordWidget::cardOf(const MessageRecord *record) const
{
    const QModelIndex index = indexOf(record);
    // A record outside the model, or one whose rect is not valid, has no card.
    if (!index.isValid() || !view()->visualRect(index).isValid())
        return nullptr;
    // The card is the one the delegate paints this index with, filled for it by cardFor. The same
    // card object can come back filled for another record, as reusedCardIgnoresItsEarlierPicture
    // shows.
    return view()->cardDelegate()->cardFor(view()->cardOption(index), index);
}

bool TestRecordWidget::isMarked(const MessageRecord *record) const
{
    // The mark is read through the model's MarkedRole, not from a card.
    return indexOf(record).data(RecordListModel::MarkedRole).toBool();
}

QPoint TestRecordWidget::pointOn(const MessageRecord *record, QPoint offset) const
{
    // The point is in viewport coordinates. The offset is in card coordinates, so a child label's
    // geometry can be added to it directly.
    return view()->visualRect(indexOf(record)).topLeft() + offset;
}

void TestRecordWidget::clickCheck(const MessageRecord *record)
{
    const QModelIndex index = indexOf(record);
    // The check box's place comes from the delegate for the card's paint option. The click goes to
    // the viewport, not to a widget.
    const QRect check = view()->cardDelegate()->checkRect(view()->cardOption(index), index);
    // A failing QVERIFY returns from this helper only; the calling test goes on, with the failure
    // recorded.
    QVERIFY(check.isValid());
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, check.center());
}

Cell TestRecordWidget::cellOf(const MessageRecord *record) const
{
    // Each shown card adds its left and its top once; sorted, their positions give the column and
    // the row. With five cards in three columns there are three lefts and two tops, so the fifth
    // card, at the second left and the second top, is at row 1, column 1.
    QList<int> lefts;
    QList<int> tops;
    for (const MessageRecord *shown : shownRecords()) {
        const QRect rect = view()->visualRect(indexOf(shown));
        if (!lefts.contains(rect.left()))
            lefts.append(rect.left());
        if (!tops.contains(rect.top()))
            tops.append(rect.top());
    }
    std::sort(lefts.begin(), lefts.end());
    std::sort(tops.begin(), tops.end());
    const QRect rect = view()->visualRect(indexOf(record));
    return Cell{int(tops.indexOf(rect.top())), int(lefts.indexOf(rect.left())), 1};
}

int TestRecordWidget::columnsInGrid() const
{
    // Only columns that hold a card are counted: two records in four columns give 2, which is why
    // tests of the column count also ask view()->columnCount().
    int columns = 0;
    for (const MessageRecord *record : shownRecords())
        columns = qMax(columns, cellOf(record).column + 1);
    return columns;
}

void TestRecordWidget::clickCard(const MessageRecord *record, Qt::MouseButton button)
{
    QVERIFY(indexOf(record).isValid());
    // Next to the number, away from the check box.
    QTest::mouseClick(view()->viewport(), button, Qt::NoModifier, pointOn(record));
}

void TestRecordWidget::clickButton(const char *name)
{
    // Buttons are found by object name; a missing one fails with its name and no click is made.
    auto *button = m_tab->findChild<QPushButton *>(QLatin1String(name));
    QVERIFY2(button, name);
    QTest::mouseClick(button, Qt::LeftButton);
}

bool TestRecordWidget::runImport()
{
    // The spy is made before the click, but wait() counts only signals that come while it waits.
    // The finish therefore has to arrive after the click returns. Success is exactly one finish
    // within 60 s, with no import left running.
    QSignalSpy finished(m_tab, &RecordWidget::importFinished);
    clickButton("m_importBtn");
    return finished.wait(60000) && finished.size() == 1 && !m_tab->isImporting();
}

QStringList TestRecordWidget::guidsOf(const MChatUnit *unit) const
{
    QStringList guids;
    for (const MessageRecord *record : unit->records())
        guids.append(record->GUID);
    return guids;
}

int TestRecordWidget::recordsOnDisk() const
{
    // A second store, without a logger, loads the data file as it was saved. This counts what
    // reached the disk, not what the topic holds in memory, and gives -1 when the topic is not in
    // the file.
    ChatManager reread(nullptr);
    reread.loadData();
    const MChatUnit *unit = reread.findChatUnit(m_topic->chatGuid());
    return unit ? unit->recordCount() : -1;
}

QString TestRecordWidget::logged(const QString &prefix) const
{
    // The first matching line wins. A test that runs two imports therefore clears m_log between
    // them to read the second import's line.
    for (const QString &line : m_log) {
        if (line.startsWith(prefix))
            return line;
    }
    return QString();
}

void TestRecordWidget::formFromDesigner()
{
    makeTab();
    QCOMPARE(m_tab->objectName(), QStringLiteral("RecordWidget"));
    // Object names, texts and tool tips of the eight buttons; an empty tool tip means none is set.
    const struct
    {
        const char *name;
        const char *text;
        const char *toolTip;
    } buttons[] = {
        {"m_selectAllBtn", "全部参与", "切换全部记录是否参与对话上文"},
        {"m_selectAllForDeleteBtn", "全部选中", "选中/取消全部记录用于删除"},
        {"m_deleteSelectedBtn", "删除选中", ""},
        {"m_importBtn", "导入记录", ""},
        {"m_exportBtn", "导出记录 (JSON)", ""},
        {"m_exportTextBtn", "导出记录 (文本)", ""},
        {"m_exportMarkdownBtn", "导出为 Markdown", ""},
        {"m_exportHtmlBtn", "导出为网页", ""},
    };
    for (const auto &button : buttons) {
        auto *shown = m_tab->findChild<QPushButton *>(QLatin1String(button.name));
        QVERIFY2(shown, button.name);
        QCOMPARE(shown->text(), QString::fromUtf8(button.text));
        QCOMPARE(shown->toolTip(), QString::fromUtf8(button.toolTip));
    }
    // The header buttons sit at the right, the bottom ones at the left.
    auto *header = m_tab->findChild<QHBoxLayout *>(QStringLiteral("headerLayout"));
    QCOMPARE(header->itemAt(0)->widget()->objectName(), QStringLiteral("m_titleLabel"));
    QVERIFY(header->itemAt(1)->spacerItem());
    auto *bottom = m_tab->findChild<QHBoxLayout *>(QStringLiteral("bottomLayout"));
    QVERIFY(bottom->itemAt(5)->spacerItem());

    auto *title = m_tab->findChild<QLabel *>(QStringLiteral("m_titleLabel"));
    QCOMPARE(title->font().weight(), QFont::Bold);
    RecordGridView *grid = view();
    QVERIFY(grid);
    QCOMPARE(grid->frameShape(), QFrame::NoFrame);
    // 12 is also the gap between neighbouring cards that columnsFollowWidth checks.
    QCOMPARE(grid->spacing(), 12);
    auto *empty = m_tab->findChild<QLabel *>(QStringLiteral("m_emptyLabel"));
    QCOMPARE(empty->text(), QStringLiteral("暂无对话记录"));
    QCOMPARE(empty->alignment(), Qt::Alignment(Qt::AlignCenter));
}

void TestRecordWidget::titleFollowsTheTopic()
{
    makeTab();
    auto *title = m_tab->findChild<QLabel *>(QStringLiteral("m_titleLabel"));
    QCOMPARE(title->text(), QStringLiteral("测试话题 - 对话记录"));
    // Without a topic the title drops the topic's name and its separator.
    m_tab->setChatUnit(nullptr);
    QCOMPARE(title->text(), QStringLiteral("对话记录"));
}

void TestRecordWidget::titleIsShownAsWritten()
{
    makeTab();
    auto *title = m_tab->findChild<QLabel *>(QStringLiteral("m_titleLabel"));
    const int height = title->sizeHint().height();
    // The title is read when a topic is set, so the tab is handed the same topic again after its
    // title changes.
    m_topic->setChatTitle(QStringLiteral("<font size=7>大</font>"));
    m_tab->setChatUnit(m_topic);
    QCOMPARE(title->textFormat(), Qt::PlainText);
    QCOMPARE(title->text(), QStringLiteral("<font size=7>大</font> - 对话记录"));
    // Not a line of huge type.
    QCOMPARE(title->sizeHint().height(), height);
}

void TestRecordWidget::columnsFollowWidth_data()
{
    // The steps sit at 600, 900 and 1200 pixels, and each row lies either just below a step or
    // exactly on it.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::addRow("599") << 599 << 1;
    QTest::addRow("600") << 600 << 2;
    QTest::addRow("899") << 899 << 2;
    QTest::addRow("900") << 900 << 3;
    QTest::addRow("1199") << 1199 << 3;
    QTest::addRow("1200") << 1200 << 4;
}

void TestRecordWidget::columnsFollowWidth()
{
    QFETCH(int, width);
    QFETCH(int, columns);
    QCOMPARE(RecordWidget::columnCountForWidth(width), columns);
    // Nine records give every column a card at up to four columns, and make three full rows at
    // three columns.
    for (int i = 0; i < 9; ++i)
        addRecord(m_topic, QStringLiteral("g%1").arg(i));
    // The tab starts on the far side of 900 pixels from the width tested, so the resize below
    // changes the column count instead of setting it once. For example 599 starts at 1300 with
    // four columns and drops to one.
    makeTab(width < 900 ? 1300 : 500);
    m_tab->resize(width, 600);
    QCOMPARE(columnsInGrid(), columns);

    // List order, left to right and top to bottom.
    const QList<MessageRecord *> records = m_topic->records();
    for (int i = 0; i < records.size(); ++i) {
        const Cell cell = cellOf(records.at(i));
        QCOMPARE(cell.row, i / columns);
        QCOMPARE(cell.column, i % columns);
    }
    // Equal columns across the width, inside the margins, the cards' tops in line.
    const QMargins margins = view()->gridMargins();
    const QRect first = view()->visualRect(indexOf(records.at(0)));
    // The last card of the first row is at index columns - 1. Its right edge is the viewport's
    // width less the right margin, less one more because QRect::right is inclusive.
    const QRect last = view()->visualRect(indexOf(records.at(columns - 1)));
    QCOMPARE(first.left(), margins.left());
    QCOMPARE(last.right(), view()->viewport()->width() - margins.right() - 1);
    for (int i = 1; i < columns; ++i) {
        const QRect rect = view()->visualRect(indexOf(records.at(i)));
        // Widths may differ by one pixel, because the pixel left over from sharing the width goes
        // to a single column.
        QVERIFY(qAbs(rect.width() - first.width()) <= 1);
        QCOMPARE(rect.top(), first.top());
        // Each card starts 12 pixels, the grid's spacing, after the previous card's inclusive
        // right edge.
        QCOMPARE(rect.left(), view()->visualRect(indexOf(records.at(i - 1))).right() + 1 + 12);
    }
}

void TestRecordWidget::resizeWithinABandKeepsTheCards()
{
    MessageRecord *record = addRecord(m_topic, QStringLiteral("g1"), QStringLiteral("旧问题"));
    addRecord(m_topic, QStringLiteral("g2"));
    // 950 pixels give three columns, and every width tried below stays under 1200, so the count
    // stays at three throughout.
    makeTab(950);
    auto askShown = [this, record] {
        return cardOf(record)->findChild<QLabel *>(QStringLiteral("recordAskLabel"))->text();
    };
    QCOMPARE(askShown(), QStringLiteral("旧问题"));
    // Written behind the tab's back: the card shows it the next time it is drawn.
    record->Ask = QStringLiteral("新问题");
    for (int width = 960; width < 1200; width += 40) {
        m_tab->resize(width, 600);
        QCOMPARE(view()->columnCount(), 3);
    }
    QCOMPARE(askShown(), QStringLiteral("新问题"));

    // At 1200 the view has four columns, though only two of them hold cards.
    m_tab->resize(1200, 600);
    QCOMPARE(askShown(), QStringLiteral("新问题"));
    QCOMPARE(columnsInGrid(), 2);
    QCOMPARE(view()->columnCount(), 4);
}

void TestRecordWidget::emptyTopicShowsOnlyTheNotice()
{
    addRecord(m_topic, QStringLiteral("g1"));
    // 1250 pixels give four columns, so the notice has to span all four.
    makeTab(1250);
    auto *empty = m_tab->findChild<QLabel *>(QStringLiteral("m_emptyLabel"));
    QVERIFY(empty->isHidden());

    MChatUnit *bare = m_chat->createChatUnit(QStringLiteral("空话题"));
    m_tab->setChatUnit(bare);
    QVERIFY(shownRecords().isEmpty());
    QVERIFY(empty->isVisible());
    // At the top of the grid, across all its columns.
    const QMargins margins = view()->gridMargins();
    QCOMPARE(empty->parentWidget(), view()->viewport());
    QCOMPARE(empty->geometry().topLeft(), QPoint(margins.left(), margins.top()));
    QCOMPARE(empty->width(), view()->viewport()->width() - margins.left() - margins.right());
    // Cards pending deletion are deleted first, so only live RecordCard children are looked at,
    // and each of them must be hidden.
    flushDeletions();
    for (const RecordCard *card : m_tab->findChildren<RecordCard *>())
        QVERIFY(card->isHidden());

    // Nothing to export: no dialog, no box.
    MessageBoxDriver boxes;
    // A save answer is ready, so if any export button opened a dialog it would be answered and a
    // file would be written.
    m_saveAnswer = m_files->filePath(QStringLiteral("never.json"));
    for (const char *name : {"m_exportBtn", "m_exportTextBtn", "m_exportMarkdownBtn", "m_exportHtmlBtn"})
        clickButton(name);
    QVERIFY(m_asked.isEmpty());
    QVERIFY(boxes.seen().isEmpty());
    QVERIFY(!QFile::exists(m_saveAnswer));
}

void TestRecordWidget::cardShowsTheRecord_data()
{
    // The ask label cuts after 100 characters and the answer label after 150; the tool tip cuts
    // each text after 400. Each limit has one row at it and one just past it.
    QTest::addColumn<int>("askLength");
    QTest::addColumn<int>("answerLength");
    QTest::addRow("at the limits") << 100 << 150;
    QTest::addRow("one past the limits") << 101 << 151;
    QTest::addRow("tool tip at its limit") << 400 << 400;
    QTest::addRow("tool tip past its limit") << 401 << 401;
    QTest::addRow("empty") << 0 << 0;
}

void TestRecordWidget::cardShowsTheRecord()
{
    QFETCH(int, askLength);
    QFETCH(int, answerLength);
    const QString ask(askLength, QLatin1Char('a'));
    const QString answer(answerLength, QLatin1Char('b'));
    // A first record makes the tested one second, so its number label reads #2: numbers count from
    // 1 in topic order.
    addRecord(m_topic, QStringLiteral("g1"));
    MessageRecord *record = addRecord(m_topic, QStringLiteral("g2"), ask, answer);
    // Points of 12.50 are shown as 12.5. With no PointsPrompt, the tool tip shows - for the ask's
    // share and 3 for the completion.
    record->Info = {{QStringLiteral("Points"), QStringLiteral("12.50")},
                    {QStringLiteral("PointsCompletion"), QStringLiteral("3")}};
    record->IsSelected = true;
    makeTab();

    RecordCard *card = cardOf(record);
    QVERIFY(card);
    QCOMPARE(card->objectName(), QStringLiteral("recordCard"));
    QCOMPARE(card->property("role").toString(), QStringLiteral("recordTile"));
    QVERIFY(card->title().isEmpty());
    const auto label = [card](const char *name) { return card->findChild<QLabel *>(QLatin1String(name)); };
    QCOMPARE(label("recordIdxLabel")->text(), QStringLiteral("#2"));
    QCOMPARE(label("recordRoleLabel")->text(), QStringLiteral("用户"));
    QCOMPARE(label("recordConsumeLabel")->text(), QStringLiteral("消耗:12.5 积分"));
    QCOMPARE(label("recordConsumeLabel")->toolTip(), QStringLiteral("12.5(消耗)=-(提问)+3(生成)"));
    QCOMPARE(card->findChild<QCheckBox *>(QStringLiteral("recordParticipateCheck"))->isChecked(), true);

    const auto cut = [](const QString &text, int limit) {
        // A text over its limit keeps its first limit characters followed by ..., so a
        // 101-character ask is shown as 103 characters.
        return text.size() > limit ? text.left(limit) + QStringLiteral("...") : text;
    };
    QCOMPARE(label("recordAskLabel")->text(), cut(ask, 100));
    QCOMPARE(label("recordAnswerLabel")->text(), cut(answer, 150));
    QCOMPARE(label("recordAskLabel")->text().endsWith(QStringLiteral("...")), askLength > 100);
    // The tool tip joins the ask and the answer, each cut at 400, with a blank line between them.
    QCOMPARE(card->toolTip(), cut(ask, 400) + QStringLiteral("\n\n") + cut(answer, 400));

    const std::pair<const char *, const char *> roles[] = {
        {"recordIdxLabel", "index"},       {"recordRoleLabel", "metaSecondary"},   {"recordConsumeLabel", "metaMuted"},
        {"recordAskLabel", "bodyPrimary"}, {"recordAnswerLabel", "bodySecondary"},
    };
    for (const auto &[name, role] : roles)
        QCOMPARE(label(name)->property("role").toString(), QString::fromLatin1(role));
    QVERIFY(label("recordAskLabel")->wordWrap());
}

void TestRecordWidget::cardShowsRecordTextsAsPlainText()
{
    MessageRecord *record =
        addRecord(m_topic, QStringLiteral("g1"), QStringLiteral("<b>粗体</b>"), QStringLiteral("<img src=x>答"));
    record->Role = QStringLiteral("<i>角色</i>");
    makeTab();
    RecordCard *card = cardOf(record);
    for (const char *name : {"recordAskLabel", "recordAnswerLabel", "recordRoleLabel"}) {
        auto *label = card->findChild<QLabel *>(QLatin1String(name));
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    QCOMPARE(card->findChild<QLabel *>(QStringLiteral("recordAskLabel"))->text(), QStringLiteral("<b>粗体</b>"));
    QCOMPARE(card->findChild<QLabel *>(QStringLiteral("recordRoleLabel"))->text(), QStringLiteral("<i>角色</i>"));
    // The tool tip would be read as markup: it carries the texts escaped.
    QVERIFY(card->toolTip().contains(QStringLiteral("&lt;b&gt;粗体&lt;/b&gt;")));
    QVERIFY(card->toolTip().contains(QStringLiteral("&lt;img src=x&gt;答")));
}

void TestRecordWidget::cardShowsMarkdownWithoutItsMarkers()
{
    MessageRecord *record =
        addRecord(m_topic, QStringLiteral("g1"), QStringLiteral("## 问题\r\n请看 `x` 和 **y**\r\n"),
                  QStringLiteral("# 结果\n\n| 名称 | 值 |\n|---|---:|\n| **甲** | `1` |\n\n> 引用\n\n- 第一\n- 第二\n\n"
                                 "```js\nlet a = 1;\n```"));
    // Markers count for nothing: the cut comes after 150 characters of text.
    QString marked;
    for (int i = 0; i < 200; ++i)
        marked += QStringLiteral("**粗**");
    MessageRecord *long_ = addRecord(m_topic, QStringLiteral("g2"), QStringLiteral("短"), marked);
    makeTab();

    const auto text = [this](const MessageRecord *shown, const char *name) {
        return cardOf(shown)->findChild<QLabel *>(QLatin1String(name))->text();
    };
    // Markdown is shown as text. Heading and emphasis markers and backticks go, CR LF becomes LF,
    // and the trailing break is dropped. A table becomes tab-separated cells without its separator
    // row, a quote loses its >, a list item gets a bullet, and a code fence leaves only its code.
    const QString ask = QStringLiteral("问题\n请看 x 和 y");
    const QString answer = QStringLiteral("结果\n\n名称\t值\n甲\t1\n\n引用\n\n• 第一\n• 第二\n\nlet a = 1;");
    QCOMPARE(text(record, "recordAskLabel"), ask);
    QCOMPARE(text(record, "recordAnswerLabel"), answer);
    QCOMPARE(cardOf(record)->toolTip(), ask + QStringLiteral("\n\n") + answer);
    // 200 repetitions of the bold word are 200 characters of text. The label shows the first 150
    // and the ellipsis, although cutting 150 characters with their markers would have ended far
    // sooner.
    QCOMPARE(text(long_, "recordAnswerLabel"), QString(150, QChar(u'粗')) + QStringLiteral("..."));
}

void TestRecordWidget::cardLooksAsBefore_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("dark");
    // Five fixtures in both modes give ten rows, each named fixture-mode as its reference file is.
    for (const bool dark : {false, true}) {
        for (const char *fixture : {"short", "long", "marked", "picture", "failedPicture"})
            QTest::addRow("%s-%s", fixture, dark ? "dark" : "light") << QString::fromLatin1(fixture) << dark;
    }
}

// The cards as the grid of widgets drew them, kept in data/: the tab draws them the same way in
// both modes, but for the edges of glyphs.
void TestRecordWidget::cardLooksAsBefore()
{
    QFETCH(QString, fixture);
    QFETCH(bool, dark);
    ToolkitUI::ThemeManager *theme = ToolkitUI::ThemeManager::instance();
    // The colours the references were drawn with: a change of palette is not a change of the card.
    theme->setTokenOverrides({
        {QStringLiteral("bg.window"), {QStringLiteral("#F3F3F3"), QStringLiteral("#252526")}},
        {QStringLiteral("bg.surface"), {QStringLiteral("#FFFFFF"), QStringLiteral("#2D2D30")}},
        {QStringLiteral("bg.input"), {QStringLiteral("#FFFFFF"), QStringLiteral("#1E1E1E")}},
        {QStringLiteral("text.primary"), {QStringLiteral("#1F1F1F"), QStringLiteral("#E8E8E8")}},
        {QStringLiteral("text.secondary"), {QStringLiteral("#5C5C5C"), QStringLiteral("#B4B4B4")}},
        {QStringLiteral("text.muted"), {QStringLiteral("#8A8A8A"), QStringLiteral("#858585")}},
        {QStringLiteral("accent"), {QStringLiteral("#2A79C9"), QStringLiteral("#4A90D9")}},
        {QStringLiteral("accent.subtle"), {QStringLiteral("#DCE9F7"), QStringLiteral("#2B4A6F")}},
        {QStringLiteral("border"), {QStringLiteral("#D6D6D6"), QStringLiteral("#3C3C3C")}},
        {QStringLiteral("border.strong"), {QStringLiteral("#C4C4C4"), QStringLiteral("#4A4A4A")}},
    });
    theme->setThemeMode(dark ? ToolkitUI::ThemeManager::Dark : ToolkitUI::ThemeManager::Light);
    // The overrides and the light mode are restored when the test returns, after a failed check
    // too, so later tests draw with the usual theme.
    const auto lightAgain = qScopeGuard([theme] {
        theme->clearTokenOverrides();
        theme->setThemeMode(ToolkitUI::ThemeManager::Light);
    });

    MessageRecord *record = nullptr;
    if (fixture == QLatin1String("picture")) {
        record = addPainting(m_topic, QStringLiteral("g1"), imageAddress(7));
    } else if (fixture == QLatin1String("failedPicture")) {
        // An ftp address is not asked for, so this card shows its failure at once, with no reply
        // to wait for.
        record = addPainting(m_topic, QStringLiteral("g1"), QStringLiteral("ftp://127.0.0.1/7.png"));
    } else if (fixture == QLatin1String("long")) {
        QString ask;
        QString answer;
        for (int i = 0; i < 30; ++i) {
            ask += QStringLiteral("请详细说明 item %1 的用途，").arg(i);
            answer += QStringLiteral("**第 %1 点**：这是一段较长的回答文字 with words。\n").arg(i);
        }
        record = addRecord(m_topic, QStringLiteral("g1"), ask, answer);
        record->Role = QStringLiteral("翻译助手");
        record->IsSelected = true;
    } else {
        record =
            addRecord(m_topic, QStringLiteral("g1"), QStringLiteral("你好"), QStringLiteral("你好！有什么可以帮你？"));
    }
    record->Info = {{QStringLiteral("Points"), QStringLiteral("1.25")},
                    {QStringLiteral("PointsPrompt"), QStringLiteral("0.25")},
                    {QStringLiteral("PointsCompletion"), QStringLiteral("1")}};
    makeTab(420, 700);
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
    // The picture card is grabbed only after its thumbnail has arrived, so it shows the picture
    // rather than the loading text.
    if (fixture == QLatin1String("picture")) {
        QSignalSpy settled(thumbnails(), &RemoteThumbnails::finished);
        QVERIFY(waitForCount(settled, 1));
    }
    if (fixture == QLatin1String("marked"))
        m_tab->setAllSelectedForDelete(true);
    // Lets the grid repaint after the marking and the picture's arrival before the card is
    // grabbed.
    QCoreApplication::processEvents();

    const QImage shown = shownCard(record).convertToFormat(QImage::Format_RGB32);
    QVERIFY(!shown.isNull());
    const QString name = QStringLiteral("recordcard-%1-%2.png").arg(fixture, dark ? "dark" : "light");
    const QString dataDir = QFINDTESTDATA("data");
    QVERIFY(!dataDir.isEmpty());
    const QString path = dataDir + QLatin1Char('/') + name;
    // With QM_UPDATE_RECORD_LOOKS set, the card as drawn now is saved as the reference, and the
    // test passes without comparing.
    if (qEnvironmentVariableIsSet("QM_UPDATE_RECORD_LOOKS")) {
        QVERIFY(shown.save(path));
        return;
    }
    const QImage expected = QImage(path).convertToFormat(QImage::Format_RGB32);
    QVERIFY2(!expected.isNull(), qPrintable(path));
    QCOMPARE(shown.size(), expected.size());
    // Glyph edges may differ a little; anything else is a different look.
    int differing = 0;
    int largest = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb a = shown.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            // The difference is the largest of the three channels: (10, 20, 30) against (12, 40,
            // 29) differs by 20, which is over the tolerance of 16 and counts.
            const int delta =
                qMax(qAbs(qRed(a) - qRed(b)), qMax(qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))));
            largest = qMax(largest, delta);
            differing += delta > kLookChannelTolerance ? 1 : 0;
        }
    }
    // Integer division rounds the allowance down, so a card under 200 pixels in area allows none.
    const int allowed = shown.width() * shown.height() * kLookDifferingPerMille / 1000;
    QVERIFY2(
        differing <= allowed,
        qPrintable(
            QStringLiteral("%1 pixels differ (allowed %2), by up to %3").arg(differing).arg(allowed).arg(largest)));
}

void TestRecordWidget::cardPaintsAsItsWidgets_data()
{
    QTest::addColumn<QString>("ask");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("width");
    // extraHeight makes the card taller than it needs to be, as a card stretched to the height of
    // its row's tallest card is.
    QTest::addColumn<int>("extraHeight");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<bool>("dark");
    // direct says whether the card paints the texts itself. The rows with tabs or CR LF, and the
    // right-to-left row, expect it to leave them to its widgets.
    QTest::addColumn<bool>("direct");
    QString longAsk;
    for (int i = 0; i < 12; ++i)
        longAsk += QStringLiteral("请详细说明 item %1 的用途，").arg(i);
    const QString lines = QStringLiteral("结果\n\n名称\t值\r\n甲\t1 & <b>\n• 第一");
    QTest::addRow("short") << QStringLiteral("你好") << QStringLiteral("你好！有什么可以帮你？") << 384 << 0 << false
                           << false << true;
    QTest::addRow("wrapped") << longAsk << longAsk.repeated(2) << 300 << 0 << false << false << true;
    QTest::addRow("taller than itself, as in a row") << longAsk << longAsk << 300 << 45 << false << false << true;
    QTest::addRow("breaks and tabs") << lines << lines << 420 << 0 << true << true << false;
    QTest::addRow("breaks") << QStringLiteral("第一行\n\n第二行 & <b>\n• 第三") << QStringLiteral("一\n二") << 420 << 9
                            << false << true << true;
    QTest::addRow("a word wider than the card")
        << QString(90, QLatin1Char('w')) << QStringLiteral("x y") << 260 << 0 << false << false << true;
    QTest::addRow("empty texts") << QString() << QString() << 384 << 7 << true << true << true;
    QTest::addRow("right to left") << QStringLiteral("مرحبا بالعالم") << QStringLiteral("שלום") << 384 << 0 << false
                                   << false << false;
}

// Painted from its laid-out texts, a card is measured and drawn as its widgets measure and draw it.
void TestRecordWidget::cardPaintsAsItsWidgets()
{
    QFETCH(QString, ask);
    QFETCH(QString, answer);
    QFETCH(int, width);
    QFETCH(int, extraHeight);
    QFETCH(bool, marked);
    QFETCH(bool, dark);
    QFETCH(bool, direct);
    ToolkitUI::ThemeManager *theme = ToolkitUI::ThemeManager::instance();
    theme->setThemeMode(dark ? ToolkitUI::ThemeManager::Dark : ToolkitUI::ThemeManager::Light);
    const auto lightAgain = qScopeGuard([theme] { theme->setThemeMode(ToolkitUI::ThemeManager::Light); });
    MessageRecord *record = addRecord(m_topic, QStringLiteral("g1"), ask, answer);
    record->IsSelected = marked;
    QWidget holder;
    // The holder is shown without a window on screen, so the card's widgets are polished and laid
    // out.
    holder.setAttribute(Qt::WA_DontShowOnScreen);
    auto *card = new RecordCard(&holder);
    card->setRecord(record, 12);
    card->setMarked(marked);
    holder.show();

    // The height for the width is measured first by the widgets and then with the card keeping its
    // laid-out texts. Both must agree, so a card measured one way and painted the other has the
    // same height.
    const int height = QWidgetItem(card).heightForWidth(width);
    card->setKeepsLaidOutTexts(true);
    QCOMPARE(QWidgetItem(card).heightForWidth(width), height);

    card->resize(width, height + extraHeight);
    // Activating the layout places the child labels at the new size before either way of painting.
    card->layout()->activate();
    QImage drawn(card->size(), QImage::Format_RGB32);
    // Both images start magenta, so a pixel that one way leaves unpainted and the other paints
    // shows as a difference.
    drawn.fill(Qt::magenta);
    QImage rendered = drawn;
    {
        // The painter ends when the block closes, so the image is complete before it is compared.
        QPainter painter(&drawn);
        // Texts the card does not lay out itself are left to its widgets.
        QCOMPARE(card->paintDirectly(&painter), direct);
        if (!direct)
            return;
    }
    {
        QPainter painter(&rendered);
        // Rendered without DrawWindowBackground, so neither image gets a background the card does
        // not paint itself.
        card->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    QCOMPARE(drawn, rendered);
}

void TestRecordWidget::thumbnailFitsTheBox_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("shown");
    // The default box is 240 by 96, as the row for the box exactly shows. A picture is scaled down
    // to fit and keeps its shape, but is not scaled up: 256 by 256 becomes 96 by 96, 100 by 400
    // becomes 24 by 96, and 3000 by 2 becomes 240 by 1 rather than 0.
    const auto served = [](int width, int height) { return png(QSize(width, height), Qt::darkCyan); };
    QTest::addRow("square") << served(256, 256) << QSize(96, 96);
    QTest::addRow("wide: the width limits") << served(600, 150) << QSize(240, 60);
    QTest::addRow("tall") << served(100, 400) << QSize(24, 96);
    QTest::addRow("a line") << served(3000, 2) << QSize(240, 1);
    QTest::addRow("small stays") << served(40, 20) << QSize(40, 20);
    QTest::addRow("the box exactly") << served(240, 96) << QSize(240, 96);
    // Empty bytes, a GIF header alone and a PNG cut at 60 bytes each give a null image.
    QTest::addRow("empty") << QByteArray() << QSize();
    QTest::addRow("not a picture") << QByteArray("GIF89a") << QSize();
    QTest::addRow("cut short") << served(64, 64).left(60) << QSize();
}

void TestRecordWidget::thumbnailFitsTheBox()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, shown);
    // decode is called on its own with the default box; no tab is involved.
    const QImage image = RemoteThumbnails::decode(bytes, RemoteThumbnails::Limits().box);
    if (!shown.isValid()) {
        QVERIFY(image.isNull());
        return;
    }
    QCOMPARE(image.size(), shown);
    // The middle pixel has the served colour, so the image is the picture scaled, not a frame
    // around it.
    QCOMPARE(image.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::darkCyan));
}

// A painting with a kept copy shows it without asking the address; deleting the record deletes the
// copy once the topic is saved without it.
void TestRecordWidget::keptPicturesShowAndGoWithTheirRecord()
{
    const PictureStore pictures(m_chat->pictureFolder());
    // The picture store keeps a copy of the bytes; the value it returns goes into the record and
    // is later checked with holds.
    const Platform::Result<QString> kept = pictures.keep(png(QSize(300, 150), Qt::darkGreen));
    QVERIFY(kept.ok());
    MessageRecord *painting = addPainting(m_topic, QStringLiteral("g1"), imageAddress(1));
    painting->LocalImageFile = kept.value();
    makeTab();
    QSignalSpy settled(thumbnails(), &RemoteThumbnails::finished);
    QVERIFY(waitForCount(settled, 1));
    // 300 by 150 scaled to the 96-pixel height gives 192 by 96, within the 240-pixel width.
    QCOMPARE(pictureOf(painting)->pixmap().size(), QSize(192, 96));
    QCOMPARE(pictureOf(painting)->pixmap().toImage().pixelColor(96, 48), QColor(Qt::darkGreen));
    // No request reached the server, though the record has an address: the kept copy was shown
    // instead.
    QCOMPARE(m_server->requests().size(), 0);

    clickButton("m_selectAllForDeleteBtn");
    MessageBoxDriver boxes;
    boxes.queueAnswer(QMessageBox::Yes);
    clickButton("m_deleteSelectedBtn");
    QCOMPARE(m_topic->recordCount(), 0);
    QVERIFY(m_chat->waitForSaves());
    QVERIFY(!pictures.holds(kept.value()));
}

void TestRecordWidget::paintingsShowTheirPictureAskedOnce()
{
    MessageRecord *first = addPainting(m_topic, QStringLiteral("g1"), imageAddress(1));
    MessageRecord *twin = addPainting(m_topic, QStringLiteral("g2"), imageAddress(1));
    MessageRecord *other = addPainting(m_topic, QStringLiteral("g3"), imageAddress(2));
    makeTab();
    QSignalSpy settled(thumbnails(), &RemoteThumbnails::finished);
    for (const MessageRecord *record : {first, twin, other}) {
        QVERIFY(!pictureOf(record)->isHidden());
        QCOMPARE(pictureOf(record)->text(), QStringLiteral("图片加载中…"));
    }
    // Two finishes, one per address: the twin shares the first painting's request.
    QVERIFY(waitForCount(settled, 2));
    // The stand-in paints 256 by 256: shown 96 high.
    for (const MessageRecord *record : {first, twin, other}) {
        QCOMPARE(pictureOf(record)->pixmap().size(), QSize(96, 96));
        QVERIFY(pictureOf(record)->text().isEmpty());
    }
    const QImage firstPicture = pictureOf(first)->pixmap().toImage();
    // The pictures of the two addresses differ, which shows that each card got the picture of its
    // own address.
    QVERIFY(firstPicture != pictureOf(other)->pixmap().toImage());
    QCOMPARE(m_server->requestsTo(QStringLiteral("images/1.png")).size(), 1);
    QCOMPARE(m_server->requestsTo(QStringLiteral("images/2.png")).size(), 1);

    // Shown again, on another topic and back, the pictures are there at once.
    MChatUnit *again = m_chat->createChatUnit(QStringLiteral("再画"));
    MessageRecord *copy = addPainting(again, QStringLiteral("g4"), imageAddress(2));
    const QImage otherPicture = pictureOf(other)->pixmap().toImage();
    m_tab->setChatUnit(again);
    // The copy on another topic shows the picture at once, from what was loaded before, and
    // switching back asks nothing either: the request count and the finishes stay at two.
    QCOMPARE(pictureOf(copy)->pixmap().toImage(), otherPicture);
    m_tab->setChatUnit(m_topic);
    for (const MessageRecord *record : {first, twin, other})
        QCOMPARE(pictureOf(record)->pixmap().size(), QSize(96, 96));
    QCOMPARE(openReplies(), 0);
    QCOMPARE(m_server->requests().size(), 2);
    QCOMPARE(settled.size(), 2);
}

void TestRecordWidget::replyDecidesPictureOrFailure_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("shown");
    const QByteArray picture = png(QSize(64, 64), Qt::darkCyan);
    // whole is the default byte limit and patient the default transfer timeout; most rows keep
    // both.
    const qint64 whole = RemoteThumbnails::Limits().maxBytes;
    const int patient = RemoteThumbnails::Limits().transferTimeoutMs;
    const auto served = [](const QByteArray &bytes, int status = 200) {
        return ScriptedReply::raw(bytes, status, "image/png");
    };
    QTest::addRow("a picture") << served(picture) << whole << patient << true;
    // A reply exactly as large as the limit is shown; with the limit one byte lower, the same
    // reply is refused.
    QTest::addRow("as large as allowed") << served(picture) << qint64(picture.size()) << patient << true;
    QTest::addRow("a byte larger") << served(picture) << qint64(picture.size() - 1) << patient << false;
    // Even a valid picture counts as a failure when it comes with an error status.
    QTest::addRow("not found") << served(picture, 404) << whole << patient << false;
    QTest::addRow("server error") << served(picture, 500) << whole << patient << false;
    QTest::addRow("not a picture") << served("<html>nope</html>") << whole << patient << false;
    QTest::addRow("empty") << served(QByteArray()) << whole << patient << false;
    const auto head = [](const char *statusLine, qint64 length, const QByteArray &more = QByteArray()) {
        return QByteArray(statusLine) + "\r\nContent-Type: image/png\r\n" + more +
               "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
    };
    // A picture comes along, and followed, the redirect would reach the stand-in's own one.
    QTest::addRow("redirect") << handWritten(head("HTTP/1.1 302 Found", picture.size(), "Location: /images/2.png\r\n") +
                                             picture)
                              << whole << patient << false;
    // The header announces the whole picture, half of it is sent, and then the connection is
    // reset.
    QTest::addRow("cut off") << handWritten(head("HTTP/1.1 200 OK", picture.size()) + picture.left(picture.size() / 2),
                                            ScriptedReply::Ending::Reset)
                             << whole << patient << false;
    // Only the limit can end this one in time.
    QTest::addRow("too large, and more coming")
        << handWritten(head("HTTP/1.1 200 OK", 90000000) + picture, ScriptedReply::Ending::Stall)
        << qint64(picture.size() - 1) << patient << false;
    // The server sends nothing, and only the 200 ms transfer timeout ends the wait.
    QTest::addRow("never answers") << ScriptedReply::silent() << whole << 200 << false;
}

void TestRecordWidget::replyDecidesPictureOrFailure()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(qint64, maxBytes);
    QFETCH(int, timeoutMs);
    QFETCH(bool, shown);
    // The scripted reply answers the request for images/1.png. The limits are set before makeTab
    // reads them into the options.
    m_server->queueReply(QStringLiteral("images/1.png"), reply);
    m_thumbnailLimits.maxBytes = maxBytes;
    m_thumbnailLimits.transferTimeoutMs = timeoutMs;
    MessageRecord *painting = addPainting(m_topic, QStringLiteral("g1"), imageAddress(1));
    makeTab();
    QSignalSpy settled(thumbnails(), &RemoteThumbnails::finished);
    QVERIFY(waitForCount(settled, 1));

    QLabel *picture = pictureOf(painting);
    QVERIFY(!picture->isHidden());
    // Plain text, so a failure message is not read as markup.
    QCOMPARE(picture->textFormat(), Qt::PlainText);
    if (shown) {
        QCOMPARE(picture->pixmap().size(), QSize(64, 64));
        QVERIFY(picture->text().isEmpty());
    } else {
        QVERIFY(picture->pixmap().isNull());
        QCOMPARE(picture->text(), QStringLiteral("图片加载失败"));
    }
    // One request and no reply left open, whatever the outcome.
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(openReplies(), 0);

    // The outcome, a failure too, is remembered: showing the record again asks nothing.
    m_tab->setChatUnit(nullptr);
    m_tab->setChatUnit(m_topic);
    QCOMPARE(pictureOf(painting)->text(), shown ? QString() : QStringLiteral("图片加载失败"));
    QCOMPARE(openReplies(), 0);
}

void TestRecordWidget::onlyWebAddressesOfPaintingsAreAsked_data()
{
    QTest::addColumn<bool>("isImage");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("failureShown");
    // Reading the port works here because the server is made in initTestCase, which runs before
    // any data function.
    const QString port = QString::number(m_server->port());
    // A record that is not a painting, and a painting without an address, show no picture label
    // and no failure. Every other address here lacks a web scheme, a host or a valid form, and
    // shows the failure without being asked for.
    QTest::addRow("not a painting") << false << imageAddress(3) << false;
    QTest::addRow("a painting without address") << true << QString() << false;
    QTest::addRow("ftp") << true << QStringLiteral("ftp://127.0.0.1:%1/images/3.png").arg(port) << true;
    QTest::addRow("file") << true << QStringLiteral("file:///etc/hostname") << true;
    QTest::addRow("data") << true
                          << QStringLiteral("data:image/png;base64,") +
                                 QString::fromLatin1(png(QSize(4, 4), Qt::red).toBase64())
                          << true;
    QTest::addRow("no host") << true << QStringLiteral("http:///images/3.png") << true;
    QTest::addRow("relative") << true << QStringLiteral("images/3.png") << true;
    QTest::addRow("not an address") << true << QStringLiteral("http://127.0.0.1:%1/images/ 3.png").arg(port) << true;
}

void TestRecordWidget::onlyWebAddressesOfPaintingsAreAsked()
{
    QFETCH(bool, isImage);
    QFETCH(QString, address);
    QFETCH(bool, failureShown);
    MessageRecord *record = addRecord(m_topic, QStringLiteral("g1"));
    record->IsImage = isImage;
    record->DownloadImageUrl = address;
    MessageRecord *painting = addPainting(m_topic, QStringLiteral("g2"), imageAddress(9));
    makeTab();
    QSignalSpy settled(thumbnails(), &RemoteThumbnails::finished);
    // Right after makeTab, only the painting's request is open; the tested record's address was
    // not asked for.
    QCOMPARE(openReplies(), 1);
    QLabel *picture = pictureOf(record);
    QCOMPARE(!picture->isHidden(), failureShown);
    QCOMPARE(picture->text(), failureShown ? QStringLiteral("图片加载失败") : QString());

    // After the painting's round trip the stand-in has seen that request alone.
    QVERIFY(waitForCount(settled, 1));
    // The finish carries, as its first argument, the address it was for.
    QCOMPARE(settled.at(0).at(0).toString(), imageAddress(9));
    QVERIFY(!pictureOf(painting)->pixmap().isNull());
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_server->requests().at(0).apiName(), QStringLiteral("images/9.png"));
    QCOMPARE(openReplies(), 0);
}

void TestRecordWidget::reusedCardIgnoresItsEarlierPicture()
{
    MessageRecord *painting = addPainting(m_topic, QStringLiteral("g1"), imageAddress(1));
    MChatUnit *other = m_chat->createChatUnit(QStringLiteral("文字"));
    MessageRecord *text = addRecord(other, QStringLiteral("g2"));
    MessageRecord *later = addPainting(other, QStringLiteral("g3"), imageAddress(2));
    makeTab();
    // A QPointer, so the comparison below fails plainly if the card was deleted instead of reused.
    QPointer<RecordCard> card = cardOf(painting);
    QSignalSpy settled(thumbnails(), &RemoteThumbnails::finished);
    // Filled again before the first picture came.
    m_tab->setChatUnit(other);
    QCOMPARE(cardOf(text), card.data());
    // Both addresses finish, the first while its card already shows the text record; that card
    // stays without a picture while the later painting gets its own.
    QVERIFY(waitForCount(settled, 2));
    QVERIFY(pictureOf(text)->isHidden());
    QVERIFY(pictureOf(text)->pixmap().isNull());
    QCOMPARE(pictureOf(later)->pixmap().size(), QSize(96, 96));
}

void TestRecordWidget::loadsOutliveTheirCardAndEndWithTheirLoader()
{
    // A record on the stack, in no topic, is enough to fill a card.
    MessageRecord painting;
    painting.IsImage = true;
    painting.DownloadImageUrl = imageAddress(4);
    auto loader = std::make_unique<RemoteThumbnails>();
    QSignalSpy settled(loader.get(), &RemoteThumbnails::finished);
    auto card = std::make_unique<RecordCard>(nullptr, loader.get());
    card->setRecord(&painting, 1);
    // The card is deleted right after it asked. The load goes on, and its result stays with the
    // loader.
    card.reset();
    QVERIFY(waitForCount(settled, 1));
    QImage thumbnail;
    // Asked again, the loader answers Ready at once with the decoded thumbnail.
    QCOMPARE(loader->request(imageAddress(4), &thumbnail), RemoteThumbnails::Status::Ready);
    QCOMPARE(thumbnail.size(), QSize(96, 96));

    // The loader goes (with its tab) while a picture is on its way: the card stays usable.
    m_server->queueReply(QStringLiteral("images/5.png"), ScriptedReply::silent());
    painting.DownloadImageUrl = imageAddress(5);
    card = std::make_unique<RecordCard>(nullptr, loader.get());
    QSignalSpy received(m_server.get(), &StandIn::StandInServer::requestReceived);
    card->setRecord(&painting, 1);
    // Waiting until the server has the request makes sure the load is under way when the loader is
    // deleted.
    QVERIFY(waitForCount(received, 1));
    loader.reset();
    // Filled again after its loader is gone, the card shows the failure text.
    card->setRecord(&painting, 2);
    QCOMPARE(card->findChild<QLabel *>(QStringLiteral("recordPictureLabel"))->text(), QStringLiteral("图片加载失败"));
}

void TestRecordWidget::leftReleaseMarksForDeletion_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("marks");
    QTest::addRow("left") << Qt::LeftButton << true;
    QTest::addRow("right") << Qt::RightButton << false;
    QTest::addRow("middle") << Qt::MiddleButton << false;
}

void TestRecordWidget::leftReleaseMarksForDeletion()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, marks);
    MessageRecord *first = addRecord(m_topic, QStringLiteral("g1"));
    MessageRecord *second = addRecord(m_topic, QStringLiteral("g2"));
    makeTab();
    QWidget *viewport = view()->viewport();
    // Press and release are sent separately: the press alone marks nothing, and only the release
    // of the left button marks.
    QTest::mousePress(viewport, button, Qt::NoModifier, pointOn(second));
    QCOMPARE(isMarked(second), false);
    QTest::mouseRelease(viewport, button, Qt::NoModifier, pointOn(second));
    QCOMPARE(isMarked(second), marks);
    QCOMPARE(cardOf(second)->property("selected").toBool(), marks);
    QCOMPARE(cardOf(first)->property("selected").toBool(), false);

    // A click on a label of the card counts as a click on the card; a second click unmarks.
    const QRect answer = cardOf(second)->findChild<QLabel *>(QStringLiteral("recordAnswerLabel"))->geometry();
    // The label's geometry is in card coordinates; added to the card's top left it gives the point
    // in the viewport.
    QTest::mouseClick(viewport, button, Qt::NoModifier, pointOn(second, answer.topLeft() + QPoint(2, 2)));
    QCOMPARE(isMarked(second), false);

    // Marks survive a refresh of the same topic (the chat page hands it over on every visit).
    clickCard(first);
    m_tab->setChatUnit(m_topic);
    QCOMPARE(cardOf(first)->property("selected").toBool(), true);
}

void TestRecordWidget::doubleClickActivatesAndKeepsTheMarks()
{
    MessageRecord *first = addRecord(m_topic, QStringLiteral("g1"));
    MessageRecord *second = addRecord(m_topic, QStringLiteral("g2"));
    makeTab();
    // The first card starts marked and the second does not, so the test sees a double click keep
    // either state.
    clickCard(first);
    QList<MessageRecord *> activated;
    connect(m_tab, &RecordWidget::recordActivated, this,
            [&activated](MessageRecord *record) { activated.append(record); });

    for (MessageRecord *record : {first, second}) {
        const bool before = isMarked(record);
        QTest::mouseDClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, pointOn(record));
        QCOMPARE(activated, QList<MessageRecord *>{record});
        activated.clear();
        // The two releases around the double click cancel out.
        QCOMPARE(isMarked(record), before);
    }
}

void TestRecordWidget::participationFollowsTheCheckBox()
{
    MessageRecord *record = addRecord(m_topic, QStringLiteral("g1"));
    makeTab();
    // The data file as it is before the ticks, to compare with after them.
    const QByteArray saved = TestSupport::readFile(m_chat->dataFilePath());
    QSignalSpy flagChanged(record, &MessageRecord::isSelectedChanged);
    // The check box's text is read from the card, but the clicks go through the delegate's check
    // rect, as clickCheck does.
    auto *check = cardOf(record)->findChild<QCheckBox *>(QStringLiteral("recordParticipateCheck"));
    QCOMPARE(check->text(), QStringLiteral("参与上文"));
    clickCheck(record);
    QCOMPARE(record->IsSelected, true);
    QCOMPARE(cardOf(record)->findChild<QCheckBox *>()->isChecked(), true);
    clickCheck(record);
    QCOMPARE(record->IsSelected, false);
    QCOMPARE(flagChanged.size(), 2);
    // Ticking is not a deletion mark, and is saved with the next save of the store.
    QCOMPARE(cardOf(record)->property("selected").toBool(), false);
    QCOMPARE(TestSupport::readFile(m_chat->dataFilePath()), saved);
}

void TestRecordWidget::keyboardMovesAndTicks()
{
    for (int i = 0; i < 5; ++i)
        addRecord(m_topic, QStringLiteral("g%1").arg(i));
    makeTab();
    // At 1000 pixels the three columns hold records 0 to 2 in the first row and 3 and 4 in the
    // second.
    QCOMPARE(view()->columnCount(), 3);
    view()->setFocus();
    QWidget *grid = view();
    const auto current = [this] {
        return view()->currentIndex().data(RecordListModel::RecordRole).value<MessageRecord *>();
    };
    const QList<MessageRecord *> records = m_topic->records();

    // Left to right, then a row down; no row below the last card of a column.
    QTest::keyClick(grid, Qt::Key_Right);
    // With no current record yet, the first Right makes the first record current.
    QCOMPARE(current(), records.at(0));
    QTest::keyClick(grid, Qt::Key_Right);
    QCOMPARE(current(), records.at(1));
    // Down moves on by the column count: from record 1 to 1 + 3 = 4.
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(current(), records.at(4));
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(current(), records.at(4));
    QTest::keyClick(grid, Qt::Key_Home);
    QCOMPARE(current(), records.at(0));
    QTest::keyClick(grid, Qt::Key_End);
    QCOMPARE(current(), records.at(4));

    // Space ticks the current card, as it did on its check box; it marks nothing.
    QTest::keyClick(grid, Qt::Key_Space);
    QCOMPARE(records.at(4)->IsSelected, true);
    QCOMPARE(cardOf(records.at(4))->participateCheck()->isChecked(), true);
    QTest::keyClick(grid, Qt::Key_Space);
    QCOMPARE(records.at(4)->IsSelected, false);
    for (const MessageRecord *record : records) {
        QVERIFY(!isMarked(record));
        QCOMPARE(record->IsSelected, false);
    }
}

void TestRecordWidget::toolTipsOfCardAndConsumption()
{
    MessageRecord *record = addRecord(m_topic, QStringLiteral("g1"), QStringLiteral("<b>问</b>"), QStringLiteral("答"));
    record->Info = {{QStringLiteral("Points"), QStringLiteral("2")},
                    {QStringLiteral("PointsPrompt"), QStringLiteral("0.5")}};
    makeTab();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
    // The consumption label's geometry, in card coordinates, gives the second point to ask at.
    const QRect consume = cardOf(record)->consumeLabel()->geometry();
    const struct
    {
        QPoint at;
        QString tip;
    } places[] = {
        {pointOn(record), RecordCard::toolTipFor(record)},
        {pointOn(record, consume.center()), QStringLiteral("2(消耗)=0.5(提问)+-(生成)")},
    };
    // Each help event goes to the viewport, which has to find the card, and the label under the
    // point, to show the tip. QTRY_COMPARE waits for the tip to appear; with no PointsCompletion,
    // the completion share reads -.
    for (const auto &place : places) {
        QHelpEvent help(QEvent::ToolTip, place.at, view()->viewport()->mapToGlobal(place.at));
        QCoreApplication::sendEvent(view()->viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), place.tip);
        QToolTip::hideText();
    }
    QVERIFY(RecordCard::toolTipFor(record).contains(QStringLiteral("&lt;b&gt;")));
}

void TestRecordWidget::participateAllSwitches_data()
{
    // The button switches everything off only when every record participates, and otherwise
    // switches everything on.
    QTest::addColumn<QList<bool>>("before");
    QTest::addColumn<bool>("after");
    QTest::addRow("all on") << QList<bool>{true, true, true} << false;
    QTest::addRow("one off") << QList<bool>{true, false, true} << true;
    QTest::addRow("all off") << QList<bool>{false, false, false} << true;
}

void TestRecordWidget::participateAllSwitches()
{
    QFETCH(QList<bool>, before);
    QFETCH(bool, after);
    for (int i = 0; i < before.size(); ++i)
        addRecord(m_topic, QStringLiteral("g%1").arg(i))->IsSelected = before.at(i);
    makeTab();
    clickButton("m_selectAllBtn");
    for (const MessageRecord *record : m_topic->records()) {
        QCOMPARE(record->IsSelected, after);
        QCOMPARE(cardOf(record)->findChild<QCheckBox *>()->isChecked(), after);
    }
}

void TestRecordWidget::selectAllForDeleteSwitches_data()
{
    // The same rule for deletion marks: everything is unmarked only when everything is marked.
    QTest::addColumn<QList<int>>("marked");
    QTest::addColumn<bool>("after");
    QTest::addRow("all marked") << QList<int>{0, 1, 2} << false;
    QTest::addRow("some marked") << QList<int>{1} << true;
    QTest::addRow("none marked") << QList<int>{} << true;
}

void TestRecordWidget::selectAllForDeleteSwitches()
{
    QFETCH(QList<int>, marked);
    QFETCH(bool, after);
    for (int i = 0; i < 3; ++i)
        addRecord(m_topic, QStringLiteral("g%1").arg(i));
    makeTab();
    for (int index : marked)
        clickCard(m_topic->records().at(index));
    clickButton("m_selectAllForDeleteBtn");
    for (const MessageRecord *record : m_topic->records())
        QCOMPARE(cardOf(record)->property("selected").toBool(), after);

    // Answering No keeps the records. The box's text shows how many records the button marked, or
    // that none are marked.
    MessageBoxDriver boxes;
    boxes.queueAnswer(QMessageBox::No);
    clickButton("m_deleteSelectedBtn");
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().at(0).text,
             after ? QStringLiteral("确定删除选中的 3 条记录吗？") : QStringLiteral("请先选择要删除的记录"));
}

void TestRecordWidget::recordsGoneFromTheTopicAreIgnored()
{
    MessageRecord *kept = addRecord(m_topic, QStringLiteral("g1"));
    MessageRecord *gone = addRecord(m_topic, QStringLiteral("g2"));
    makeTab();
    // The places are taken while the card is still on screen, before the record goes.
    const QModelIndex index = indexOf(gone);
    const QPoint onCard = pointOn(gone);
    const QPoint onCheck = view()->cardDelegate()->checkRect(view()->cardOption(index), index).center();
    QSignalSpy activated(m_tab, &RecordWidget::recordActivated);
    // Removed elsewhere (the conversation tab, say) while its card is still on screen.
    m_topic->removeRecord(QStringLiteral("g2"));
    // Pending deletions are carried out, so the record is gone by the time the clicks land.
    flushDeletions();

    QWidget *viewport = view()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, onCard);
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, onCard);
    // Neither the click nor the double click marks or activates anything where the removed record
    // was.
    QCOMPARE(index.data(RecordListModel::MarkedRole).toBool(), false);
    QCOMPARE(activated.size(), 0);
    // A click on its check box changes nothing either, and the delete button then finds nothing
    // marked.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, onCheck);

    MessageBoxDriver boxes;
    clickButton("m_deleteSelectedBtn");
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().at(0).text, QStringLiteral("请先选择要删除的记录"));
    QCOMPARE(m_topic->records(), QList<MessageRecord *>{kept});
}

void TestRecordWidget::topicGoneLeavesTheTabInert()
{
    MChatUnit *other = m_chat->createChatUnit(QStringLiteral("别的"));
    MessageRecord *record = addRecord(other, QStringLiteral("g1"));
    makeTab();
    m_tab->setChatUnit(other);
    QVERIFY(cardOf(record));
    const QPoint onCard = pointOn(record);
    QSignalSpy activated(m_tab, &RecordWidget::recordActivated);
    // The shown topic is deleted from the store while the tab still shows it.
    m_chat->deleteChatUnit(other->chatGuid());
    flushDeletions();

    MessageBoxDriver boxes;
    // Both dialog answers are ready, so any button that opened a dialog would show up in m_asked.
    m_openAnswer = m_files->filePath(QStringLiteral("any.json"));
    m_saveAnswer = m_files->filePath(QStringLiteral("out.json"));
    QTest::mouseDClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, onCard);
    for (const char *name : {"m_selectAllBtn", "m_selectAllForDeleteBtn", "m_deleteSelectedBtn", "m_importBtn",
                             "m_exportBtn", "m_exportTextBtn"})
        clickButton(name);
    QCOMPARE(activated.size(), 0);
    QVERIFY(boxes.seen().isEmpty());
    QVERIFY(m_asked.isEmpty());
}

void TestRecordWidget::deleteAsksFirst_data()
{
    QTest::addColumn<bool>("mark");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addRow("yes") << true << QMessageBox::Yes;
    QTest::addRow("no") << true << QMessageBox::No;
    // With nothing marked, the tab only informs, and Ok answers that box.
    QTest::addRow("nothing marked") << false << QMessageBox::Ok;
}

void TestRecordWidget::deleteAsksFirst()
{
    QFETCH(bool, mark);
    QFETCH(QMessageBox::StandardButton, answer);
    for (int i = 0; i < 4; ++i)
        addRecord(m_topic, QStringLiteral("g%1").arg(i));
    // Saved first, so the disk holds four records and a change of count there comes from the
    // deletion's save.
    m_chat->saveData();
    makeTab();
    if (mark) {
        // Records 1 and 3, g1 and g3, are marked.
        clickCard(m_topic->records().at(1));
        clickCard(m_topic->records().at(3));
    }
    QSignalSpy changed(m_tab, &RecordWidget::recordsChanged);

    MessageBoxDriver boxes;
    boxes.queueAnswer(answer);
    clickButton("m_deleteSelectedBtn");
    QCOMPARE(boxes.seen().size(), 1);
    const MessageBoxDriver::Seen &box = boxes.seen().at(0);
    if (!mark) {
        QCOMPARE(box.title, QStringLiteral("提示"));
        QCOMPARE(box.text, QStringLiteral("请先选择要删除的记录"));
        QCOMPARE(box.icon, QMessageBox::Information);
    } else {
        QCOMPARE(box.title, QStringLiteral("确认删除"));
        QCOMPARE(box.text, QStringLiteral("确定删除选中的 2 条记录吗？"));
        QCOMPARE(box.icon, QMessageBox::Question);
    }

    const bool deleted = answer == QMessageBox::Yes;
    // Yes removes g1 and g3; No leaves all four.
    const QStringList expected = deleted ? QStringList{"g0", "g2"} : QStringList{"g0", "g1", "g2", "g3"};
    QCOMPARE(guidsOf(m_topic), expected);
    // Read right after the click: the deletion is already on disk when the button's handler
    // returns.
    QCOMPARE(recordsOnDisk(), int(expected.size()));
    // recordsChanged comes once, and only when records were deleted.
    QCOMPARE(changed.size(), deleted ? 1 : 0);
    QCOMPARE(shownRecords().size(), expected.size());
    // After No the marks stay on g1 and g3; after Yes nothing is marked.
    for (const MessageRecord *record : m_topic->records())
        QCOMPARE(cardOf(record)->property("selected").toBool(),
                 mark && !deleted && record->GUID != "g0" && record->GUID != "g2");
    // Numbers follow the new order.
    QCOMPARE(cardOf(m_topic->records().constLast())->findChild<QLabel *>(QStringLiteral("recordIdxLabel"))->text(),
             QStringLiteral("#%1").arg(expected.size()));
}

void TestRecordWidget::deleteSelectionBelongsToTheShownTopic()
{
    for (int i = 0; i < 3; ++i)
        addRecord(m_topic, QStringLiteral("a%1").arg(i));
    MChatUnit *other = m_chat->createChatUnit(QStringLiteral("另一个话题"));
    for (int i = 0; i < 2; ++i)
        addRecord(other, QStringLiteral("b%1").arg(i));
    makeTab();
    clickCard(m_topic->records().at(0));
    clickCard(m_topic->records().at(2));

    // Another topic is shown: nothing of it is marked, and nothing can be deleted by the old marks.
    m_tab->setChatUnit(other);
    for (const MessageRecord *record : other->records())
        QCOMPARE(cardOf(record)->property("selected").toBool(), false);
    MessageBoxDriver boxes;
    // A default answer of Yes would delete whatever a confirmation asked about, so the information
    // box is what shows that nothing was marked.
    boxes.setDefaultAnswer(QMessageBox::Yes);
    clickButton("m_deleteSelectedBtn");
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().at(0).text, QStringLiteral("请先选择要删除的记录"));

    // Back on the first topic the marks are gone too.
    m_tab->setChatUnit(m_topic);
    for (const MessageRecord *record : m_topic->records())
        QCOMPARE(cardOf(record)->property("selected").toBool(), false);
    clickButton("m_deleteSelectedBtn");
    QCOMPARE(boxes.seen().size(), 2);
    QCOMPARE(boxes.seen().at(1).text, QStringLiteral("请先选择要删除的记录"));
    QCOMPARE(m_topic->recordCount(), 3);
    QCOMPARE(other->recordCount(), 2);
}

void TestRecordWidget::confirmationCountsOnlyRecordsOfTheTopic()
{
    for (int i = 0; i < 3; ++i)
        addRecord(m_topic, QStringLiteral("g%1").arg(i));
    makeTab();
    // g0 and g1 are marked, then g0 leaves the topic, so one marked record remains and only g1 is
    // deleted.
    clickCard(m_topic->records().at(0));
    clickCard(m_topic->records().at(1));
    // One marked record goes elsewhere before the person deletes.
    m_topic->removeRecord(QStringLiteral("g0"));

    MessageBoxDriver boxes;
    boxes.queueAnswer(QMessageBox::Yes);
    clickButton("m_deleteSelectedBtn");
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().at(0).text, QStringLiteral("确定删除选中的 1 条记录吗？"));
    QCOMPARE(guidsOf(m_topic), QStringList{"g2"});
}

void TestRecordWidget::recordsSharingAGuidGoTogether()
{
    MessageRecord *first = addRecord(m_topic, QStringLiteral("same"));
    MessageRecord *second = addRecord(m_topic, QStringLiteral("same"));
    addRecord(m_topic, QStringLiteral("other"));
    makeTab();
    // Clicking one card marks every record with the same GUID.
    clickCard(second);
    // What is marked is what is counted and what is deleted.
    QCOMPARE(cardOf(first)->property("selected").toBool(), true);
    QCOMPARE(cardOf(second)->property("selected").toBool(), true);

    MessageBoxDriver boxes;
    boxes.queueAnswer(QMessageBox::Yes);
    clickButton("m_deleteSelectedBtn");
    QCOMPARE(boxes.seen().at(0).text, QStringLiteral("确定删除选中的 2 条记录吗？"));
    QCOMPARE(guidsOf(m_topic), QStringList{"other"});
}

void TestRecordWidget::exportWritesTheExchangeFile()
{
    MessageRecord *first = addRecord(m_topic, QStringLiteral("g1"), QStringLiteral("第一问"), QStringLiteral("答一"));
    first->IsSelected = true;
    first->ModelInfo = QStringLiteral("svc m1");
    // Of the token counts, Prompt, Completion and Total are always written, and Completion is 0
    // when missing; the unknown key Other is dropped.
    first->Info = {{QStringLiteral("Prompt"), QStringLiteral("3")},
                   {QStringLiteral("Total"), QStringLiteral("7")},
                   {QStringLiteral("Other"), QStringLiteral("x")}};
    MessageRecord *second = addRecord(m_topic, QStringLiteral("g2"), QString(), QStringLiteral("答二"));
    // The ask is built from the parts: text, an empty line and an image. They are exported as
    // lines joined by CR LF, the image as a marker, and a CR LF ends the ask.
    second->setAskContents({{ContentPartType::Text, QStringLiteral("第二")},
                            {ContentPartType::EmptyLine, QString()},
                            {ContentPartType::Image, QStringLiteral("data:image/png;base64,AA==")}});
    second->Reason = QStringLiteral("想");
    second->Role = QStringLiteral("助手");
    // The points are written as a set of three, missing ones as 0; the first record has no points
    // and gets no Points keys at all.
    second->Info = {{QStringLiteral("Points"), QStringLiteral("1.5")},
                    {QStringLiteral("PointsPrompt"), QStringLiteral("0.5")}};
    makeTab();

    // An older file at the path is replaced whole.
    m_saveAnswer = m_files->filePath(QStringLiteral("records.json"));
    // 5000 bytes of filler sit at the path, and the export has to leave none of them.
    QVERIFY(TestSupport::writeFile(m_saveAnswer, QByteArray(5000, 'x')));
    MessageBoxDriver boxes;
    clickButton("m_exportBtn");
    QCOMPARE(m_asked.size(), 1);
    QCOMPARE(m_asked.at(0).caption, QStringLiteral("导出记录"));
    QCOMPARE(m_asked.at(0).filter, QStringLiteral("JSON 文件 (*.json)"));
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().at(0).title, QStringLiteral("完成"));
    QCOMPARE(boxes.seen().at(0).text, QStringLiteral("导出成功"));
    QCOMPARE(logged(QStringLiteral("导出了")), QStringLiteral("导出了 2 条记录到 %1").arg(m_saveAnswer));

    const auto item = [](int order, const char *type, const QString &content) {
        return QJsonObject{{"Order", order}, {"Type", QLatin1String(type)}, {"Content", content}};
    };
    const QJsonArray expected{
        QJsonObject{{"GUID", "g1"},
                    {"Ask", "第一问"},
                    {"Answer", "答一"},
                    {"Role", ""},
                    {"Reason", ""},
                    {"IsSelected", true},
                    {"info", QJsonObject{{"Prompt", "3"}, {"Completion", "0"}, {"Total", "7"}}},
                    {"AskContents", QJsonObject{{"Items", QJsonArray()}}},
                    {"IsImage", false},
                    {"PostImageUrl", ""},
                    {"DownloadImageUrl", ""},
                    {"ModelInfo", "svc m1"}},
        QJsonObject{{"GUID", "g2"},
                    {"Ask", "第二\r\n\r\n<图片>\r\n"},
                    {"Answer", "答二"},
                    {"Role", "助手"},
                    {"Reason", "想"},
                    {"IsSelected", false},
                    {"info", QJsonObject{{"Prompt", "0"},
                                         {"Completion", "0"},
                                         {"Total", "0"},
                                         {"Points", "1.5"},
                                         {"PointsPrompt", "0.5"},
                                         {"PointsCompletion", "0"}}},
                    {"AskContents", QJsonObject{{"Items", QJsonArray{item(0, "Text", "第二"), item(1, "EmptyLine", ""),
                                                                     item(2, "Image", "data:image/png;base64,AA==")}}}},
                    {"IsImage", false},
                    {"PostImageUrl", ""},
                    {"DownloadImageUrl", ""},
                    {"ModelInfo", ""}},
    };
    // QJsonObject keeps its keys sorted, so the expected bytes list members alphabetically. The
    // comparison is byte for byte, so the export must write the same order and the same indented
    // layout.
    QCOMPARE(TestSupport::readFile(m_saveAnswer), QJsonDocument(expected).toJson(QJsonDocument::Indented));
}

void TestRecordWidget::exportWritesTheTranscript()
{
    addRecord(m_topic, QStringLiteral("g1"), QStringLiteral("第一问"), QStringLiteral("答一"));
    MessageRecord *second = addRecord(m_topic, QStringLiteral("g2"), QStringLiteral("第二问\r\n下一行\r\n"),
                                      QStringLiteral("答二\r\n续\r尾"));
    // Questions carry CR LF from their parts, answers and reasoning whatever the service sent.
    second->Reason = QStringLiteral("想一想\r\n再想");
    makeTab();
    m_saveAnswer = m_files->filePath(QStringLiteral("records.txt"));
    MessageBoxDriver boxes;
    clickButton("m_exportTextBtn");
    QCOMPARE(m_asked.size(), 1);
    QCOMPARE(m_asked.at(0).caption, QStringLiteral("导出为文本"));
    QCOMPARE(m_asked.at(0).filter, QStringLiteral("文本文件 (*.txt)"));
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().at(0).text, QStringLiteral("导出成功"));
    QCOMPARE(logged(QStringLiteral("导出文本到")), QStringLiteral("导出文本到 %1").arg(m_saveAnswer));

    // Each round has a numbered heading, then the question and the answer under their labels, each
    // followed by a blank line. The reasoning block appears only in the round that has reasoning,
    // and an empty line closes each round. CR LF and a lone CR both become LF, and the question's
    // own trailing break stays, which gives three breaks before the answer's label.
    const QString expected = QStringLiteral("=== 第 1 轮 ===\n"
                                            "用户:\n第一问\n\n"
                                            "助手:\n答一\n\n"
                                            "\n"
                                            "=== 第 2 轮 ===\n"
                                            "用户:\n第二问\n下一行\n\n\n"
                                            "助手:\n答二\n续\n尾\n\n"
                                            "思考:\n想一想\n再想\n\n"
                                            "\n");
    QCOMPARE(QString::fromUtf8(TestSupport::readFile(m_saveAnswer)), expected);
}

void TestRecordWidget::exportNeedsRecordsAndAName()
{
    addRecord(m_topic, QStringLiteral("g1"));
    makeTab();
    MessageBoxDriver boxes;
    // The dialog was cancelled.
    m_saveAnswer.clear();
    clickButton("m_exportBtn");
    clickButton("m_exportTextBtn");
    // Both buttons asked for a name. With none given, no file was written and no box was shown.
    QCOMPARE(m_asked.size(), 2);
    QVERIFY(boxes.seen().isEmpty());
    QVERIFY(QDir(m_files->path()).isEmpty());
}

void TestRecordWidget::failedExportSaysSoAndKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("text");
    // Each row keeps the export from writing: the folder is read-only, the parent folder is
    // missing, or a folder stands at the file's path.
    QTest::addRow("read-only folder") << QStringLiteral("read-only") << false;
    QTest::addRow("read-only folder, text") << QStringLiteral("read-only") << true;
    QTest::addRow("missing folder") << QStringLiteral("missing") << false;
    QTest::addRow("a folder in the way") << QStringLiteral("folder") << true;
}

void TestRecordWidget::failedExportSaysSoAndKeepsTheOldFile()
{
    QFETCH(QString, where);
    QFETCH(bool, text);
    addRecord(m_topic, QStringLiteral("g1"));
    makeTab();

    const QString folder = m_files->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(folder));
    const QString oldFile = folder + QStringLiteral("/records.json");
    const QByteArray oldBytes("旧的导出内容");
    QVERIFY(TestSupport::writeFile(oldFile, oldBytes));
    std::unique_ptr<TestSupport::ReadOnlyFolder> readOnly;
    if (where == QLatin1String("read-only")) {
        readOnly = std::make_unique<TestSupport::ReadOnlyFolder>(folder);
        if (!readOnly->isReadOnly())
            QSKIP("the folder cannot be made read-only here");
        m_saveAnswer = oldFile;
    } else if (where == QLatin1String("missing")) {
        m_saveAnswer = m_files->filePath(QStringLiteral("nowhere/records.json"));
    } else {
        m_saveAnswer = folder;
    }

    MessageBoxDriver boxes;
    clickButton(text ? "m_exportTextBtn" : "m_exportBtn");
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().at(0).title, QStringLiteral("错误"));
    QCOMPARE(boxes.seen().at(0).text, QStringLiteral("无法写入文件"));
    QCOMPARE(boxes.seen().at(0).icon, QMessageBox::Warning);
    // The read-only state is released before the files are read and the temporary folder is
    // removed.
    readOnly.reset();
    QCOMPARE(TestSupport::readFile(oldFile), oldBytes);
    // The old file is unchanged, no other file is left beside it, and the missing folder was not
    // created.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"records.json"});
    QVERIFY(!QFile::exists(m_files->filePath(QStringLiteral("nowhere"))));
}

void TestRecordWidget::importSkipsRecordsTheTopicHas_data()
{
    QTest::addColumn<bool>("wrapped");
    QTest::addRow("bare array") << false;
    QTest::addRow("RecordSelections") << true;
}

// A record whose GUID the topic has, or an earlier record of the file had, is a copy: left out.
void TestRecordWidget::importSkipsRecordsTheTopicHas()
{
    QFETCH(bool, wrapped);
    MessageRecord *existing = addRecord(m_topic, QStringLiteral("g1"));
    makeTab();
    // g1 is in the topic and the second dup follows the first, so two are skipped. 42 and the
    // string are not records and are not counted. The first dup and the two records without a GUID
    // are imported, which makes three.
    const QJsonArray array{
        QJsonObject{{"GUID", "g1"}, {"Ask", "同 GUID"}, {"Answer", "a"}},
        QJsonObject{{"GUID", "dup"}, {"Ask", "甲"}, {"Answer", "b"}},
        42,
        QJsonObject{{"GUID", "dup"}, {"Ask", "乙"}, {"Answer", "c"}},
        "not a record",
        QJsonObject{{"Ask", "无 GUID"}, {"Answer", "d"}},
        QJsonObject{{"Ask", "也无 GUID"}, {"Answer", "e"}},
    };
    const QJsonDocument document =
        wrapped ? QJsonDocument(QJsonObject{{"RecordSelections", array}}) : QJsonDocument(array);
    m_openAnswer = m_files->filePath(QStringLiteral("in.json"));
    QVERIFY(TestSupport::writeFile(m_openAnswer, document.toJson()));
    QSignalSpy changed(m_tab, &RecordWidget::recordsChanged);

    MessageBoxDriver boxes;
    QVERIFY(runImport());
    QCOMPARE(m_asked.size(), 1);
    QCOMPARE(m_asked.at(0).caption, QStringLiteral("导入记录"));
    QCOMPARE(m_asked.at(0).filter, QStringLiteral("JSON 文件 (*.json)"));
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().at(0).title, QStringLiteral("完成"));
    QCOMPARE(boxes.seen().at(0).text, QStringLiteral("已导入 3 条记录，跳过 2 条已有记录"));
    QCOMPARE(boxes.seen().at(0).icon, QMessageBox::Information);
    QCOMPARE(logged(QStringLiteral("导入了")), QStringLiteral("导入了 3 条记录，跳过 2 条已有记录"));

    const QList<MessageRecord *> records = m_topic->records();
    QCOMPARE(records.size(), 4);
    QCOMPARE(records.at(0), existing);
    QCOMPARE(existing->Ask, QStringLiteral("问题 g1"));
    QStringList asks;
    for (int i = 1; i < records.size(); ++i) {
        asks.append(records.at(i)->Ask);
        QCOMPARE(records.at(i)->parent(), m_topic);
    }
    QCOMPARE(asks, (QStringList{"甲", "无 GUID", "也无 GUID"}));
    // A GUID is kept; a missing one is made, a different one for each record.
    QCOMPARE(records.at(1)->GUID, QStringLiteral("dup"));
    for (int index : {2, 3})
        QVERIFY(!QUuid::fromString(records.at(index)->GUID).isNull());
    QVERIFY(records.at(2)->GUID != records.at(3)->GUID);

    QCOMPARE(recordsOnDisk(), 4);
    QCOMPARE(shownRecords().size(), 4);
    // The import does not emit recordsChanged; in deleteAsksFirst, a deletion does.
    QCOMPARE(changed.size(), 0);
}

void TestRecordWidget::importRefusesOtherContent_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    // Content that is not JSON, or that is neither an array nor a RecordSelections array, gets the
    // first message. A proper array with no object in it gets the second.
    const QString notRecords = QStringLiteral("文件内容不是记录数组");
    const QString noRecords = QStringLiteral("未找到可导入的记录");
    QTest::addRow("not JSON") << QByteArray("这不是 JSON") << notRecords;
    QTest::addRow("empty file") << QByteArray() << notRecords;
    QTest::addRow("a number") << QByteArray("42") << notRecords;
    QTest::addRow("truncated array") << QByteArray("[{\"GUID\": \"x\"}") << notRecords;
    QTest::addRow("object without the key") << QByteArray(R"({"Records": [{"GUID": "x"}]})") << notRecords;
    QTest::addRow("key holds no array") << QByteArray(R"({"RecordSelections": {"GUID": "x"}})") << notRecords;
    QTest::addRow("empty array") << QByteArray("[]") << noRecords;
    QTest::addRow("no objects") << QByteArray(R"([1, "x", null, [], true])") << noRecords;
    QTest::addRow("empty RecordSelections") << QByteArray(R"({"RecordSelections": []})") << noRecords;
}

void TestRecordWidget::importRefusesOtherContent()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    addRecord(m_topic, QStringLiteral("g1"));
    m_chat->saveData();
    const QByteArray before = TestSupport::readFile(m_chat->dataFilePath());
    makeTab();
    m_openAnswer = m_files->filePath(QStringLiteral("in.json"));
    QVERIFY(TestSupport::writeFile(m_openAnswer, content));

    MessageBoxDriver boxes;
    QVERIFY(runImport());
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().at(0).title, QStringLiteral("错误"));
    QCOMPARE(boxes.seen().at(0).text, message);
    QCOMPARE(boxes.seen().at(0).icon, QMessageBox::Warning);
    QCOMPARE(guidsOf(m_topic), QStringList{"g1"});
    // The store's file is byte for byte as before: a refused import saves nothing.
    QCOMPARE(TestSupport::readFile(m_chat->dataFilePath()), before);
}

void TestRecordWidget::importRefusesLargeAndMissingFiles()
{
    addRecord(m_topic, QStringLiteral("g1"));
    m_chat->saveData();
    const QByteArray before = TestSupport::readFile(m_chat->dataFilePath());
    // 1 MiB, set before makeTab reads it into the options.
    m_importLimit = 1024 * 1024;
    makeTab();

    // A valid file one byte over the limit: refused before it is read.
    QByteArray large = QJsonDocument(QJsonArray{QJsonObject{{"Ask", "大"}}}).toJson();
    // Spaces pad the valid document to 1048577 bytes, one over the limit. JSON ignores the spaces,
    // so only the size refuses the file.
    large.append(QByteArray(m_importLimit + 1 - large.size(), ' '));
    m_openAnswer = m_files->filePath(QStringLiteral("large.json"));
    QVERIFY(TestSupport::writeFile(m_openAnswer, large));
    MessageBoxDriver boxes;
    QVERIFY(runImport());
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().at(0).title, QStringLiteral("错误"));
    QCOMPARE(boxes.seen().at(0).text, QStringLiteral("文件过大（超过 1 MB），未导入"));

    m_openAnswer = m_files->filePath(QStringLiteral("missing.json"));
    QVERIFY(runImport());
    QCOMPARE(boxes.seen().size(), 2);
    QCOMPARE(boxes.seen().at(1).text, QStringLiteral("无法打开文件"));
    QCOMPARE(guidsOf(m_topic), QStringList{"g1"});
    QCOMPARE(TestSupport::readFile(m_chat->dataFilePath()), before);

    // At the limit exactly it is read.
    large.chop(1);
    m_openAnswer = m_files->filePath(QStringLiteral("large.json"));
    QVERIFY(TestSupport::writeFile(m_openAnswer, large));
    QVERIFY(runImport());
    QCOMPARE(boxes.seen().size(), 3);
    QCOMPARE(boxes.seen().at(2).text, QStringLiteral("已导入 1 条记录"));
    QCOMPARE(m_topic->recordCount(), 2);
}

void TestRecordWidget::importOfAnExportIntoItsTopicAddsNothing()
{
    addRecord(m_topic, QStringLiteral("g1"), QStringLiteral("一"), QStringLiteral("答一"));
    addRecord(m_topic, QStringLiteral("g2"), QStringLiteral("二"), QStringLiteral("答二"));
    m_chat->saveData();
    const QByteArray before = TestSupport::readFile(m_chat->dataFilePath());
    makeTab();
    m_saveAnswer = m_files->filePath(QStringLiteral("round.json"));
    // The import opens the file the export has just written.
    m_openAnswer = m_saveAnswer;
    MessageBoxDriver boxes;
    clickButton("m_exportBtn");
    QVERIFY(runImport());
    QCOMPARE(boxes.seen().size(), 2);
    QCOMPARE(boxes.seen().at(1).title, QStringLiteral("提示"));
    QCOMPARE(boxes.seen().at(1).text, QStringLiteral("文件中的 2 条记录本话题都已有，未导入任何记录"));
    QCOMPARE(boxes.seen().at(1).icon, QMessageBox::Information);
    QCOMPARE(logged(QStringLiteral("未导入记录")), QStringLiteral("未导入记录：2 条都已在话题中"));
    QCOMPARE(guidsOf(m_topic), (QStringList{"g1", "g2"}));
    // Saves still running are waited for before the file is compared: nothing was saved.
    QVERIFY(m_chat->waitForSaves());
    QCOMPARE(TestSupport::readFile(m_chat->dataFilePath()), before);
}

// The same file imported again finds every record there: nothing doubles.
void TestRecordWidget::importingAFileTwiceAddsItOnce()
{
    addRecord(m_topic, QStringLiteral("g1"));
    makeTab();
    m_openAnswer = m_files->filePath(QStringLiteral("in.json"));
    QVERIFY(writeRecordsFile(m_openAnswer, 3));
    MessageBoxDriver boxes;
    QVERIFY(runImport());
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().at(0).text, QStringLiteral("已导入 3 条记录"));
    QVERIFY(m_chat->waitForSaves());
    const QByteArray once = TestSupport::readFile(m_chat->dataFilePath());
    QCOMPARE(recordsOnDisk(), 4);

    // Cleared so that logged() finds the second import's lines and not the first's.
    m_log.clear();
    QVERIFY(runImport());
    QCOMPARE(boxes.seen().size(), 2);
    QCOMPARE(boxes.seen().at(1).text, QStringLiteral("文件中的 3 条记录本话题都已有，未导入任何记录"));
    QCOMPARE(guidsOf(m_topic), (QStringList{"g1", "r0", "r1", "r2"}));
    QCOMPARE(shownRecords().size(), 4);
    // Nothing was saved, and the file is as the first import left it.
    QVERIFY(m_chat->waitForSaves());
    QCOMPARE(logged(QStringLiteral("已保存")), QString());
    QCOMPARE(TestSupport::readFile(m_chat->dataFilePath()), once);

    // With one new record among them, only that one joins.
    QVERIFY(writeRecordsFile(m_openAnswer, 4));
    QVERIFY(runImport());
    QCOMPARE(boxes.seen().size(), 3);
    QCOMPARE(boxes.seen().at(2).text, QStringLiteral("已导入 1 条记录，跳过 3 条已有记录"));
    QCOMPARE(guidsOf(m_topic), (QStringList{"g1", "r0", "r1", "r2", "r3"}));
    QCOMPARE(recordsOnDisk(), 5);
}

// The file is checked against the topic as the import began; a record that arrives meanwhile with
// a GUID of the file is not doubled either.
void TestRecordWidget::importSkipsRecordsAddedWhileItRuns()
{
    makeTab();
    m_openAnswer = m_files->filePath(QStringLiteral("in.json"));
    QVERIFY(writeRecordsFile(m_openAnswer, 10));
    MessageBoxDriver boxes;
    QSignalSpy finished(m_tab, &RecordWidget::importFinished);
    clickButton("m_importBtn");
    bool added = false;
    // The RecordImport is looked up after the click, once the import has begun.
    connect(m_tab->findChild<RecordImport *>(), &RecordImport::progressed, this,
            [&](const RecordImport::Progress &progress) {
                // std::exchange lets only the first Making progress add the record.
                if (progress.stage == RecordImport::Progress::Making && !std::exchange(added, true))
                    addRecord(m_topic, QStringLiteral("r4"), QStringLiteral("先到的"));
            });
    QVERIFY(finished.wait(30000));
    QVERIFY(added);
    QCOMPARE(boxes.seen().size(), 1);
    // The file holds ten records and r4 arrived first, so nine join and one is skipped.
    QCOMPARE(boxes.seen().at(0).text, QStringLiteral("已导入 9 条记录，跳过 1 条已有记录"));
    const QList<MessageRecord *> records = m_topic->records();
    QCOMPARE(records.size(), 10);
    QCOMPARE(records.at(0)->Ask, QStringLiteral("先到的"));
    const QStringList guids = guidsOf(m_topic);
    QCOMPARE(QSet<QString>(guids.cbegin(), guids.cend()).size(), 10);
}

void TestRecordWidget::importedImagesCannotInjectMarkup()
{
    makeTab();
    // An image whose content tries to close its attribute, and a text holding a script element.
    const QJsonArray items{QJsonObject{{"Type", "Image"}, {"Content", "x\" onerror=\"alert(1)"}},
                           QJsonObject{{"Type", "Text"}, {"Content", "<script>alert(2)</script>"}}};
    const QJsonArray array{QJsonObject{{"GUID", "img"}, {"AskContents", QJsonObject{{"Items", items}}}}};
    m_openAnswer = m_files->filePath(QStringLiteral("in.json"));
    QVERIFY(TestSupport::writeFile(m_openAnswer, QJsonDocument(array).toJson()));
    MessageBoxDriver boxes;
    QVERIFY(runImport());
    QCOMPARE(m_topic->recordCount(), 1);

    // What the conversation puts into the ask editor when the record is opened.
    const QString html = partsToHtml(m_topic->records().at(0)->AskContents);
    QVERIFY2(!html.contains(QStringLiteral("\" onerror=")), qPrintable(html));
    QVERIFY2(!html.contains(QStringLiteral("<script>")), qPrintable(html));
    // The quotes come out as entities, so the content stays inside its attribute.
    QVERIFY(html.contains(QStringLiteral("&quot; onerror=&quot;")));
    auto *ask = cardOf(m_topic->records().at(0))->findChild<QLabel *>(QStringLiteral("recordAskLabel"));
    QCOMPARE(ask->textFormat(), Qt::PlainText);
}

void TestRecordWidget::streamedImportReadsAsTheWholeDocument_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // nested(1024) opens one bracket, one brace and 1022 more brackets, so 1024 are open at once.
    const auto nested = [](int depth) {
        // A record holding arrays in arrays: depth counts every bracket and brace open at once.
        return "[{\"a\":" + QByteArray(depth - 2, '[') + QByteArray(depth - 2, ']') + "}]";
    };
    QTest::addRow("other elements between records")
        << QByteArray(R"([{"a":1},2,"x",null,[{"b":1}],{"c":{"d":[1,{"e":2}]}},true])");
    QTest::addRow("members around RecordSelections")
        << QByteArray(R"({"x":[{"no":1}],"RecordSelections":[{"GUID":"a"}],"y":{"RecordSelections":[{"no":2}]}})");
    // Repeated members count as QJsonDocument counts them: the last one wins, whatever type the
    // earlier one had.
    QTest::addRow("RecordSelections twice: the last counts")
        << QByteArray(R"({"RecordSelections":[{"GUID":"a"}],"RecordSelections":[{"GUID":"b"},{"GUID":"c"}]})");
    QTest::addRow("RecordSelections replaced by a number")
        << QByteArray(R"({"RecordSelections":[{"GUID":"a"}],"RecordSelections":5})");
    QTest::addRow("RecordSelections replaced by an array")
        << QByteArray(R"({"RecordSelections":{"GUID":"a"},"RecordSelections":[{"GUID":"b"}]})");
    QTest::addRow("a member repeated in a record") << QByteArray(R"([{"Ask":"old","Ask":"new"}])");
    QTest::addRow("numbers") << QByteArray(
        R"([{"n":1,"big":18446744073709551615,"min":-9223372036854775808,"f":1.5e3,"z":-0.0}])");
    QTest::addRow("escapes") << QByteArray(R"([{"s":"a\"b\\c\/d\b\f\n\r\t\u00fc\u4e2d\ud83d\ude00"}])");
    QTest::addRow("control characters inside strings") << QByteArray("[{\"a\":\"x\ty\n\x01\"},\t{\"b\\\"\r\":1}]");
    QTest::addRow("beyond a double") << QByteArray(R"([{"a":1e400}])");
    QTest::addRow("byte order mark") << QByteArray("\xEF\xBB\xBF[{\"a\":1}]");
    // The two rows sit on either side of the deepest nesting QJsonDocument still reads.
    QTest::addRow("as deep as allowed") << nested(1024);
    QTest::addRow("too deep") << nested(1025);
    QTest::addRow("cut short inside a record") << QByteArray(R"([{"GUID":"a"},{"GUID":)");
    QTest::addRow("something after the array") << QByteArray(R"([{"GUID":"a"}] [])");
    QTest::addRow("no comma") << QByteArray(R"([{"a":1}{"b":2}])");
    QTest::addRow("a comma too many") << QByteArray(R"([{"a":1},])");
    QTest::addRow("a name without quotes") << QByteArray(R"([{a:1}])");
    QTest::addRow("not UTF-8") << QByteArray("[{\"a\":\"\xff\"}]");
    QTest::addRow("whitespace only") << QByteArray(" \n\t ");
}

// The streamed reading takes from a file what reading it as one JSON document took.
void TestRecordWidget::streamedImportReadsAsTheWholeDocument()
{
    QFETCH(QByteArray, bytes);
    const std::optional<QJsonArray> expected = readAsDocument(bytes);
    const RecordExchange::Parsed parsed = RecordExchange::parseImport(bytes);
    // ok has to match whether reading the whole document gave records, and the records have to be
    // equal; a refused file is compared with an empty array.
    QCOMPARE(parsed.ok, expected.has_value());
    QCOMPARE(parsed.records, expected.value_or(QJsonArray()));
}

void TestRecordWidget::streamedImportMendsCutCharacters_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QString replaced(QChar(0xfffd));
    const QString smile = QStringLiteral("😀");
    QString cut = QStringLiteral("a");
    cut += QChar(0xd800);
    cut += QStringLiteral("b");
    QTest::addRow("written so by an export") << QJsonDocument(QJsonArray{QJsonObject{{"a", cut}}}).toJson()
                                             << QStringLiteral("a") + replaced + QStringLiteral("b");
    QTest::addRow("a whole pair") << QByteArray(R"([{"a":"\ud83d\ude00"}])") << smile;
    QTest::addRow("a first half alone") << QByteArray(R"([{"a":"x\ud83dy"}])") << QStringLiteral("x") + replaced + "y";
    QTest::addRow("a first half at the end") << QByteArray(R"([{"a":"\ud83d"}])") << replaced;
    QTest::addRow("a first half before an escape") << QByteArray(R"([{"a":"\ud83d\n"}])") << replaced + "\n";
    QTest::addRow("two first halves, then the second")
        << QByteArray(R"([{"a":"\uD83D\uD83D\uDE00"}])") << replaced + smile;
    QTest::addRow("a second half alone") << QByteArray(R"([{"a":"\ude00x"}])") << replaced + "x";
    QTest::addRow("an escaped backslash") << QByteArray(R"([{"a":"\\ud83d"}])") << QStringLiteral("\\ud83d");
    // The pair across two parts read.
    const QByteArray start = R"([{"p":")";
    // start is 7 bytes, and padding of the chunk size less 17 brings the text up to 3 bytes before
    // the end of the first part. So the first escape is split after its backslash, u and d, and
    // the rest of it, with the second half, comes in the next part.
    const QByteArray padding(RecordExchange::kImportChunkBytes - 3 - start.size() - 7, 'x');
    QTest::addRow("a pair across two parts") << start + padding + R"(","a":"\ud83d\ude00"}])" << smile;
}

// An escaped surrogate without its other half, which Qt's reader kept as it was, cannot be held
// by the streamed reader: it becomes U+FFFD, and the record is imported.
void TestRecordWidget::streamedImportMendsCutCharacters()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const RecordExchange::Parsed parsed = RecordExchange::parseImport(bytes);
    QVERIFY(parsed.ok);
    QCOMPARE(parsed.records.size(), 1);
    QCOMPARE(parsed.records.at(0).toObject().value(QLatin1String("a")).toString(), text);
}

void TestRecordWidget::importTakesTheFirstRecordsAndSaysSo_data()
{
    QTest::addColumn<int>("inFile");
    QTest::addColumn<qsizetype>("maxRecords");
    QTest::addColumn<bool>("cutShort");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("imported");
    // The real limit, which the message of the 200000-record rows names.
    const qsizetype limit = RecordExchange::kImportMaxRecords;
    QTest::addRow("at the limit") << 5 << qsizetype(5) << false << QStringLiteral("已导入 5 条记录") << 5;
    QTest::addRow("one past the limit") << 6 << qsizetype(5) << false
                                        << QStringLiteral("文件中有 6 条记录，超过上限 5 条，只导入前 5 条") << 5;
    QTest::addRow("200000 records") << 200000 << limit << false
                                    << QStringLiteral("文件中有 200000 条记录，超过上限 100000 条，只导入前 100000 条")
                                    << 100000;
    // Cut short, the 200000 records are refused whole: none of the first 100000 is imported.
    QTest::addRow("200000 records, cut short")
        << 200000 << limit << true << QStringLiteral("文件内容不是记录数组") << 0;
}

void TestRecordWidget::importTakesTheFirstRecordsAndSaysSo()
{
    QFETCH(int, inFile);
    QFETCH(qsizetype, maxRecords);
    QFETCH(bool, cutShort);
    QFETCH(QString, message);
    QFETCH(int, imported);
    addRecord(m_topic, QStringLiteral("g1"));
    m_chat->saveData();
    m_importMaxRecords = maxRecords;
    makeTab();
    m_openAnswer = m_files->filePath(QStringLiteral("many.json"));
    QVERIFY(writeRecordsFile(m_openAnswer, inFile, cutShort));

    MessageBoxDriver boxes;
    QVERIFY(runImport());
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().at(0).text, message);
    // cut means the file held more than the limit and something was still imported; a refused file
    // does not count as cut.
    const bool cut = inFile > maxRecords && imported > 0;
    // Information appears only for an import that is neither cut nor empty; a cut import or a
    // refusal warns.
    QCOMPARE(boxes.seen().at(0).icon, imported > 0 && !cut ? QMessageBox::Information : QMessageBox::Warning);
    if (cut) {
        QCOMPARE(logged(QStringLiteral("导入了")),
                 QStringLiteral("导入了 %1 条记录（文件中有 %2 条，超过上限 %1 条）").arg(imported).arg(inFile));
    }

    // The first records of the file, in its order, after the topic's own.
    const QList<MessageRecord *> records = m_topic->records();
    QCOMPARE(records.size(), 1 + imported);
    QCOMPARE(records.at(0)->GUID, QStringLiteral("g1"));
    // The first, the middle and the last imported record are checked: for 5 imported that is r0,
    // r2 and r4, after g1.
    for (int i : {0, imported / 2, imported - 1}) {
        if (i < 0 || imported == 0)
            continue;
        QCOMPARE(records.at(1 + i)->GUID, QStringLiteral("r%1").arg(i));
        QCOMPARE(records.at(1 + i)->Ask, QStringLiteral("问 %1").arg(i));
    }
    // The imported records are on disk when runImport returns.
    QCOMPARE(recordsOnDisk(), 1 + imported);
}

void TestRecordWidget::importReadsOffTheGuiThreadAndCancels()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a named pipe");
#else
    addRecord(m_topic, QStringLiteral("g1"));
    m_chat->saveData();
    const QByteArray before = TestSupport::readFile(m_chat->dataFilePath());
    // A reader that never stops ends here, with its own message.
    m_importLimit = 4 * 1024 * 1024;
    makeTab();
    m_openAnswer = m_files->filePath(QStringLiteral("endless.json"));
    EndlessRecordPipe pipe(m_openAnswer);
    QVERIFY(pipe.isReady());
    // The pipe writes four chunks' worth and then holds back. A reader on the GUI thread would
    // block until the 30 s fallback fed it to the 4 MiB limit, so the click would only return
    // after that many bytes.
    pipe.start(4 * RecordExchange::kImportChunkBytes);

    MessageBoxDriver boxes;
    QSignalSpy finished(m_tab, &RecordWidget::importFinished);
    // The check below that fewer than 4 MiB were written shows that the click came back while the
    // reading was still waiting on the pipe.
    clickButton("m_importBtn");
    // The click came back long before the reading could end, and the tab shows the reading.
    QVERIFY2(pipe.written() < m_importLimit, qPrintable(QString::number(pipe.written())));
    QVERIFY(m_tab->isImporting());
    auto *panel = m_tab->findChild<QWidget *>(QStringLiteral("m_importPanel"));
    auto *status = m_tab->findChild<QLabel *>(QStringLiteral("m_importStatusLabel"));
    auto *cancel = m_tab->findChild<QPushButton *>(QStringLiteral("m_cancelImportBtn"));
    QVERIFY(panel->isVisible());
    QVERIFY(!m_tab->findChild<QPushButton *>(QStringLiteral("m_importBtn"))->isEnabled());
    QCOMPARE(cancel->text(), QStringLiteral("取消导入"));
    QVERIFY(m_tab->findChild<QProgressBar *>(QStringLiteral("m_importProgress"))->isVisible());
    // The GUI thread turns while the worker reads: what it has read arrives and is shown.
    QTRY_VERIFY2(status->text().startsWith(QStringLiteral("正在读取导入文件（已读取 ")), qPrintable(status->text()));
    // The reading is still going, because the pipe holds back more data.
    QVERIFY(finished.isEmpty());

    QTest::mouseClick(cancel, Qt::LeftButton);
    QCOMPARE(status->text(), QStringLiteral("正在取消导入…"));
    QVERIFY(!cancel->isEnabled());
    // The file goes on without end: the reading stops because it was cancelled, soon after.
    pipe.resume();
    QVERIFY(finished.wait(30000));
    // Fewer than 1 MiB were written, though the pipe now feeds without pause, so the cancel ended
    // the reading and not the 4 MiB limit.
    QVERIFY2(pipe.written() < m_importLimit / 4, qPrintable(QString::number(pipe.written())));
    pipe.stop();

    // A cancelled import shows no box and leaves the topic and the file as they were.
    QVERIFY(boxes.seen().isEmpty());
    QVERIFY(!m_tab->isImporting());
    QVERIFY(panel->isHidden());
    QVERIFY(m_tab->findChild<QPushButton *>(QStringLiteral("m_importBtn"))->isEnabled());
    QCOMPARE(guidsOf(m_topic), QStringList{"g1"});
    QCOMPARE(TestSupport::readFile(m_chat->dataFilePath()), before);
    QCOMPARE(logged(QStringLiteral("已取消导入")), QStringLiteral("已取消导入: ") + m_openAnswer);
#endif
}

void TestRecordWidget::importStopsAndAddsNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("whileMaking");
    // Four ways of stopping, each tried while the file is read and again while the records are
    // made: eight rows.
    for (const bool whileMaking : {false, true}) {
        const char *stage = whileMaking ? "while the records are made" : "while the file is read";
        QTest::addRow("cancelled %s", stage) << QStringLiteral("cancelled") << whileMaking;
        QTest::addRow("another topic shown %s", stage) << QStringLiteral("another") << whileMaking;
        QTest::addRow("shown again %s", stage) << QStringLiteral("back") << whileMaking;
        QTest::addRow("topic deleted %s", stage) << QStringLiteral("deleted") << whileMaking;
    }
}

// Until the records join the topic in one turn, stopping the import leaves every topic as it was.
void TestRecordWidget::importStopsAndAddsNothing()
{
    QFETCH(QString, how);
    QFETCH(bool, whileMaking);
    addRecord(m_topic, QStringLiteral("g1"));
    MChatUnit *other = m_chat->createChatUnit(QStringLiteral("另一个话题"));
    addRecord(other, QStringLiteral("o1"));
    m_chat->saveData();
    makeTab();
    m_openAnswer = m_files->filePath(QStringLiteral("in.json"));
    // 1000 records give the import something left to read and make after the click.
    QVERIFY(writeRecordsFile(m_openAnswer, 1000));

    // A QPointer tells whether the topic object was deleted.
    const QPointer<MChatUnit> topic(m_topic);
    // Stops the import in one of four ways: the cancel button, deleting the topic, showing the
    // other topic, or showing it and then the first topic again.
    const auto stop = [&] {
        if (how == QLatin1String("cancelled")) {
            QTest::mouseClick(m_tab->findChild<QPushButton *>(QStringLiteral("m_cancelImportBtn")), Qt::LeftButton);
        } else if (how == QLatin1String("deleted")) {
            QVERIFY(m_chat->deleteChatUnit(topic->chatGuid()));
        } else {
            m_tab->setChatUnit(other);
            if (how == QLatin1String("back"))
                m_tab->setChatUnit(topic);
        }
    };
    MessageBoxDriver boxes;
    QSignalSpy finished(m_tab, &RecordWidget::importFinished);
    clickButton("m_importBtn");
    QVERIFY(m_tab->isImporting());
    bool stopped = false;
    if (whileMaking) {
        // The stop comes at the first Making progress, after the file has been read; std::exchange
        // makes sure it happens only once.
        connect(m_tab->findChild<RecordImport *>(), &RecordImport::progressed, this,
                [&](const RecordImport::Progress &progress) {
                    if (progress.stage == RecordImport::Progress::Making && !std::exchange(stopped, true))
                        stop();
                });
    } else {
        // The stop comes right after the click, while the file is being read.
        stop();
        stopped = true;
    }
    QVERIFY(finished.wait(30000));
    QVERIFY(stopped);
    // The topic object is gone, so m_topic is cleared before anything else reads it.
    if (how == QLatin1String("deleted"))
        m_topic = nullptr;
    flushDeletions();

    if (how == QLatin1String("cancelled")) {
        QVERIFY(boxes.seen().isEmpty());
    } else {
        // Every way but cancelling warns with the same text, showing the first topic again
        // included: the import still adds nothing.
        QCOMPARE(boxes.seen().size(), 1);
        QCOMPARE(boxes.seen().at(0).text, QStringLiteral("导入期间话题已删除或切换，未导入任何记录"));
        QCOMPARE(boxes.seen().at(0).icon, QMessageBox::Warning);
    }
    QCOMPARE(guidsOf(other), QStringList{"o1"});
    QCOMPARE(topic.isNull(), how == QLatin1String("deleted"));
    if (topic)
        QCOMPARE(guidsOf(topic), QStringList{"g1"});
    // On disk, each topic that still exists holds its one record.
    ChatManager reread(nullptr);
    reread.loadData();
    QCOMPARE(reread.findChatUnit(other->chatGuid())->recordCount(), 1);
    if (topic)
        QCOMPARE(reread.findChatUnit(topic->chatGuid())->recordCount(), 1);
}

void TestRecordWidget::longTopicBuildsCardsAsItScrolls_data()
{
    QTest::addColumn<int>("height");
    QTest::addRow("usual") << 600;
    // Taller than the first rows built reach.
    QTest::addRow("tall") << 2400;
}

void TestRecordWidget::longTopicBuildsCardsAsItScrolls()
{
    QFETCH(int, height);
    // 300 records make 100 rows of three at 1000 pixels.
    const int total = 300;
    for (int i = 0; i < total; ++i)
        addRecord(m_topic, QStringLiteral("g%1").arg(i));
    makeTab(1000, height);
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
    QCoreApplication::processEvents();
    // The view is full: the grid reaches past the bottom of the viewport, but not yet to the
    // last record: rows are measured as they come into view.
    QScrollBar *bar = view()->verticalScrollBar();
    const int firstRange = bar->maximum();
    QVERIFY(firstRange > 0);

    // Marks made before a card is painted show on it.
    clickButton("m_selectAllForDeleteBtn");
    QCoreApplication::processEvents();
    const QRect firstCard = view()->visualRect(indexOf(m_topic->records().at(0)));
    QList<int> ranges;
    // Each step scrolls to the current bottom, which measures the rows coming into view and grows
    // the range. The loop ends once scrolling reaches the end, or after 300 steps at most.
    for (int step = 0; step < total && bar->value() < bar->maximum(); ++step) {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        ranges.append(bar->maximum());
    }
    QVERIFY2(bar->maximum() > firstRange, qPrintable(QString::number(firstRange)));
    // The range only grows from step to step.
    QVERIFY(std::is_sorted(ranges.cbegin(), ranges.cend()));
    // Cards already measured keep their size while more are measured below them.
    QCOMPARE(view()->visualRect(indexOf(m_topic->records().at(0))).translated(0, bar->value()), firstCard);
    QCOMPARE(shownRecords().size(), total);
    const QRect lastCard = view()->visualRect(indexOf(m_topic->records().constLast()));
    // Scrolled to the end, the last card lies inside the viewport.
    QVERIFY(lastCard.bottom() < view()->viewport()->height());
    for (int i = 0; i < total; ++i) {
        RecordCard *card = cardOf(m_topic->records().at(i));
        QVERIFY(card);
        QCOMPARE(cellOf(m_topic->records().at(i)).row, i / 3);
        QCOMPARE(cellOf(m_topic->records().at(i)).column, i % 3);
        QCOMPARE(card->findChild<QLabel *>(QStringLiteral("recordIdxLabel"))->text(), QStringLiteral("#%1").arg(i + 1));
        QCOMPARE(card->property("selected").toBool(), true);
    }

    MessageBoxDriver boxes;
    boxes.queueAnswer(QMessageBox::No);
    clickButton("m_deleteSelectedBtn");
    QCOMPARE(boxes.seen().at(0).text, QStringLiteral("确定删除选中的 300 条记录吗？"));
}

void TestRecordWidget::cardsFollowTheTopicShown()
{
    // All of the first topic's records participate; none of the second's do.
    for (int i = 0; i < 5; ++i)
        addRecord(m_topic, QStringLiteral("a%1").arg(i))->IsSelected = true;
    MChatUnit *other = m_chat->createChatUnit(QStringLiteral("另一个话题"));
    for (int i = 0; i < 3; ++i)
        addRecord(other, QStringLiteral("b%1").arg(i));
    makeTab();
    // The mark on the first topic's first card must not show on the second topic's first card.
    clickCard(m_topic->records().at(0));

    // The cards of the first topic are filled again with the second one's records.
    m_tab->setChatUnit(other);
    QCOMPARE(shownRecords().size(), 3);
    for (int i = 0; i < 3; ++i) {
        const MessageRecord *record = other->records().at(i);
        RecordCard *card = cardOf(record);
        QVERIFY(card);
        QVERIFY(view()->viewport()->rect().contains(view()->visualRect(indexOf(record))));
        QCOMPARE(card->findChild<QLabel *>(QStringLiteral("recordIdxLabel"))->text(), QStringLiteral("#%1").arg(i + 1));
        QCOMPARE(card->findChild<QLabel *>(QStringLiteral("recordAskLabel"))->text(), record->Ask);
        QCOMPARE(card->findChild<QCheckBox *>()->isChecked(), false);
        QCOMPARE(card->property("selected").toBool(), false);
    }
    // No card is a widget of its own: the grid paints them.
    for (const RecordCard *card : m_tab->findChildren<RecordCard *>())
        QVERIFY(!card->isVisible());

    // A check box where a card of the other topic was writes the record shown there now.
    clickCheck(other->records().at(0));
    QCOMPARE(other->records().at(0)->IsSelected, true);
    // The click leaves the first topic's ticks as they were.
    for (const MessageRecord *record : m_topic->records())
        QCOMPARE(record->IsSelected, true);

    // Back on the first topic its ticks show again, and its cards fall into the same three
    // columns.
    m_tab->setChatUnit(m_topic);
    QCOMPARE(shownRecords().size(), 5);
    for (int i = 0; i < 5; ++i) {
        const MessageRecord *record = m_topic->records().at(i);
        QCOMPARE(cardOf(record)->findChild<QLabel *>(QStringLiteral("recordAskLabel"))->text(), record->Ask);
        QCOMPARE(cardOf(record)->findChild<QCheckBox *>()->isChecked(), true);
        QCOMPARE(cellOf(record).row, i / 3);
        QCOMPARE(cellOf(record).column, i % 3);
    }
}

QM_TEST_MAIN(TestRecordWidget)
#include "tst_recordwidget.moc"
