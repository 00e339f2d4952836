// The life of a question without any widget or web view: the session against the stand-in.

#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "chat/asking/QuestionSession.h"
#include "tests/support/EventWait.h"
#include "tests/support/TestMain.h"
#include "tests/ui/ServiceFixture.h"
#include "tools/standin/StreamScenarios.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using StandIn::AnswerScript;
using StandIn::ScriptedReply;
namespace Events = StandIn::Events;

namespace {

const QString kStream = QStringLiteral("AI/v2/StreamChat");
const QString kChat = QStringLiteral("AI/v2/Chat");
const QString kPaint = QStringLiteral("AI/v2/Paint");

struct SessionFixture
{
    // Creates a topic whose service and show name are already chosen. The model defaults to
    // lan-pro, and tests pass others such as lan-lite or lan-paint.
    MChatUnit *topic(const QString &model = QStringLiteral("lan-pro"))
    {
        MChatUnit *unit = store.createChatUnit(QStringLiteral("会话"));
        unit->setSelectedService(QStringLiteral("岚舟通用"));
        unit->setSelectedModel(model);
        unit->setSelectedModelShowName(QStringLiteral("岚·专业"));
        return unit;
    }

    // A request to the stand-in after everything before it: its reply proves that nothing else
    // was still on the way.
    bool roundTrip()
    {
        bool done = false;
        // The reply handler only sets a flag, and waitUntil runs the event loop until it is set.
        // The result tells whether it was.
        services.client->get(QStringLiteral("Concept"), [&](const ApiResponse &) { done = true; });
        return TestSupport::waitUntil([&] { return done; });
    }

    QByteArray dataFile() const
    {
        // Pending saves finish first, so the bytes reflect the last save. A file that cannot be
        // opened gives empty bytes, which fails any contains check.
        store.waitForSaves();
        QFile file(store.dataFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    Logger logger;
    ServiceFixture services{&logger};
    // The store is mutable so that the const dataFile can call waitForSaves on it.
    mutable ChatManager store{&logger};
    QuestionSession session{&logger, &services.settings, services.client.get(), &store};
};

// The user messages' texts of a recorded request body, in order, with the roles.
QStringList promptsOf(const QByteArray &body)
{
    // Each prompt becomes "role:part|part"; a user prompt whose one part is 问1 gives "user:问1", so
    // a whole request can be compared as one list.
    QStringList prompts;
    // A body that is not a JSON object, or has no Prompts array, gives an empty list.
    const QJsonArray array = QJsonDocument::fromJson(body).object().value(QStringLiteral("Prompts")).toArray();
    for (const QJsonValue &value : array) {
        const QJsonObject prompt = value.toObject();
        QStringList texts;
        for (const QJsonValue &part : prompt.value(QStringLiteral("Parts")).toArray())
            texts << part.toObject().value(QStringLiteral("PartContent")).toString();
        prompts << prompt.value(QStringLiteral("Role")).toString() + QLatin1Char(':') + texts.join(QLatin1Char('|'));
    }
    return prompts;
}

ScriptedReply piecesThenStall(const QString &think, const QString &answer)
{
    // The reasoning piece is written first and the answer piece second, each only when it is not
    // empty. The reply then stalls with the connection open, so the session keeps waiting until
    // the test acts.
    QList<QByteArray> writes;
    if (!think.isEmpty())
        writes << Events::delta(QString(), think);
    if (!answer.isEmpty())
        writes << Events::delta(answer, QString());
    return ScriptedReply::eventStream(writes, 0, ScriptedReply::Ending::Stall);
}

} // namespace

class TestQuestionSession : public QObject
{
    Q_OBJECT

private slots:
    // The topic uses the model lan-lite but the show name 岚·专业. The stored record must name the
    // service and the show name, and never the model id.
    void aWholeAnswerIsStoredWithTheModelsShowName()
    {
        SessionFixture f;
        MChatUnit *unit = f.topic(QStringLiteral("lan-lite"));
        unit->DraftAsk = QStringLiteral("<p>问题</p>");
        QSignalSpy saved(&f.session, &QuestionSession::answerSaved);
        QSignalSpy waiting(&f.session, &QuestionSession::waitingChanged);
        // An empty string from ask means the question was accepted; a refusal returns its text
        // instead, as refusalsSendNothing shows.
        QCOMPARE(f.session.ask(unit, QStringLiteral("<p>问题</p>"), true), QString());
        QVERIFY(f.session.isWaiting());
        QCOMPARE(f.session.askingGuid(), unit->chatGuid());
        QVERIFY(saved.wait(10000));
        // waitingChanged is emitted twice: on when the question goes out and off when the answer
        // is done.
        QCOMPARE(waiting.count(), 2);
        QCOMPARE(unit->recordCount(), 1);
        const MessageRecord *record = unit->records().first();
        QVERIFY(!record->Answer.isEmpty());
        QCOMPARE(record->AnswerEnd, AnswerEnding::Whole);
        QVERIFY(record->IsSelected);
        QVERIFY(record->ModelInfo.endsWith(QStringLiteral("岚舟通用 岚·专业")));
        QVERIFY(!record->ModelInfo.contains(QStringLiteral("lan-lite")));
        // The draft equals what was asked, so it is cleared.
        QVERIFY(unit->DraftAsk.isEmpty());
        QVERIFY(f.dataFile().contains(record->GUID.toUtf8()));
        // A whole answer writes no AnswerEnd key; stopped and interrupted records do.
        QVERIFY(!f.dataFile().contains("AnswerEnd"));
    }

