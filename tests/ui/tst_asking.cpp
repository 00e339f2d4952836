/*
 * Tests how a conversation tab asks: how the editor's HTML becomes request parts, the body and
 * headers of the streaming request, how streamed reasoning and answer pieces reach the fake views
 * and become a stored record, the checks that refuse a question before anything is sent, failures
 * with their fall-back to the plain chat request and the retry dialog, a revoked answer, and
 * answers whose topic is no longer shown or was deleted. ask fills the fake editor, emits its send
 * signal and waits until the widget stops waiting; roundTrip sends one more request and waits for
 * its reply, so counts read afterwards include everything sent before; askingTopic hands the
 * widget a topic with service and model set.
 */
#include "chat/PictureStore.h"
#include "chat/asking/QuestionRequest.h"
#include "tests/support/EventWait.h"
#include "tests/support/MessageBoxDriver.h"
#include "tests/support/TestMain.h"
#include "tests/ui/ConversationFixture.h"
#include "tools/standin/StreamScenarios.h"

#include <QCheckBox>
#include <QDir>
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

// Builds a prompt in the request's JSON shape, a Role and a Parts array of PartType and
// PartContent objects in the given order, so expected bodies can be compared as whole objects.
QJsonObject message(const QString &role, const QList<QPair<QString, QString>> &parts)
{
    QJsonArray array;
    for (const auto &part : parts)
        array.append(
            QJsonObject{{QStringLiteral("PartType"), part.first}, {QStringLiteral("PartContent"), part.second}});
    return QJsonObject{{QStringLiteral("Role"), role}, {QStringLiteral("Parts"), array}};
}

QPair<QString, QString> text(const QString &content)
{
    return {QStringLiteral("Text"), content};
}

// Logs the client in, as the login page does before any question.
void logIn(ConversationFixture &f)
{
    // The result of the log-in is ignored; only the callback having run is awaited.
    bool done = false;
    f.services.client->login(QStringLiteral("demo"), QStringLiteral("demo123"),
                             [&](bool, const LoginInfo &) { done = true; });
    QVERIFY(TestSupport::waitUntil([&] { return done; }));
}

// The kept picture of a record as the viewer is given it.
QString pictureData(const ConversationFixture &f, const MessageRecord *record)
{
    return PictureStore(f.store.pictureFolder()).dataUrl(record->LocalImageFile);
}

// A topic ready to ask: service and model chosen.
MChatUnit *askingTopic(ConversationFixture &f, const QString &model = QStringLiteral("lan-pro"), int records = 0)
{
    // The topic's caches hold its last record, as ConversationFixture::topic sets them, before the
    // widget is given the topic.
    MChatUnit *unit = f.topic(QStringLiteral("提问话题"), records);
    unit->setSelectedService(QStringLiteral("岚舟通用"));
    unit->setSelectedModel(model);
    f.widget->setChatUnit(unit);
    return unit;
}

// Sends a question the way the editor does and waits for the widget to stop waiting.
bool ask(ConversationFixture &f, const QString &html, int timeoutMs = 10000)
{
    // If the widget never starts waiting, for example when a question is refused, this returns at
    // once.
    f.views.ask->html = html;
    emit f.views.ask->sendMessageRequested();
    return TestSupport::waitUntil([&] { return !f.widget->isWaiting(); }, timeoutMs);
}

// A request to the stand-in after everything before it: its reply proves that nothing else was
// still on the way.
bool roundTrip(ConversationFixture &f)
{
    bool done = false;
    f.services.client->get(QStringLiteral("Concept"), [&](const ApiResponse &) { done = true; });
    return TestSupport::waitUntil([&] { return done; });
}

} // namespace

