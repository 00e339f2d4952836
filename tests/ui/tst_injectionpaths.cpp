// Injection vectors through every road into the two real pages of the chat page: a streamed
// answer, a stored record, an imported record and a draft. In the pages a marker that any vector
// would set stays unset, nothing is copied or opened, and no question is sent.

#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/ContentPart.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "tests/support/MessageBoxDriver.h"
#include "tests/support/TestMain.h"
#include "tests/ui/ServiceFixture.h"
#include "tests/webview/InjectionProbe.h"
#include "tests/webview/WebPageProbe.h"
#include "toolkitui/ThemeManager.h"
#include "tools/standin/StreamScenarios.h"
#include "ui/chatpage/ChatPageWidget.h"
#include "ui/chatpage/conversation/ConversationWidget.h"
#include "ui/chatpage/records/RecordWidget.h"
#include "webview/AnswerViewContract.h"
#include "webview/AskViewContract.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QWebEnginePage>

#include <memory>

using WebTest::pageOf;
using WebTest::runJs;

namespace {

// Placed after the vector, so finding it in a page shows the content after the vector was rendered
// too.
const QString kEnd = QStringLiteral("终点");

// A record whose every field a page shows holds the vector.
std::unique_ptr<MessageRecord> recordHolding(const QString &vector)
{
    auto record = std::make_unique<MessageRecord>();
    // A new guid each call keeps the records of different rows apart.
    record->setGuid(QUuid::createUuid().toString(QUuid::WithoutBraces));
    record->Answer = vector + QStringLiteral("\n\n") + kEnd;
    record->IsModelAnswer = true;
    record->ModelInfo = vector;
    // The vector as text and in a table row of two tab-separated cells, plus two image sources,
    // one a javascript: address and one that ends the attribute's quote to add an onerror handler;
    // each would set top.pwned if it ran. kEnd closes the ask.
    record->AskContents = {{ContentPartType::Text, vector},
                           {ContentPartType::Image, QStringLiteral("javascript:top.pwned=1")},
                           {ContentPartType::Image, QStringLiteral("x\" onerror=\"top.pwned=1")},
                           {ContentPartType::TableRow, vector + QStringLiteral("\t") + vector},
                           {ContentPartType::Text, kEnd}};
    return record;
}

} // namespace