    // Each row gives the refusal text ask must return. The last row puts an image into a question
    // for lan-pro, which is refused as a model without image recognition.
    void refusalsSendNothing_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("refusal");
        QTest::addRow("no service") << ""
                                    << "lan-pro"
                                    << "<p>a</p>"
                                    << "提问前请先选择服务！";
        QTest::addRow("no model") << "岚舟通用"
                                  << ""
                                  << "<p>a</p>"
                                  << "提问前请先选择模型！";
        QTest::addRow("blank") << "岚舟通用"
                               << "lan-pro"
                               << "<p> </p>"
                               << "提问前请先输入提问内容！";
        QTest::addRow("image for a model without sight")
            << "岚舟通用"
            << "lan-pro"
            << "<p><img src=\"data:image/png;base64,AAAA\"></p>"
            << "当前所选择的模型并没有图像识别功能，请移除提问中的图片后再试一次";
    }

    void refusalsSendNothing()
    {
        QFETCH(QString, service);
        QFETCH(QString, model);
        QFETCH(QString, html);
        QFETCH(QString, refusal);
        SessionFixture f;
        MChatUnit *unit = f.topic();
        // The row's choices overwrite the fixture's, so an empty service or model in the row is
        // exactly what the session sees.
        unit->setSelectedService(service);
        unit->setSelectedModel(model);
        QSignalSpy waiting(&f.session, &QuestionSession::waitingChanged);
        QCOMPARE(f.session.ask(unit, html, false), refusal);
        QVERIFY(!f.session.isWaiting());
        // The round trip ensures that no request from the refused ask could still arrive before
        // the stream requests are counted.
        QVERIFY(f.roundTrip());
        QCOMPARE(waiting.count(), 0);
        QCOMPARE(f.services.server.requestsTo(kStream).size(), 0);
    }

    void stoppingKeepsWhatArrived_data()
    {
        QTest::addColumn<QString>("think");
        QTest::addColumn<QString>("answer");
        QTest::addRow("answer and reasoning") << "先想一想"
                                              << "部分回答";
        // This row has no answer text, to show that reasoning alone is kept when stopping.
        QTest::addRow("reasoning only") << "只想了一半"
                                        << "";
    }