class TestAsking : public QObject
{
    Q_OBJECT

private slots:
    void partsOfTheQuestion_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("parts"); // "type:content"
        // Blank input and paragraphs of spaces give no parts at all.
        QTest::addRow("blank") << "  \n " << QStringList{};
        QTest::addRow("white space only") << "<p>   </p><p> </p>" << QStringList{};
        QTest::addRow("two paragraphs") << "<p>a</p><p>b</p>" << QStringList{"Text:a", "Text:b"};
        // A line break splits a paragraph into separate text parts, as a paragraph break does.
        QTest::addRow("line break inside a paragraph") << "<p>a<br>b</p>" << QStringList{"Text:a", "Text:b"};
        // Two equal images next to each other are both kept; no part is merged or dropped for
        // being a repeat.
        QTest::addRow("two equal images in a row")
            << "<p><img src=\"data:image/png;base64,AAAA\"><img src=\"data:image/png;base64,AAAA\"></p>"
            << QStringList{"Image:data:image/png;base64,AAAA", "Image:data:image/png;base64,AAAA"};
        QTest::addRow("text, image, text") << "<p>a<img src=\"data:image/png;base64,AAAA\">b</p>"
                                           << QStringList{"Text:a", "Image:data:image/png;base64,AAAA", "Text:b"};
        QTest::addRow("only an image") << "<p><img src=\"data:image/png;base64,QUJD\"></p>"
                                       << QStringList{"Image:data:image/png;base64,QUJD"};
        // Cells are trimmed and joined by a tab, so " x " and "y" give "x\ty", and the row of
        // empty cells gives no part.
        QTest::addRow("table row") << "<table><tr><td> x </td><td>y</td></tr><tr><td></td><td></td></tr></table>"
                                   << QStringList{"Text:x\ty"};
        // Inline formatting splits the line: "a ", "b" and " c" become three text parts, each
        // trimmed.
        QTest::addRow("bold words split a line") << "<p>a <b>b</b> c</p>" << QStringList{"Text:a", "Text:b", "Text:c"};
    }

    void partsOfTheQuestion()
    {
        QFETCH(QString, html);
        QFETCH(QStringList, parts);
        QStringList got;
        // The one way from the editor's HTML to what a request carries.
        for (const ContentPart &part : requestParts(partsFromHtml(html)))
            got << part.type + QLatin1Char(':') + part.content;
        QCOMPARE(got, parts);
    }

    void adjacentTextPartsMerge()
    {
        ChatMessageItem item{QStringLiteral("user"),
                             {{QStringLiteral("Text"), QStringLiteral("a")},
                              {QStringLiteral("Text"), QStringLiteral("b")},
                              {QStringLiteral("Image"), QStringLiteral("img")},
                              {QStringLiteral("text"), QStringLiteral("c")},
                              {QStringLiteral("Text"), QStringLiteral("d")}}};
        // Only consecutive parts whose type is exactly "Text" merge, joined by a newline: "a" and
        // "b" become "a\nb". The image breaks the run, and "text" differs in case from "Text", so
        // "c" and "d" stay apart.
        mergeAdjacentTextParts(item);
        const QList<ContentPart> expected{{QStringLiteral("Text"), QStringLiteral("a\nb")},
                                          {QStringLiteral("Image"), QStringLiteral("img")},
                                          {QStringLiteral("text"), QStringLiteral("c")},
                                          {QStringLiteral("Text"), QStringLiteral("d")}};
        QCOMPARE(item.parts, expected);
    }

    void requestBodyAndHeaders_data()
    {
        QTest::addColumn<bool>("painter");
        QTest::addRow("normal topic with role and context") << false;
        QTest::addRow("painting topic") << true;
    }

    void requestBodyAndHeaders()
    {
        QFETCH(bool, painter);
        ConversationFixture f;
        // The topic has no effort of its own, so the Y-ForceEffort header must carry this default.
        f.services.settings.setDefaultEffort(QStringLiteral("high"));
        logIn(f);
        MChatUnit *unit = f.topic(QStringLiteral("正文"), 2);
        unit->setSelectedService(QStringLiteral("岚舟通用"));
        unit->setSelectedModel(painter ? QStringLiteral("lan-paint") : QStringLiteral("lan-pro"));
        unit->setPainter(painter);
        unit->setRole(QStringLiteral("你是助手"));
        // The think and limit values set here travel as the Y-ForceThink and Y-ForceLimit headers.
        unit->setThinkCache(90);
        unit->setLimitCache(3000);
        MessageRecord *context = unit->records().first();
        // In the request the empty-line part disappears and the row text joins the question with a
        // newline, as "旧问题\n甲\t乙" below shows.
        context->setAskContents({{QStringLiteral("Text"), QStringLiteral("旧问题")},
                                 {QStringLiteral("EmptyLine"), QString()},
                                 {QStringLiteral("TableRow"), QStringLiteral("甲\t乙")}});
        context->setIsSelected(true); // the second record does not take part
        f.widget->setChatUnit(unit);
        QSignalSpy sent(f.widget, &ConversationWidget::messageSent);

        f.views.ask->html = QStringLiteral("<p>第一段</p><p>第二段</p>");
        emit f.views.ask->sendMessageRequested();
        QVERIFY(sent.wait(10000));
        const QList<StandIn::RecordedRequest> requests = f.services.server.requestsTo(painter ? kPaint : kStream);
        QCOMPARE(requests.size(), 1);
        const StandIn::RecordedRequest &request = requests.first();

        QJsonArray prompts;
        // A painting topic sends only the new question: no system role and no context records.
        if (!painter) {
            prompts << message(QStringLiteral("system"), {text(QStringLiteral("你是助手"))})
                    << message(QStringLiteral("user"), {text(QStringLiteral("旧问题\n甲\t乙"))})
                    << message(QStringLiteral("assistant"), {text(QStringLiteral("回答1"))});
        }
        // The two paragraphs reach the request as one text part joined by a newline, as
        // mergeAdjacentTextParts joins them.
        prompts << message(QStringLiteral("user"), {text(QStringLiteral("第一段\n第二段"))});
        const QJsonObject expected{{QStringLiteral("Prompts"), prompts}};
        QCOMPARE(QJsonDocument::fromJson(request.body).object(), expected);
        QVERIFY(!request.body.contains('\n')); // compact

        QCOMPARE(request.header("Y-ServiceName"), QByteArray("%E5%B2%9A%E8%88%9F%E9%80%9A%E7%94%A8"));
        QCOMPARE(request.header("Y-Model"), painter ? QByteArray("lan-paint") : QByteArray("lan-pro"));
        QCOMPARE(request.header("Y-ForceThink"), QByteArray("90"));
        QCOMPARE(request.header("Y-ForceLimit"), QByteArray("3000"));
        QCOMPARE(request.header("Y-AskForImage"), painter ? QByteArray("true") : QByteArray("false"));
        QCOMPARE(request.header("Y-ForceEffort"), QByteArray("high"));
        QVERIFY2(request.problems.isEmpty(), qPrintable(request.problems.join(QLatin1Char(';'))));

        // Two records from the fixture plus the one just answered.
        QCOMPARE(unit->recordCount(), 3);
        const MessageRecord *stored = unit->records().last();
        QCOMPARE(stored->IsImage, painter);
        // Only a painting record gets a download address, and it points under the server's images/
        // path.
        QCOMPARE(stored->DownloadImageUrl.startsWith(f.services.server.baseUrl() + QStringLiteral("images/")), painter);
        // The painted picture is shown under the answer at once from its address, then from the
        // copy kept beside the chat data, also when the record is shown again.
        if (!painter) {
            QCOMPARE(f.views.answer->pictures, QStringList{});
            return;
        }
        // The kept copy is written after the answer arrives, so its file name is awaited.
        QVERIFY(TestSupport::waitUntil([&] { return !stored->LocalImageFile.isEmpty(); }));
        const QString kept = pictureData(f, stored);
        QVERIFY(kept.startsWith(QStringLiteral("data:image/png;base64,")));
        QCOMPARE(f.views.answer->pictures, (QStringList{stored->DownloadImageUrl, kept}));
        // Going back and forward shows the record again, which must now use the kept copy rather
        // than the address.
        f.button("m_prevButton")->click();
        f.button("m_nextButton")->click();
        QCOMPARE(f.views.answer->pictures.last(), kept);
    }

    // What happens to a painting whose picture cannot be kept, and to the next look at its record.
    void aPictureThatIsNotKept_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("triedAgain");
        // A 404 download is tried again the next time the record is shown; a body that is not an
        // image, or one byte over kMaxBytes, is not.
        QTest::addRow("download failed") << QByteArray("gone") << 404 << "下载失败" << true;
        QTest::addRow("not an image") << QByteArray("<!doctype html><p>login</p>") << 200
                                      << "不是 PNG、JPEG、GIF 或 WebP" << false;
        QTest::addRow("too big") << QByteArray(PictureStore::kMaxBytes + 1, 'x') << 200 << "超过 20 MB" << false;
    }

    void aPictureThatIsNotKept()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, notice);
        QFETCH(bool, triedAgain);
        ConversationFixture f;
        MChatUnit *unit = askingTopic(f, QStringLiteral("lan-paint"));
        unit->setPainter(true);
        const QString image = QStringLiteral("images/77.png");
        const QString address = f.services.server.baseUrl() + image;
        f.services.server.queueReply(
            kPaint, ScriptedReply::json(QJsonObject{
                        {QStringLiteral("state"), 0},
                        {QStringLiteral("data"), QJsonObject{{QStringLiteral("Message"), QString()},
                                                             {QStringLiteral("OtherInfo"),
                                                              QJsonObject{{QStringLiteral("ImageUrl"), address}}}}}}));
        // The picture's address gets one scripted answer; later requests for it are served by the
        // server's own handler.
        f.services.server.queueReply(image, ScriptedReply::raw(body, status, "image/png"));
        // The folder's file list is noted so the check below can prove no file was left for the
        // failed picture.
        const QStringList keptBefore = QDir(f.store.pictureFolder()).entryList(QDir::Files);
        QVERIFY(ask(f, QStringLiteral("<p>一只猫</p>")));
        QVERIFY(TestSupport::waitUntil([&] { return f.status().contains(notice); }));
        // Exactly one download is tried while the answer comes in.
        QCOMPARE(f.services.server.requestsTo(image).size(), 1);
        MessageRecord *record = unit->records().last();
        QVERIFY(record->LocalImageFile.isEmpty());
        // Without a kept copy the viewer has only been given the picture's address.
        QCOMPARE(f.views.answer->pictures, QStringList{address});
        QCOMPARE(QDir(f.store.pictureFolder()).entryList(QDir::Files), keptBefore);

        // Shown again: a failed download is tried again (the stand-in now serves the picture).
        f.widget->showRecord(record);
        if (triedAgain) {
            QVERIFY(TestSupport::waitUntil([&] { return !record->LocalImageFile.isEmpty(); }));
            QCOMPARE(f.views.answer->pictures.last(), pictureData(f, record));
        }
        // The second look must not download again: in the retried row the copy now exists, in the
        // others nothing is retried; roundTrip lets any download finish before counting.
        f.widget->showRecord(record);
        QVERIFY(roundTrip(f));
        // Two downloads when tried again (the failed one and the retry), otherwise the one that
        // failed.
        QCOMPARE(f.services.server.requestsTo(image).size(), triedAgain ? 2 : 1);
        QCOMPARE(f.views.answer->pictures.last(), triedAgain ? pictureData(f, record) : address);
    }

    void effortHeader_data()
    {
        QTest::addColumn<QString>("topicEffort");
        QTest::addColumn<QString>("defaultEffort");
        QTest::addColumn<QByteArray>("header"); // null: absent
        // The topic's effort wins over the default; an empty topic effort falls back to the
        // default; with both empty the header is left out.
        QTest::addRow("topic effort") << "low"
                                      << "normal" << QByteArray("low");
        QTest::addRow("default effort") << ""
                                        << "normal" << QByteArray("normal");
        QTest::addRow("neither") << ""
                                 << "" << QByteArray();
    }

    void effortHeader()
    {
        QFETCH(QString, topicEffort);
        QFETCH(QString, defaultEffort);
        QFETCH(QByteArray, header);
        ConversationFixture f;
        f.services.settings.setDefaultEffort(defaultEffort);
        MChatUnit *unit = askingTopic(f, QStringLiteral("lan-lite"));
        unit->setThinkEffortCache(topicEffort);
        QVERIFY(ask(f, QStringLiteral("<p>问</p>")));
        const StandIn::RecordedRequest request = f.services.server.requestsTo(kStream).first();
        // A null expected value means the header must be absent, not merely empty.
        QCOMPARE(request.hasHeader("Y-ForceEffort"), !header.isNull());
        QCOMPARE(request.header("Y-ForceEffort"), header);
    }

    void refusedQuestionsSendNothing_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("reason");
        // The image comes with text, and lan-lite in these rows is a model that cannot read
        // images.
        const QString image = QStringLiteral("<p>看图<img src=\"data:image/png;base64,QUJD\"></p>");
        QTest::addRow("no service") << ""
                                    << "lan-pro"
                                    << "<p>问</p>"
                                    << "提问前请先选择服务！";
        QTest::addRow("no model") << "岚舟通用"
                                  << ""
                                  << "<p>问</p>"
                                  << "提问前请先选择模型！";
        // With service, model and question all missing, the service is complained about first: the
        // checks run service, model, content, then images.
        QTest::addRow("service before question") << ""
                                                 << ""
                                                 << ""
                                                 << "提问前请先选择服务！";
        QTest::addRow("empty question") << "岚舟通用"
                                        << "lan-lite"
                                        << "<p>  </p>"
                                        << "提问前请先输入提问内容！";
        QTest::addRow("image for a model without sight")
            << "岚舟通用"
            << "lan-lite" << image << "当前所选择的模型并没有图像识别功能，请移除提问中的图片后再试一次";
    }

    void refusedQuestionsSendNothing()
    {
        QFETCH(QString, service);
        QFETCH(QString, model);
        QFETCH(QString, html);
        QFETCH(QString, reason);
        ConversationFixture f;
        MChatUnit *unit = f.topic(QStringLiteral("检查"));
        unit->setSelectedService(service);
        unit->setSelectedModel(model);
        f.widget->setChatUnit(unit);
        const qsizetype answersBefore = f.views.answer->answers.size();

        TestSupport::MessageBoxDriver boxes;
        f.views.ask->html = html;
        emit f.views.ask->sendMessageRequested();
        // The warning comes up while the send signal is handled, so it is read without waiting.
        QCOMPARE(boxes.seen().size(), 1);
        QCOMPARE(boxes.seen().first().title, QStringLiteral("请检查"));
        QCOMPARE(boxes.seen().first().text, reason);
        QCOMPARE(boxes.seen().first().icon, QMessageBox::Warning);
        QVERIFY(!f.widget->isWaiting());
        QVERIFY(f.button("m_askButton")->isEnabled());
        // A refused question leaves the answer view as it was.
        QCOMPARE(f.views.answer->answers.size(), answersBefore);

        QVERIFY(roundTrip(f));
        // The round trip is the only request the server saw, so the refused question sent nothing.
        QCOMPARE(f.services.server.requests().size(), 1); // only the round trip
    }

    void anImageGoesToAModelThatReadsImages()
    {
        ConversationFixture f;
        MChatUnit *unit = askingTopic(f);
        // Marking the topic as a viewer lets the lan-pro topic send an image part.
        unit->setViewer(true);
        // An empty role still yields a system prompt, with an empty text part, as the last
        // comparison shows.
        unit->setRole(QString());
        QVERIFY(ask(f, QStringLiteral("<p><img src=\"data:image/png;base64,QUJD\"></p>")));
        const QJsonArray prompts =
            QJsonDocument::fromJson(f.services.server.requestsTo(kStream).first().body)["Prompts"].toArray();
        QCOMPARE(
            prompts.last().toObject(),
            message(QStringLiteral("user"), {{QStringLiteral("Image"), QStringLiteral("data:image/png;base64,QUJD")}}));
        QCOMPARE(prompts.first().toObject(), message(QStringLiteral("system"), {text(QString())}));
    }

    void streamingShowsReasoningThenTheAnswerAndStoresTheRecord()
    {
        ConversationFixture f;
        MChatUnit *unit = askingTopic(f);
        unit->setRawAnswerCache(true); // the raw pane follows the stream
        AnswerScript script;
        // 12 prompt and 34 completion tokens give the Total of 46 checked on the stored record.
        script.promptTokens = 12;
        script.completionTokens = 34;
        script.points = 0.5;
        f.services.server.queueReply(
            kStream, ScriptedReply::eventStream({Events::delta(QString(), QStringLiteral("先想")),
                                                 Events::delta(QString(), QStringLiteral("一想。")),
                                                 Events::delta(QStringLiteral("**你好**"), QString()),
                                                 Events::delta(QStringLiteral("，世界"), QString()),
                                                 Events::dataLine(Events::finalObject(script)), "data: [DONE]\n\n"},
                                                30));
        auto *answerStack = f.child<QStackedWidget>("m_answerStack");
        QSignalSpy pages(answerStack, &QStackedWidget::currentChanged);
        QSignalSpy sent(f.widget, &ConversationWidget::messageSent);

        const qsizetype shownBefore = f.views.answer->answers.size();
        f.views.ask->html = QStringLiteral("<p>打个招呼</p>");
        f.button("m_askButton")->click();
        // The state right after the click, before any streamed data: waiting, the ask button
        // renamed and disabled, navigation and service choice disabled, the answer view cleared
        // once and a thinking placeholder shown.
        QVERIFY(f.widget->isWaiting());
        QCOMPARE(f.button("m_askButton")->text(), QStringLiteral("发送中..."));
        QVERIFY(!f.button("m_askButton")->isEnabled());
        QVERIFY(!f.button("m_prevButton")->isEnabled());
        QVERIFY(!f.button("m_nextButton")->isEnabled());
        QVERIFY(!f.button("m_selectServiceBtn")->isEnabled());
        QCOMPARE(f.views.answer->clears, 1);
        QCOMPARE(f.views.answer->answers.size(), shownBefore + 1);
        QCOMPARE(f.views.answer->last().markdown, QStringLiteral("**思考中……**"));

        QVERIFY(sent.wait(10000));
        QCOMPARE(sent.count(), 1);
        // The first piece takes the placeholder's place; the rest are appended.
        QCOMPARE(f.views.answer->answers.at(shownBefore + 1).markdown, QStringLiteral("**你好**"));
        // Only the second piece arrives as an appended chunk; the first replaced the placeholder
        // through setAnswer.
        QCOMPARE(f.views.answer->chunks, QStringList{QStringLiteral("，世界")});
        // Reasoning shows while it streams and gives way to the answer when that begins.
        QCOMPARE(pages.size(), 2);
        // Page 2 holds the reasoning; then the stack moves to the answer page.
        QCOMPARE(pages.at(0).at(0).toInt(), 2);
        QCOMPARE(pages.at(1).at(0).toInt(), 1); // the raw pane, which this topic shows
        QCOMPARE(f.child<QTextEdit>("m_reasonEditor")->toPlainText(), QStringLiteral("先想一想。"));

        // The footer joins the service name and model id; it is shown as the statement, appended
        // to the raw pane after a blank line, and stored as the record's ModelInfo.
        const QString footer = QStringLiteral("内容由AI生成，仅供参考。模型信息：岚舟通用 lan-pro");
        QCOMPARE(f.views.answer->last().markdown, QStringLiteral("**你好**，世界"));
        QVERIFY(f.views.answer->last().showStatement);
        QCOMPARE(f.views.answer->last().statement, footer);
        QCOMPARE(f.child<QTextEdit>("m_rawAnswerEditor")->toPlainText(), QStringLiteral("**你好**，世界\n\n") + footer);

        QCOMPARE(unit->recordCount(), 1);
        const MessageRecord *record = unit->records().first();
        QCOMPARE(unit->currentMessage(), record);
        QCOMPARE(record->Answer, QStringLiteral("**你好**，世界"));
        QCOMPARE(record->Reason, QStringLiteral("先想一想。"));
        QCOMPARE(record->Info.value(QStringLiteral("Prompt")), QStringLiteral("12"));
        QCOMPARE(record->Info.value(QStringLiteral("Completion")), QStringLiteral("34"));
        QCOMPARE(record->Info.value(QStringLiteral("Total")), QStringLiteral("46"));
        QCOMPARE(record->Info.value(QStringLiteral("Points")), QStringLiteral("0.5"));
        // The prompt points entry must exist; its value is not checked here.
        QVERIFY(record->Info.contains(QStringLiteral("PointsPrompt")));
        QVERIFY(record->IsModelAnswer);
        QCOMPARE(record->ModelInfo, footer);
        QCOMPARE(unit->askCache(), QStringLiteral("<p>打个招呼</p>"));
        QCOMPARE(unit->answerCache(), record->Answer);
        // After the answer the widget shows the new record, not a fresh question.
        QVERIFY(!f.widget->isAtNewQuestion());

        // The record's GUID in the data file shows the store has written the record to disk.
        QFile file(f.store.dataFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains(record->GUID.toUtf8()));
        QCOMPARE(f.status(), QStringLiteral("回答已生成！"));
        QCOMPARE(f.button("m_consumptionBtn")->text(), QStringLiteral("消耗:0.5 积分"));
        QCOMPARE(f.button("m_askButton")->text(), QStringLiteral("提问"));
        QVERIFY(f.button("m_askButton")->isEnabled());
        QVERIFY(f.services.logged(QStringLiteral("消息已发送并保存, 积分=0.5")));
        // Exactly these three send log lines appear, in this order, for one question.
        QCOMPARE(f.services.logs.filter(QStringLiteral("SEND: ")),
                 QStringList({QStringLiteral("SEND: onAskButtonClicked 开始, m_chatUnit=ok"),
                              QStringLiteral("SEND: sendStreamMessage 开始"),
                              QStringLiteral("SEND: 即将调用 API (painter=0)")}));
    }

    void aPersonsReasoningChoiceIsKept()
    {
        ConversationFixture f;
        askingTopic(f);
        f.services.server.queueReply(
            kStream,
            ScriptedReply::eventStream(
                {Events::delta(QString(), QStringLiteral("想")), Events::delta(QStringLiteral("答"), QString())}, 150));
        f.views.ask->html = QStringLiteral("<p>问</p>");
        emit f.views.ask->sendMessageRequested();
        auto *reasonCheck = f.check("m_showReasonCheck");
        // The widget ticks the reasoning box itself once reasoning arrives; only then does the
        // person untick and tick it again.
        QVERIFY(TestSupport::waitUntil([&] { return reasonCheck->isChecked(); }));
        reasonCheck->setChecked(false);
        reasonCheck->setChecked(true); // the person wants the reasoning
        QVERIFY(TestSupport::waitUntil([&] { return !f.widget->isWaiting(); }));
        QVERIFY(reasonCheck->isChecked());
        // The answer piece that follows must not override the person's choice, so the reasoning
        // page stays shown.
        QCOMPARE(f.child<QStackedWidget>("m_answerStack")->currentIndex(), 2);
    }

    void whileWaitingTheTabRefusesASecondQuestionAndNavigation()
    {
        ConversationFixture f;
        MChatUnit *unit = askingTopic(f, QStringLiteral("lan-lite"), 2);
        f.services.server.queueReply(kStream,
                                     ScriptedReply::eventStream({Events::delta(QStringLiteral("慢"), QString()),
                                                                 Events::dataLine(Events::finalObject(AnswerScript{}))},
                                                                300));
        QSignalSpy sent(f.widget, &ConversationWidget::messageSent);
        f.views.ask->html = QStringLiteral("<p>第一个问题</p>");
        emit f.views.ask->sendMessageRequested();
        QVERIFY(f.widget->isWaiting());

        f.views.ask->html = QStringLiteral("<p>第二个问题</p>");
        emit f.views.ask->sendMessageRequested(); // Ctrl+Enter in the page
        QCOMPARE(f.status(), QStringLiteral("等待回答中，暂不能再次提问"));
        // The second send is refused before the editor is asked for its content, so the count
        // stays at one.
        QCOMPARE(f.views.ask->contentRequests, 1);
        // Choosing a service or model is refused while waiting, so no service list is requested,
        // as the GetServiceModel count below confirms.
        f.widget->onSelectServiceModelClicked();
        QCOMPARE(f.status(), QStringLiteral("等待回答中，暂不能切换模型"));
        f.widget->showRecord(unit->records().first());
        f.widget->onPrevButtonClicked();
        // Showing a record and going back are ignored too; index 1 is the last of the two records.
        QCOMPARE(unit->currentMessageIndex(), 1); // still on the last record

        QVERIFY(sent.wait(10000));
        QVERIFY(roundTrip(f));
        const QList<StandIn::RecordedRequest> streams = f.services.server.requestsTo(kStream);
        QCOMPARE(streams.size(), 1);
        QVERIFY(streams.first().body.contains("第一个问题"));
        QCOMPARE(f.services.server.requestsTo(QStringLiteral("AI/v2/GetServiceModel")).size(), 0);
        // The stored record holds the first question, not the one typed while waiting.
        QCOMPARE(unit->records().last()->AskContents.first().content, QStringLiteral("第一个问题"));
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("streamReply"); // an event stream; empty: HTTP 500
        QTest::addColumn<bool>("chatFails");
        QTest::addColumn<int>("chatRequests");
        QTest::addColumn<QString>("notice");     // the viewer's text after the outcome
        QTest::addColumn<QString>("dialogText"); // empty: no dialog
        QTest::addColumn<bool>("retry");
        QTest::addColumn<int>("records");

        const QByteArray rateLimited =
            Events::dataLine(Events::failure(QStringLiteral("太频繁"), QStringLiteral("RateLimited")));
        const QByteArray noPoints =
            Events::dataLine(Events::failure(QStringLiteral("积分不足"), QStringLiteral("NoPoints")));
        const QByteArray server =
            Events::dataLine(Events::failure(QStringLiteral("服务器忙"), QStringLiteral("ServerError")));
        const QByteArray noKind = Events::dataLine(Events::failure(QString(), QString()));
        const QByteArray empty = Events::dataLine(Events::finalObject(AnswerScript{}));

        // A transport error (HTTP 500) falls back to one plain chat request, which succeeds: one
        // record and no dialog.
        QTest::addRow("transport error falls back to a plain request") << QByteArray() << false << 1 << ""
                                                                       << "" << false << 1;
        // When the fall-back fails as well, the failure dialog offers retry and no record is
        // stored.
        QTest::addRow("the fall-back fails too") << QByteArray() << true << 1 << "请求失败，请重试或切换模型。"
                                                 << "网络连接失败，请确认连接参数是否正确" << true << 0;
        // A failure without a kind is handled like a transport error and falls back.
        QTest::addRow("failure without kind falls back") << noKind << false << 1 << ""
                                                         << "" << false << 1;
        // RateLimited and ServerError do not fall back and offer retry; other kinds such as
        // NoPoints offer no retry.
        QTest::addRow("rate limited: no fall-back, retry offered")
            << rateLimited << false << 0 << "请求失败，请重试或切换模型。"
            << "太频繁" << true << 0;
        QTest::addRow("server error: retry offered") << server << false << 0 << "请求失败，请重试或切换模型。"
                                                     << "服务器忙" << true << 0;
        QTest::addRow("other kinds: no retry") << noPoints << false << 0 << "请求失败，请重试或切换模型。"
                                               << "积分不足" << false << 0;
        // A final object with no text at all counts as a failure that offers retry.
        QTest::addRow("success without text") << empty << false << 0 << "模型未返回内容，请重试或切换模型。"
                                              << "模型未返回内容" << true << 0;
    }

    void failures()
    {
        QFETCH(QByteArray, streamReply);
        QFETCH(bool, chatFails);
        QFETCH(int, chatRequests);
        QFETCH(QString, notice);
        QFETCH(QString, dialogText);
        QFETCH(bool, retry);
        QFETCH(int, records);
        ConversationFixture f;
        MChatUnit *unit = askingTopic(f, QStringLiteral("lan-lite"));
        f.services.server.queueReply(kStream, streamReply.isEmpty() ? ScriptedReply::raw("oops", 500)
                                                                    : ScriptedReply::eventStream({streamReply}));
        if (chatFails)
            f.services.server.queueReply(kChat, ScriptedReply::raw("oops", 500));

        TestSupport::MessageBoxDriver boxes;
        // The dialog is answered with 关闭, so nothing further happens after it closes.
        boxes.queueAnswerText(QStringLiteral("关闭"));
        QVERIFY(ask(f, QStringLiteral("<p>问</p>")));
        QVERIFY(roundTrip(f));
        QCOMPARE(f.services.server.requestsTo(kChat).size(), chatRequests);
        QCOMPARE(unit->recordCount(), records);
        // An empty notice column, used for the fall-back rows, leaves the viewer's text unchecked.
        if (!notice.isEmpty())
            QCOMPARE(f.views.answer->last().markdown, notice);
        if (dialogText.isEmpty()) {
            QCOMPARE(boxes.seen().size(), 0);
            return;
        }
        QCOMPARE(boxes.seen().size(), 1);
        QCOMPARE(boxes.seen().first().title, QStringLiteral("提问失败"));
        QCOMPARE(boxes.seen().first().text, dialogText);
        QCOMPARE(boxes.seen().first().icon, QMessageBox::Warning);
        // Both lists are sorted, so the order of the buttons does not matter, only which ones are
        // offered.
        QStringList buttons = boxes.seen().first().buttons;
        buttons.sort();
        QStringList expected{QStringLiteral("切换模型"), QStringLiteral("关闭")};
        if (retry)
            expected << QStringLiteral("重试");
        expected.sort();
        QCOMPARE(buttons, expected);
        QVERIFY(f.button("m_askButton")->isEnabled());
    }

    void aTimeOutIsToldApart()
    {
        ConversationFixture f;
        // With shortened time-outs a time-out happens within the test; it must get its own notice,
        // offer retry and not fall back to the chat request.
        f.services.client->setTimeoutsForTesting(30000, 300, 600000, 100);
        askingTopic(f, QStringLiteral("silent"));
        TestSupport::MessageBoxDriver boxes;
        boxes.queueAnswerText(QStringLiteral("关闭"));
        QVERIFY(ask(f, QStringLiteral("<p>问</p>")));
        QCOMPARE(f.views.answer->last().markdown, QStringLiteral("模型响应超时，请重试或切换模型。"));
        QCOMPARE(boxes.seen().size(), 1);
        QVERIFY(boxes.seen().first().buttons.contains(QStringLiteral("重试")));
        QVERIFY(roundTrip(f));
        QCOMPARE(f.services.server.requestsTo(kChat).size(), 0);
    }

    void aFailureAfterContentKeepsThePartialAnswerAsARecord()
    {
        ConversationFixture f;
        MChatUnit *unit = askingTopic(f, QStringLiteral("lan-lite"));
        f.services.server.queueReply(
            kStream,
            ScriptedReply::eventStream({Events::delta(QStringLiteral("半截回答"), QString()),
                                        Events::dataLine(Events::failure(QStringLiteral("中断"), QString()))}));
        TestSupport::MessageBoxDriver boxes;
        boxes.queueAnswerText(QStringLiteral("关闭"));
        QVERIFY(ask(f, QStringLiteral("<p>问</p>")));
        QCOMPARE(f.views.answer->markdown(), QStringLiteral("半截回答"));
        QCOMPARE(f.views.answer->last().markdown, QStringLiteral("半截回答")); // no notice over it
        QCOMPARE(boxes.seen().size(), 1);
        QCOMPARE(boxes.seen().first().text, QStringLiteral("中断"));
        QVERIFY(boxes.seen().first().buttons.contains(QStringLiteral("重试")));
        QVERIFY(roundTrip(f));
        QCOMPARE(f.services.server.requestsTo(kChat).size(), 0);
        QCOMPARE(unit->recordCount(), 1);
        const MessageRecord *kept = unit->records().first();
        QCOMPARE(kept->Answer, QStringLiteral("半截回答"));
        // The kept partial record is marked Interrupted and its model line carries the
        // interruption suffix, which is also what the viewer shows as the statement.
        QCOMPARE(kept->AnswerEnd, AnswerEnding::Interrupted);
        QVERIFY(kept->ModelInfo.endsWith(QStringLiteral("（回答中断）")));
        QCOMPARE(f.views.answer->last().statement, kept->ModelInfo);
        QCOMPARE(unit->currentMessage(), kept);
    }

    // 重试 sends the request that failed once more, byte for byte, and stores its answer as the first
    // try would have; never a new question built from the editor with every ticked record (which
    // would take in the record being answered again, the later ones and the partial answer kept).
    void retryRepeatsTheRequestThatFailed_data()
    {
        QTest::addColumn<bool>("askAgain");
        QTest::addRow("a new question") << false;
        QTest::addRow("a record answered again") << true;
    }

    void retryRepeatsTheRequestThatFailed()
    {
        QFETCH(bool, askAgain);
        ConversationFixture f;
        // Three records, all ticked as context, and a draft whose fate shows which path ran.
        MChatUnit *unit = askingTopic(f, QStringLiteral("lan-lite"), 3);
        for (MessageRecord *record : unit->records())
            record->setIsSelected(true);
        unit->DraftAsk = QStringLiteral("<p>草稿</p>");
        f.services.server.queueReply(
            kStream, ScriptedReply::eventStream(
                         {Events::delta(QStringLiteral("半截"), QString()),
                          Events::dataLine(Events::failure(QStringLiteral("太频繁"), QStringLiteral("RateLimited")))}));
        TestSupport::MessageBoxDriver boxes;
        // The first failure's dialog is answered with 重试.
        boxes.queueAnswerText(QStringLiteral("重试"));
        if (askAgain) {
            // The second record, question "问题2", is asked again.
            f.widget->showRecord(unit->records().at(1));
            f.button("m_askAgainButton")->click();
        } else {
            f.button("m_nextButton")->click(); // to the new question, ticked as context
            QVERIFY(f.widget->isAtNewQuestion());
            f.child<QCheckBox>("m_participateCheck")->setChecked(true);
            f.views.ask->html = QStringLiteral("<p>再问一次</p>");
            emit f.views.ask->sendMessageRequested();
        }
        // Both the first try and the retried request must have been sent, and the widget must have
        // stopped waiting.
        QVERIFY(TestSupport::waitUntil(
            [&] { return f.services.server.requestsTo(kStream).size() == 2 && !f.widget->isWaiting(); }, 10000));

        const QList<StandIn::RecordedRequest> streams = f.services.server.requestsTo(kStream);
        // The retried body must equal the failed one byte for byte, and the listed headers must
        // match too.
        QCOMPARE(streams.at(1).body, streams.at(0).body);
        for (const QByteArray header : {"Y-ServiceName", "Y-Model", "Y-ForceThink", "Y-ForceLimit"})
            QCOMPARE(streams.at(1).header(header), streams.at(0).header(header));
        // The partial answer kept from the first try must not become context of the retry.
        QVERIFY(!streams.at(1).body.contains("半截"));
        // Three records, the interrupted first try and the retried answer.
        QCOMPARE(unit->recordCount(), 5);
        const MessageRecord *answered = unit->records().last();
        QCOMPARE(answered->AnswerEnd, AnswerEnding::Whole);
        // The retried record carries the same question as the interrupted record at index 3.
        QCOMPARE(answered->AskContents, unit->records().at(3)->AskContents);
        QCOMPARE(answered->AskContents.first().content,
                 askAgain ? QStringLiteral("问题2") : QStringLiteral("再问一次"));
        // Answering a record again leaves the draft alone; answering the new question empties it.
        QCOMPARE(unit->DraftAsk.isEmpty(), !askAgain);
    }

    void revocationShowsTheReasonAndStoresNothing()
    {
        ConversationFixture f;
        MChatUnit *unit = askingTopic(f, QStringLiteral("revoke"));
        QSignalSpy sent(f.widget, &ConversationWidget::messageSent);
        TestSupport::MessageBoxDriver boxes;
        QVERIFY(ask(f, QStringLiteral("<p>问</p>")));
        // A revoked answer shows the reason with no statement under it, stores no record and
        // raises no dialog.
        QCOMPARE(f.views.answer->last().markdown, QStringLiteral("内容涉及敏感信息"));
        QVERIFY(!f.views.answer->last().showStatement);
        QCOMPARE(unit->recordCount(), 0);
        QCOMPARE(sent.count(), 0);
        QCOMPARE(boxes.seen().size(), 0);
        QVERIFY(f.button("m_askButton")->isEnabled());
        // Back at the new question: nothing further.
        QVERIFY(!f.button("m_nextButton")->isEnabled());
        QVERIFY(f.child<QTextEdit>("m_rawAnswerEditor")->toPlainText().isEmpty());
    }

    void anAnswerForATopicNoLongerShownGoesToTheAskingTopic()
    {
        ConversationFixture f;
        MChatUnit *asking = askingTopic(f, QStringLiteral("lan-lite"));
        // The title is the one the status message below names.
        asking->setChatTitle(QStringLiteral("甲话题"));
        MChatUnit *other = f.topic(QStringLiteral("乙话题"), 1);
        f.services.server.queueReply(kStream,
                                     ScriptedReply::eventStream({Events::delta(QStringLiteral("答"), QString()),
                                                                 Events::delta(QStringLiteral("案"), QString()),
                                                                 Events::dataLine(Events::finalObject(AnswerScript{}))},
                                                                200));
        QSignalSpy sent(f.widget, &ConversationWidget::messageSent);
        f.views.ask->html = QStringLiteral("<p>问</p>");
        emit f.views.ask->sendMessageRequested();
        // The tab switches to another topic while the answer is still streaming.
        f.widget->setChatUnit(other);
        const FakeAnswerView::Shown shown = f.views.answer->last();
        QVERIFY(sent.wait(10000));
        QCOMPARE(asking->recordCount(), 1);
        QCOMPARE(asking->records().first()->Answer, QStringLiteral("答案"));
        QCOMPARE(other->recordCount(), 1);
        QCOMPARE(f.views.answer->last().markdown, shown.markdown); // the other topic's record stays on show
        // The status names the topic that asked, since its answer is not on show.
        QCOMPARE(f.status(), QStringLiteral("「甲话题」的新回答已生成"));
    }

    void anAnswerForADeletedTopicIsDropped()
    {
        ConversationFixture f;
        MChatUnit *asking = askingTopic(f, QStringLiteral("lan-lite"));
        MChatUnit *other = f.topic(QStringLiteral("留下的话题"));
        f.services.server.queueReply(kStream,
                                     ScriptedReply::eventStream({Events::delta(QStringLiteral("答"), QString()),
                                                                 Events::dataLine(Events::finalObject(AnswerScript{}))},
                                                                200));
        QSignalSpy sent(f.widget, &ConversationWidget::messageSent);
        f.views.ask->html = QStringLiteral("<p>问</p>");
        emit f.views.ask->sendMessageRequested();
        // Deleting the asking topic ends the request at once: the checks right after run without
        // any waiting.
        QVERIFY(f.store.deleteChatUnit(asking->chatGuid()));
        // The request ends with the topic, not at a time-out or at the answer's end.
        QVERIFY(!f.widget->isWaiting());
        QVERIFY(f.button("m_askButton")->isEnabled());
        // Deferred deletes are flushed so the deleted topic is really gone and the widget's hold
        // on it can be checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!f.widget->chatUnit());
        QVERIFY(roundTrip(f));
        QCOMPARE(sent.count(), 0);
        QCOMPARE(other->recordCount(), 0);
        QVERIFY(f.services.logged(QStringLiteral("SEND: 提问的话题已不在，请求已结束")));
        // The tab takes a new topic afterwards and can ask again.
        f.widget->setChatUnit(other);
        QVERIFY(f.button("m_askButton")->isEnabled());
    }

    void comingBackToTheTabLeavesTheStreamingAnswerAlone()
    {
        ConversationFixture f;
        MChatUnit *unit = askingTopic(f, QStringLiteral("lan-lite"), 1);
        f.services.server.queueReply(kStream,
                                     ScriptedReply::eventStream({Events::delta(QStringLiteral("流"), QString()),
                                                                 Events::delta(QStringLiteral("式"), QString()),
                                                                 Events::dataLine(Events::finalObject(AnswerScript{}))},
                                                                200));
        QSignalSpy sent(f.widget, &ConversationWidget::messageSent);
        f.views.ask->html = QStringLiteral("<p>问</p>");
        emit f.views.ask->sendMessageRequested();
        // The first piece must be on show before the tab gets its topic again.
        QVERIFY(TestSupport::waitUntil([&] { return f.views.answer->markdown() == QStringLiteral("流"); }));
        const qsizetype shown = f.views.answer->answers.size();
        const qsizetype edits = f.views.ask->contentSets.size();
        f.widget->setChatUnit(unit); // the chat page hands the topic again on a tab switch
        // Neither view is reset: no new answer is set and the editor's content is not set again.
        QCOMPARE(f.views.answer->answers.size(), shown);
        QCOMPARE(f.views.ask->contentSets.size(), edits);
        QCOMPARE(f.views.answer->markdown(), QStringLiteral("流"));
        QVERIFY(sent.wait(10000));
        // The remaining piece is appended to what was on show.
        QCOMPARE(f.views.answer->last().markdown, QStringLiteral("流式"));
    }
};

QM_TEST_MAIN(TestAsking)
#include "tst_asking.moc"