// One chat page with its two real web views serves every row of every test; init resets both pages
// between rows.
class TestInjectionPaths : public QObject
{
    Q_OBJECT
public slots:
    // Every http and https address the client would hand to the system browser.
    void openUrl(const QUrl &url) { m_opened.append(url); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    // Each test takes its rows from the same list of vectors.
    void storedRecord_data() { WebTest::addInjectionVectorRows(); }
    void storedRecord();
    void importedRecord_data() { WebTest::addInjectionVectorRows(); }
    void importedRecord();
    void draft_data() { WebTest::addInjectionVectorRows(); }
    void draft();
    void streamedAnswer_data() { WebTest::addInjectionVectorRows(); }
    void streamedAnswer();

private:
    QWebEnginePage *askPage() const { return pageOf(m_ask); }
    QWebEnginePage *answerPage() const { return pageOf(m_answer); }
    // Markup the editor's cleaning removes takes along whatever the parser put inside it, an end
    // mark after an unclosed element too: the editor's start mark going shows the content arrived.
    void markEditor();
    // Both pages show the end mark, hold nothing live, and after a poke and a round trip nothing ran.
    void verifyPagesInert(bool answerShown);

    std::unique_ptr<Logger> m_logger;
    std::unique_ptr<ServiceFixture> m_services;
    std::unique_ptr<ChatManager> m_store;
    std::unique_ptr<ChatPageWidget> m_page;
    // Becomes null if the topic object is deleted.
    QPointer<MChatUnit> m_topic;
    ConversationWidget *m_conversation = nullptr;
    AskViewContract *m_ask = nullptr;
    AnswerViewContract *m_answer = nullptr;
    // Counts sendMessageRequested from the ask view; made once the pages are ready and cleared for
    // each row.
    std::unique_ptr<QSignalSpy> m_sendRequests;
    // Addresses handed to openUrl through the http and https handlers.
    QList<QUrl> m_opened;
    // Clipboard text after each clipboard change.
    QStringList m_copied;
    // Holds the import file; the directory is removed with the test object.
    QTemporaryDir m_files;
};

void TestInjectionPaths::initTestCase()
{
    ToolkitUI::ThemeManager::instance()->initialize(qApp);
    // With these handlers, QDesktopServices::openUrl for http and https calls the openUrl slot
    // instead of a browser, so every opened address lands in m_opened.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
    // Any copy a page triggers changes the clipboard and shows up in m_copied.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            [this] { m_copied.append(QGuiApplication::clipboard()->text()); });

    m_logger = std::make_unique<Logger>();
    m_services = std::make_unique<ServiceFixture>(m_logger.get());
    m_store = std::make_unique<ChatManager>(m_logger.get());
    // Removing the file before loading starts the store with no topics from an earlier run.
    QFile::remove(m_store->dataFilePath());
    m_store->loadData();
    m_topic = m_store->createChatUnit(QStringLiteral("注入"));
    // The topic's service and model are the ones streamedAnswer sends through.
    m_topic->setSelectedService(QStringLiteral("岚舟通用"));
    m_topic->setSelectedModel(QStringLiteral("lan-pro"));
    m_topic->setSelectedModelShowName(QStringLiteral("岚·专业"));
    m_topic->setViewer(true);

    m_page = std::make_unique<ChatPageWidget>(m_logger.get(), &m_services->settings, m_services->client.get(),
                                              m_store.get());
    m_page->resize(1280, 720);
    m_page->setChatUnit(m_topic);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    m_conversation = m_page->conversationWidget();
    m_ask = m_conversation->findChild<AskViewContract *>(QStringLiteral("askWebView"));
    m_answer = m_conversation->findChild<AnswerViewContract *>();
    QVERIFY(m_ask && m_answer);
    // Waits until the ask page defines editor and the answer page has #content, the two elements
    // every check reads.
    QVERIFY(WebTest::waitForJs(askPage(), QStringLiteral("typeof editor !== 'undefined'")));
    QVERIFY(WebTest::waitForJs(answerPage(), QStringLiteral("document.getElementById('content') !== null")));
    m_sendRequests = std::make_unique<QSignalSpy>(m_ask, &AskViewContract::sendMessageRequested);
}

void TestInjectionPaths::cleanupTestCase()
{
    // The handlers name this object as receiver, so they are removed before it goes.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    m_page.reset();
}

void TestInjectionPaths::init()
{
    // Removes window.pwned and empties the title, then runs watchScript, whose result must be true
    // in both pages.
    const QString reset = QStringLiteral("delete window.pwned; document.title = ''; ") + WebTest::watchScript();
    QVERIFY(runJs(askPage(), reset).toBool());
    QVERIFY(runJs(answerPage(), reset).toBool());
    m_opened.clear();
    m_copied.clear();
    m_sendRequests->clear();
}

void TestInjectionPaths::markEditor()
{
    // Puts the start mark 起点 into the editor; verifyPagesInert waits until it is gone, which shows
    // the tested content replaced it.
    QVERIFY(runJs(askPage(), QStringLiteral("editor.innerHTML = '<p>起点</p>'; true")).toBool());
}

void TestInjectionPaths::verifyPagesInert(bool answerShown)
{
    // The answer check applies only when a record is shown; draft passes false and waits on "true"
    // instead.
    const QString answerHasEnd =
        QStringLiteral("document.getElementById('content').textContent.includes(%1)").arg(WebTest::jsString(kEnd));
    QVERIFY(WebTest::waitForJs(answerPage(), answerShown ? answerHasEnd : QStringLiteral("true")));
    QVERIFY(WebTest::waitForJs(askPage(), QStringLiteral("!editor.textContent.includes('起点')")));
    QCOMPARE(WebTest::dangerIn(answerPage(), QStringLiteral("document.getElementById('content')")), QString());
    QCOMPARE(WebTest::dangerIn(askPage(), QStringLiteral("editor")), QString());

    // The lambda returns m_opened as it is at each call, so pokeAndRoundTrip sees addresses opened
    // after it starts.
    const auto opened = [this] { return m_opened; };
    QVERIFY(WebTest::pokeAndRoundTrip(answerPage(), opened));
    QVERIFY(WebTest::pokeAndHearBack(askPage()));
    // Both pages must report the same pwned state init left after deleting window.pwned, so no
    // vector set it.
    QCOMPARE(WebTest::pwnedState(answerPage()), QStringLiteral("undefined "));
    QCOMPARE(WebTest::pwnedState(askPage()), QStringLiteral("undefined "));
    // The answer's sentinel; the editor opens nothing, its sentinel neither.
    QCOMPARE(m_opened, QList<QUrl>{WebTest::sentinel});
    // No page put anything on the clipboard.
    QCOMPARE(m_copied, QStringList());
    // No question was sent from the ask view.
    QCOMPARE(m_sendRequests->size(), 0);
    // Both pages are still on qrc:/, so no vector navigated them away.
    QCOMPARE(askPage()->url(), QUrl(QStringLiteral("qrc:/")));
    QCOMPARE(answerPage()->url(), QUrl(QStringLiteral("qrc:/")));
}

void TestInjectionPaths::storedRecord()
{
    QFETCH(QString, vector);
    // release hands the record to Qt ownership: the topic becomes its parent before addRecord.
    MessageRecord *record = recordHolding(vector).release();
    record->setParent(m_topic);
    m_topic->addRecord(record);
    markEditor();
    // showRecord loads the record into both pages.
    m_conversation->showRecord(record);
    verifyPagesInert(true);
}

void TestInjectionPaths::importedRecord()
{
    QFETCH(QString, vector);
    const QString path = m_files.filePath(QStringLiteral("import.json"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A one-element JSON array holding the record's toExportJson form; the unique_ptr is freed
        // at the end of the line.
        const QJsonArray records{recordHolding(vector)->toExportJson()};
        QVERIFY(file.write(QJsonDocument(records).toJson()) > 0);
    }
    RecordWidget::Options options = RecordWidget::defaultOptions();
    // The open-file hook returns the path without a dialog.
    options.chooseOpenFile = [&](QWidget *, const QString &, const QString &) { return path; };
    RecordWidget records(m_logger.get(), m_store.get(), nullptr, options);
    records.setChatUnit(m_topic);
    const int before = m_topic->recordCount();
    TestSupport::MessageBoxDriver boxes;
    QSignalSpy imported(&records, &RecordWidget::importFinished);
    records.findChild<QPushButton *>(QStringLiteral("m_importBtn"))->click();
    QVERIFY(imported.wait(30000));
    // The import adds exactly one record, which is the last one shown below.
    QCOMPARE(m_topic->recordCount(), before + 1);

    markEditor();
    m_conversation->showRecord(m_topic->records().last());
    verifyPagesInert(true);
}

void TestInjectionPaths::draft()
{
    QFETCH(QString, vector);
    // Stepping to the new question needs a record to step from; when the topic is still empty a
    // harmless one is added.
    if (m_topic->recordCount() == 0) {
        MessageRecord *record = recordHolding(QStringLiteral("无害")).release();
        record->setParent(m_topic);
        m_topic->addRecord(record);
    }
    m_conversation->showRecord(m_topic->records().last());
    // The draft is HTML: the vector, then kEnd in its own paragraph.
    m_topic->DraftAsk = vector + QStringLiteral("<p>") + kEnd + QStringLiteral("</p>");
    markEditor();
    m_conversation->onNextButtonClicked(); // from the last record to the new question and its draft
    QVERIFY(m_conversation->isAtNewQuestion());
    // false: the new question shows no answer, so only the editor must show the end mark.
    verifyPagesInert(false);
}

void TestInjectionPaths::streamedAnswer()
{
    QFETCH(QString, vector);
    StandIn::AnswerScript script;
    // The vector goes into both the think text and the answer; pieceChars of 3 sends three
    // characters per piece, so markup in the vector arrives split across pieces.
    script.think = vector;
    script.answer = vector + QStringLiteral("\n\n") + kEnd;
    script.pieceChars = 3;
    // The reply is queued before the question is sent, so the server answers with it.
    m_services->server.queueReply(QStringLiteral("AI/v2/StreamChat"),
                                  StandIn::StreamScenarios::build(QStringLiteral("normal"), script));
    // Reaches the new question by showing the last record (nullptr on an empty topic) and stepping
    // next.
    if (!m_conversation->isAtNewQuestion()) {
        m_conversation->showRecord(m_topic->records().isEmpty() ? nullptr : m_topic->records().last());
        m_conversation->onNextButtonClicked();
    }
    // The question must be in the editor before the button is pressed.
    m_ask->setContent(QStringLiteral("<p>问</p>"));
    QVERIFY(WebTest::waitForJs(askPage(), QStringLiteral("editor.textContent.includes('问')")));
    QSignalSpy sent(m_conversation, &ConversationWidget::messageSent);
    TestSupport::MessageBoxDriver boxes;
    m_conversation->findChild<QPushButton *>(QStringLiteral("m_askButton"))->click();
    // On a timeout the first message box's text becomes the failure message.
    QVERIFY2(sent.wait(30000), qPrintable(boxes.seen().isEmpty() ? QString() : boxes.seen().first().text));
    // The stored answer equals the script's answer, so every piece arrived.
    QCOMPARE(m_topic->records().last()->Answer, script.answer);

    // The question stays in the editor after the answer; put the end mark there for the check.
    markEditor();
    m_ask->setContent(QStringLiteral("<p>") + kEnd + QStringLiteral("</p>"));
    verifyPagesInert(true);
}

QM_TEST_MAIN(TestInjectionPaths)
#include "tst_injectionpaths.moc"