    void stoppingKeepsWhatArrived()
    {
        QFETCH(QString, think);
        QFETCH(QString, answer);
        SessionFixture f;
        MChatUnit *unit = f.topic();
        f.services.server.queueReply(kStream, piecesThenStall(think, answer));
        QSignalSpy reasoning(&f.session, &QuestionSession::reasoningArrived);
        QSignalSpy content(&f.session, &QuestionSession::contentArrived);
        QSignalSpy stored(&f.session, &QuestionSession::recordStored);
        QSignalSpy saved(&f.session, &QuestionSession::answerSaved);
        QCOMPARE(f.session.ask(unit, QStringLiteral("<p>问</p>"), false), QString());
        // The test waits until every scripted piece has reached the session while the stalled
        // connection is still open.
        QVERIFY(TestSupport::waitUntil(
            [&] { return f.session.reasoningSoFar() == think && f.session.answerSoFar() == answer; }));
        QVERIFY(TestSupport::waitUntil([&] { return f.services.server.openConnections() > 0; }));

        // The pieces signalled so far are counted, so anything arriving after stop would show as a
        // larger count.
        const qsizetype pieces = reasoning.count() + content.count();
        f.session.stop();
        // The service sends more before the client has had a turn to close the connection.
        QCOMPARE(f.services.server.writeToStalledReplies(
                     Events::delta(QStringLiteral("迟到的回答"), QStringLiteral("迟到的思考"))),
                 1);
        // At once: no waiting for the service.
        QVERIFY(!f.session.isWaiting());
        // stop stores the record at once. There is exactly one record, holding the text so far,
        // marked Stopped, with （已停止） at the end of ModelInfo. No Points appear in Info, since no
        // final usage arrived. It becomes the current message.
        QCOMPARE(stored.count(), 1);
        QCOMPARE(unit->recordCount(), 1);
        const MessageRecord *record = unit->records().first();
        QCOMPARE(record->Answer, answer);
        QCOMPARE(record->Reason, think);
        QCOMPARE(record->AnswerEnd, AnswerEnding::Stopped);
        QVERIFY(record->ModelInfo.endsWith(QStringLiteral("（已停止）")));
        QVERIFY(!record->Info.contains(QStringLiteral("Points")));
        QCOMPARE(unit->currentMessage(), record);
        // Saving comes later, and answerSaved's second argument carries the ending.
        QVERIFY(saved.wait(2000));
        QCOMPARE(saved.first().at(1).value<AnswerEnding>(), AnswerEnding::Stopped);
        QVERIFY(f.dataFile().contains("\"AnswerEnd\": \"Stopped\""));

        // Nothing of the request arrives any more: a request sent after that piece has its reply.
        QVERIFY(f.roundTrip());
        // The late piece written after stop must not reach the signals.
        QCOMPARE(reasoning.count() + content.count(), pieces);
        QCOMPARE(stored.count(), 1);
        // The stalled connection must also be closed.
        QVERIFY(TestSupport::waitUntil([&] { return f.services.server.openConnections() == 0; }));
    }

    void stoppingBeforeAnyTextStoresNothing_data()
    {
        QTest::addColumn<QString>("model");
        // One row stops a streamed question and the other a painting question, each before any
        // text arrives.
        QTest::addRow("stream") << "silent";
        QTest::addRow("painting") << "paint-silent";
    }

    void stoppingBeforeAnyTextStoresNothing()
    {
        QFETCH(QString, model);
        SessionFixture f;
        MChatUnit *unit = f.topic(model);
        // A painting topic asks the Paint endpoint, which gets the silent scripted reply; the
        // stream row queues nothing.
        if (model.startsWith(QLatin1String("paint"))) {
            unit->setPainter(true);
            f.services.server.queueReply(kPaint, ScriptedReply::silent());
        }
        QSignalSpy empty(&f.session, &QuestionSession::stoppedEmpty);
        QSignalSpy stored(&f.session, &QuestionSession::recordStored);
        // The requests are counted before asking, so the wait below sees this question's own
        // request arrive.
        const qsizetype before = f.services.server.requests().size();
        QCOMPARE(f.session.ask(unit, QStringLiteral("<p>问</p>"), false), QString());
        // The request is with the service: a connection whose request was never written would stay
        // open in the client's pool, as any idle one does.
        QVERIFY(TestSupport::waitUntil([&] { return f.services.server.requests().size() > before; }));
        f.session.stop();
        QVERIFY(!f.session.isWaiting());
        // Stopping with nothing received emits stoppedEmpty exactly once, and no record is stored.
        QCOMPARE(empty.count(), 1);
        QVERIFY(TestSupport::waitUntil([&] { return f.services.server.openConnections() == 0; }));
        QVERIFY(f.roundTrip());
        QCOMPARE(stored.count(), 0);
        QCOMPARE(unit->recordCount(), 0);
        // Nothing in flight: a new question can go at once.
        QCOMPARE(f.session.ask(unit, QStringLiteral("<p>再问</p>"), false), QString());
    }

    void aFailureAfterTextKeepsItAsAnInterruptedRecord_data()
    {
        QTest::addColumn<int>("ending"); // 0: failure event with a kind, 1: connection reset
        QTest::addRow("failure event") << 0;
        QTest::addRow("connection reset") << 1;
    }

    void aFailureAfterTextKeepsItAsAnInterruptedRecord()
    {
        QFETCH(int, ending);
        SessionFixture f;
        MChatUnit *unit = f.topic();
        // Every row sends one answer piece first. Row 0 adds a failure event of kind ServerError
        // and finishes the stream, while row 1 resets the connection with no event.
        QList<QByteArray> writes{Events::delta(QStringLiteral("说到一半"), QString())};
        if (ending == 0)
            writes << Events::dataLine(Events::failure(QStringLiteral("服务出错"), QStringLiteral("ServerError")));
        f.services.server.queueReply(kStream, ScriptedReply::eventStream(writes, 20,
                                                                         ending == 0 ? ScriptedReply::Ending::Finish
                                                                                     : ScriptedReply::Ending::Reset));
        QSignalSpy failed(&f.session, &QuestionSession::failed);
        QCOMPARE(f.session.ask(unit, QStringLiteral("<p>问</p>"), false), QString());
        QVERIFY(failed.wait(10000));
        // The failure says the partial text was kept, with no notice. Its error kind comes from
        // the event, so a bare reset gives None.
        const auto failure = failed.first().first().value<QuestionFailure>();
        QVERIFY(failure.keptPartial);
        QVERIFY(failure.notice.isEmpty());
        QCOMPARE(failure.errorKind, ending == 0 ? ChatErrorKind::ServerError : ChatErrorKind::None);
        QCOMPARE(unit->recordCount(), 1);
        QCOMPARE(unit->records().first()->Answer, QStringLiteral("说到一半"));
        QCOMPARE(unit->records().first()->AnswerEnd, AnswerEnding::Interrupted);
        QVERIFY(unit->records().first()->ModelInfo.endsWith(QStringLiteral("（回答中断）")));
        // Text arrived: no fall-back request.
        QVERIFY(f.roundTrip());
        // Because text had arrived, nothing may be asked of the Chat endpoint as a fall-back.
        QCOMPARE(f.services.server.requestsTo(kChat).size(), 0);
        QVERIFY(f.dataFile().contains("\"AnswerEnd\": \"Interrupted\""));
    }

    void askingAgainUsesTheContextTheRecordWasAskedIn()
    {
        SessionFixture f;
        MChatUnit *unit = f.topic(QStringLiteral("lan-lite"));
        unit->setRole(QStringLiteral("助手"));
        // Records r1 to r3 hold question 问i and answer 答i. Only r2 is unselected, and r2 is the
        // one asked again.
        for (int i = 1; i <= 3; ++i) {
            auto *record =
                new MessageRecord(QStringLiteral("r%1").arg(i), QString(), QStringLiteral("答%1").arg(i), QString(), {},
                                  {{QStringLiteral("Text"), QStringLiteral("问%1").arg(i)}}, unit);
            record->setIsSelected(i != 2);
            unit->addRecord(record);
        }
        unit->DraftAsk = QStringLiteral("<p>还没问的草稿</p>");
        QSignalSpy saved(&f.session, &QuestionSession::answerSaved);
        // askAgain takes the record itself, not the draft, as the question.
        QCOMPARE(f.session.askAgain(unit, unit->records().at(1), false), QString());
        QVERIFY(saved.wait(10000));
        const QList<StandIn::RecordedRequest> streams = f.services.server.requestsTo(kStream);
        QCOMPARE(streams.size(), 1);
        // Record 1 took part then; record 3 came later and record 2 is the question itself.
        QCOMPARE(promptsOf(streams.first().body),
                 (QStringList{"system:助手", "user:问1", "assistant:答1", "user:问2"}));
        // The new answer is a fourth record with the same ask contents, and it becomes current at
        // index 3.
        QCOMPARE(unit->recordCount(), 4);
        QCOMPARE(unit->records().last()->AskContents, unit->records().at(1)->AskContents);
        QCOMPARE(unit->currentMessageIndex(), 3);
        QCOMPARE(unit->DraftAsk, QStringLiteral("<p>还没问的草稿</p>")); // the draft was not what was asked
    }

    void theRequestEndsWithItsTopic_data()
    {
        QTest::addColumn<bool>("reload");
        QTest::addRow("topic deleted") << false;
        QTest::addRow("data reloaded") << true;
    }

    // Whether the topic is deleted or the data reloaded in mid-answer, the request must end
    // without a word: waiting stops, the connection closes, and no record or failure is signalled.
    void theRequestEndsWithItsTopic()
    {
        QFETCH(bool, reload);
        SessionFixture f;
        MChatUnit *unit = f.topic();
        const QString guid = unit->chatGuid();
        // The topic is saved before asking, so loadData brings it back under the same guid but
        // without any record.
        f.store.saveData();
        f.services.server.queueReply(kStream, piecesThenStall(QString(), QStringLiteral("一点")));
        QSignalSpy stored(&f.session, &QuestionSession::recordStored);
        QSignalSpy failed(&f.session, &QuestionSession::failed);
        QCOMPARE(f.session.ask(unit, QStringLiteral("<p>问</p>"), false), QString());
        // The test waits for some answer text, so the topic goes away in the middle of the stream.
        QVERIFY(TestSupport::waitUntil([&] { return !f.session.answerSoFar().isEmpty(); }));
        if (reload)
            f.store.loadData();
        else
            QVERIFY(f.store.deleteChatUnit(guid));
        QVERIFY(!f.session.isWaiting());
        QVERIFY(TestSupport::waitUntil([&] { return f.services.server.openConnections() == 0; }));
        QVERIFY(f.roundTrip());
        QCOMPARE(stored.count(), 0);
        QCOMPARE(failed.count(), 0);
        // After a reload the topic found by its guid is the reloaded one, and the partial answer
        // was not added to it.
        if (reload)
            QCOMPARE(f.store.findChatUnit(guid)->recordCount(), 0);
    }

    void aPaintedPictureIsKeptWithTheRecord()
    {
        SessionFixture f;
        MChatUnit *unit = f.topic(QStringLiteral("lan-paint"));
        unit->setPainter(true);
        QSignalSpy saved(&f.session, &QuestionSession::answerSaved);
        QCOMPARE(f.session.ask(unit, QStringLiteral("<p>一只猫</p>"), false), QString());
        QVERIFY(saved.wait(10000));
        const MessageRecord *record = unit->records().first();
        QVERIFY(record->IsImage);
        QVERIFY(record->DownloadImageUrl.startsWith(f.services.server.baseUrl() + QStringLiteral("images/")));
    }

    // What a painting service typically sends: success, a picture and no text at all.
    void aPictureWithoutTextIsAnAnswer()
    {
        SessionFixture f;
        MChatUnit *unit = f.topic(QStringLiteral("lan-paint"));
        unit->setPainter(true);
        // The scripted reply has state 0, an empty Message, and an OtherInfo holding this address
        // and 4 points.
        const QString address = f.services.server.baseUrl() + QStringLiteral("images/9.png");
        f.services.server.queueReply(
            kPaint, ScriptedReply::json(QJsonObject{
                        {QStringLiteral("state"), 0},
                        {QStringLiteral("data"),
                         QJsonObject{{QStringLiteral("Message"), QString()},
                                     {QStringLiteral("OtherInfo"), QJsonObject{{QStringLiteral("ImageUrl"), address},
                                                                               {QStringLiteral("Points"), 4}}}}}}));
        QSignalSpy saved(&f.session, &QuestionSession::answerSaved);
        QSignalSpy failed(&f.session, &QuestionSession::failed);
        QCOMPARE(f.session.ask(unit, QStringLiteral("<p>一只猫</p>"), false), QString());
        QVERIFY(saved.wait(10000));
        QCOMPARE(failed.count(), 0);
        QCOMPARE(unit->recordCount(), 1);
        const MessageRecord *record = unit->records().first();
        // The empty answer with an image still counts as a whole answer: the record is an image,
        // keeps the address, and stores the points as the text "4".
        QVERIFY(record->Answer.isEmpty());
        QVERIFY(record->IsImage);
        QCOMPARE(record->DownloadImageUrl, address);
        QCOMPARE(record->Info.value(QStringLiteral("Points")), QStringLiteral("4"));
        QVERIFY(f.dataFile().contains(address.toUtf8()));
    }
};

QM_TEST_MAIN(TestQuestionSession)
#include "tst_questionsession.moc"
