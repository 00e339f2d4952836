/*
 * Tests how a JSON service catalogue becomes ServiceEntry and ModelEntry data, and how a chosen
 * model reaches an MChatUnit topic. Replies are parsed directly with parseServiceCatalogue, or
 * fetched through a ServiceFixture client and server and turned into an optional catalogue by
 * catalogueFromResponse. That catalogue then drives runServiceModelChoice, whose dialog is
 * answered by a queued DialogDriver handler before storeServiceChoice writes the topic. The
 * describe helper flattens a catalogue into text lines so a data row can state the whole expected
 * result. One Logger, made in initTestCase, is passed to every fixture and call, and each fixture
 * records log lines that its logged() checks.
 */
#include "chat/MChatUnit.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/EventWait.h"
#include "tests/support/MessageBoxDriver.h"
#include "tests/support/TestMain.h"
#include "tests/ui/CatalogueFixture.h"
#include "tests/ui/ServiceFixture.h"
#include "ui/chatpage/conversation/ServiceCatalogue.h"
#include "ui/chatpage/conversation/ServiceModelDialog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <memory>

using StandIn::ScriptedReply;

namespace {

// Used both to queue scripted replies on the server and to send the request, so the two must name
// the same path.
const QString kCatalogueApi = QStringLiteral("AI/v2/GetServiceModel");

// Formats with six significant digits, so 0.333333333 gives 0.333333, 1234567 gives 1.23457e+06, 2
// gives 2 and -1 gives -1.
QString number(double value)
{
    return QString::number(value, 'g', 6);
}

// One line per service and per model, so a table row can state a whole catalogue.
QStringList describe(const ServiceCatalogue &catalogue)
{
    QStringList lines;
    for (const ServiceEntry &s : catalogue.services)
        lines << QStringLiteral("S %1|%2|%3|%4|%5")
                     .arg(s.name, s.description, s.warning, number(s.basePromptPrice), number(s.baseCompletionPrice));
    // Model lines follow the map's own key order, not the service list. In the limits table, 乙
    // lines come before 甲 lines even though 甲 was listed first.
    for (auto it = catalogue.modelsByService.cbegin(); it != catalogue.modelsByService.cend(); ++it) {
        for (const ModelEntry &m : it.value())
            lines << QStringLiteral("M %1: %2|%3|%4|%5|%6%7%8")
                         .arg(it.key(), m.name, m.showName, m.description, m.priceRate)
                         .arg(m.isPainter ? "P" : "-", m.isViewer ? "V" : "-", m.withReason ? "R" : "-");
    }
    return lines;
}

// The result slot is shared with the callback, so a reply arriving after the wait still writes
// into live storage. If nothing arrives in time, a default ApiResponse is returned.
ApiResponse fetchCatalogue(ServiceFixture &f)
{
    auto response = std::make_shared<std::optional<ApiResponse>>();
    f.client->get(kCatalogueApi, [response](const ApiResponse &r) { *response = r; });
    TestSupport::waitUntil([response]() { return response->has_value(); }, 10000);
    return response->value_or(ApiResponse());
}

ServiceModelDialog *asServiceDialog(QDialog *dialog)
{
    // Yields null when the shown dialog is of another class; choosingThroughTheDialog checks for
    // that before using it.
    return qobject_cast<ServiceModelDialog *>(dialog);
}

QStringList choiceOf(const MChatUnit &topic)
{
    // Always five entries: service, model, show name, then "viewer" or "-" and "painter" or "-",
    // matching the expected lists in the tests.
    return {topic.selectedService(), topic.selectedModel(), topic.selectedModelShowName(),
            topic.isViewer() ? "viewer" : "-", topic.isPainter() ? "painter" : "-"};
}

} // namespace

class TestServiceCatalogue : public QObject
{
    Q_OBJECT

private:
    // Owned by the test object through its QObject parent and shared by every test function.
    Logger *m_logger = nullptr;

private slots:
    void initTestCase() { m_logger = new Logger(this); }

    // The expected lines show the defaults: a missing or non-numeric service price becomes -1, a
    // missing model rate becomes 0, and missing texts and flags become empty and false.
    void parsesLeniently_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("expected");

        QTest::addRow("complete")
            << R"({"data":[{"name":"甲","description":"说明","warning":"注意",)"
               R"("basePromptPrice":0.5,"baseCompletionPrice":1.5,"modelInfos":[{"name":"a","showName":"A",)"
               R"("description":"d","isViewer":true,"isPainter":false,"withReason":true,"priceRate":1.5}]}]})"
            << QStringList{"S 甲|说明|注意|0.5|1.5", "M 甲: a|A|d|1.5|-VR"};
        QTest::addRow("missing prices") << R"({"data":[{"name":"甲","modelInfos":[{"name":"a"}]}]})"
                                        << QStringList{"S 甲|||-1|-1", "M 甲: a|||0|---"};
        // Prices sent as JSON strings are treated as absent, not converted, so they give the same
        // lines as the missing-prices row.
        QTest::addRow("prices as text")
            << R"({"data":[{"name":"甲","basePromptPrice":"0.5",)"
               R"("baseCompletionPrice":"1","modelInfos":[{"name":"a","priceRate":"1.5"}]}]})"
            << QStringList{"S 甲|||-1|-1", "M 甲: a|||0|---"};
        QTest::addRow("rates written with six digits")
            << R"({"data":[{"name":"甲","basePromptPrice":0,"modelInfos":[{"name":"a","priceRate":0.333333333},)"
               R"({"name":"b","priceRate":2},{"name":"c","priceRate":1234567},{"name":"d","priceRate":-0.5}]}]})"
            << QStringList{"S 甲|||0|-1", "M 甲: a|||0.333333|---", "M 甲: b|||2|---", "M 甲: c|||1.23457e+06|---",
                           "M 甲: d|||-0.5|---"};
        // Each member of the wrong JSON type falls back to its default: name 5 gives an empty
        // name, "true" as text and 1 both give false, and null rate gives 0.
        QTest::addRow("members of the wrong type")
            << R"({"data":[{"name":5,"description":null,"warning":["w"],"modelInfos":[{"name":{"x":1},)"
               R"("showName":true,"isViewer":"true","isPainter":1,"withReason":null,"priceRate":null}]}]})"
            << QStringList{"S |||-1|-1", "M : |||0|---"};
        // Non-object elements still count. The array [1, object, null] yields three services, two
        // with empty names, and the string "x" among the models yields a model with empty fields.
        QTest::addRow("non-object elements")
            << R"({"data":[1,{"name":"甲","modelInfos":["x",{"name":"a","priceRate":1}]},null]})"
            << QStringList{"S |||-1|-1", "S 甲|||-1|-1", "S |||-1|-1", "M 甲: |||0|---", "M 甲: a|||1|---"};
        // Both services stay in the list with their own prices, but the map has one key per name,
        // so the second entry's models replace the first's.
        QTest::addRow("duplicate names: both listed, later models kept")
            << R"({"data":[{"name":"甲","basePromptPrice":1,"modelInfos":[{"name":"old"}]},)"
               R"({"name":"甲","basePromptPrice":2,"modelInfos":[{"name":"new1"},{"name":"new2"}]}]})"
            << QStringList{"S 甲|||1|-1", "S 甲|||2|-1", "M 甲: new1|||0|---", "M 甲: new2|||0|---"};
        // A non-array modelInfos leaves the service listed with no models.
        QTest::addRow("models not an array")
            << R"({"data":[{"name":"甲","modelInfos":{"name":"a"}}]})" << QStringList{"S 甲|||-1|-1"};
        QTest::addRow("no data") << R"({"state":0})" << QStringList();
        QTest::addRow("data an object") << R"({"data":{"name":"甲"}})" << QStringList();
        QTest::addRow("data a string") << "{\"data\":\"[]\"}" << QStringList();
    }

    void parsesLeniently()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, expected);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(reply.toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Called without a limits argument, unlike limitsLeaveOutAndCut.
        const ServiceCatalogue catalogue = parseServiceCatalogue(document.object());
        QCOMPARE(describe(catalogue), expected);
        // Every listed service has an entry in the map, also one without models.
        for (const ServiceEntry &service : catalogue.services)
            QVERIFY(catalogue.modelsByService.contains(service.name));
    }

    // Each row is read under the small limits set in limitsLeaveOutAndCut, so each crosses one
    // limit by a small count.
    void limitsLeaveOutAndCut_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("notices");

        QTest::addRow("within every limit")
            << R"({"data":[{"name":"甲","description":"四个字符","modelInfos":[{"name":"abc","showName":"ABC"}]}]})"
            << QStringList{"S 甲|四个字符||-1|-1", "M 甲: abc|ABC||0|---"} << QStringList();
        // Three services against a limit of two: the first two are kept, and the notice states the
        // total and how many were listed.
        QTest::addRow("a service too many")
            << R"({"data":[{"name":"甲"},{"name":"乙"},{"name":"丙"}]})" << QStringList{"S 甲|||-1|-1", "S 乙|||-1|-1"}
            << QStringList{"服务目录共有 3 个服务，只列出前 2 个"};
        // Names of four characters exceed the limit of three. The service "abcd" is left out
        // together with its model, and the model "abcd" is left out under 甲. Each omission adds
        // one notice.
        QTest::addRow("names one past the limit")
            << R"({"data":[{"name":"abcd","modelInfos":[{"name":"x"}]},{"name":"甲","modelInfos":[{"name":"abcd"},{"name":"abc"}]}]})"
            << QStringList{"S 甲|||-1|-1", "M 甲: abc|||0|---"}
            << QStringList{"1 个服务的名称超过 3 字，未列出", "1 个模型的名称超过 3 字，未列出"};
        // 甲's three models are cut to a and b. 乙's d brings the total to three, so e is dropped.
        // The two notices report the per-service cut and the overall cut.
        QTest::addRow("models past the limits of a service and of all")
            << R"({"data":[{"name":"甲","modelInfos":[{"name":"a"},{"name":"b"},{"name":"c"}]},)"
               R"({"name":"乙","modelInfos":[{"name":"d"},{"name":"e"}]}]})"
            << QStringList{"S 甲|||-1|-1", "S 乙|||-1|-1", "M 乙: d|||0|---", "M 甲: a|||0|---", "M 甲: b|||0|---"}
            << QStringList{"1 个服务的模型超过 2 个，只列出前 2 个", "模型总数超过 3 个，其余的未列出"};
        // Cut texts keep the limit's count of characters plus "…", and four cuts give one notice
        // with count 4. "abc😀" is five UTF-16 units, so it is cut, and the expected "abc…" shows
        // that half of the emoji's surrogate pair is not kept.
        QTest::addRow("shown texts cut") << R"({"data":[{"name":"甲","description":"12345","warning":"五个字符啊",)"
                                            R"("modelInfos":[{"name":"a","showName":"ABCD","description":"abc😀"}]}]})"
                                         << QStringList{"S 甲|1234…|五个字符…|-1|-1", "M 甲: a|ABC…|abc…|0|---"}
                                         << QStringList{"4 段过长的名称或说明已截短"};
    }

    void limitsLeaveOutAndCut()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, notices);
        // Small limits let each row of the data table reach one boundary with a few entries.
        CatalogueLimits limits;
        limits.maxServices = 2;
        limits.maxModelsPerService = 2;
        limits.maxModels = 3;
        limits.maxNameLength = 3;
        limits.maxShowNameLength = 3;
        limits.maxTextLength = 4;
        const ServiceCatalogue catalogue =
            parseServiceCatalogue(QJsonDocument::fromJson(reply.toUtf8()).object(), limits);
        QCOMPARE(describe(catalogue), expected);
        QCOMPARE(catalogue.notices, notices);
    }

    // As the stand-in sends it: 100001 services, the first named with ten million characters, the
    // second with 250 models and a long description.
    void hugeCatalogueIsBoundedAndTold()
    {
        // Total is 100001 services: the oversized first one, "服务 1" with 250 models, and 服务 2 to
        // 服务 100000.
        QJsonArray data;
        data.append(QJsonObject{{"name", QString(10'000'000, QLatin1Char('n'))},
                                {"modelInfos", QJsonArray{QJsonObject{{"name", "x"}}}}});
        QJsonArray crowded;
        for (int i = 0; i < 250; ++i)
            crowded.append(QJsonObject{{"name", QStringLiteral("m%1").arg(i)}});
        data.append(
            QJsonObject{{"name", "服务 1"}, {"description", QString(600, QLatin1Char('d'))}, {"modelInfos", crowded}});
        for (int i = 2; i <= 100000; ++i)
            data.append(QJsonObject{{"name", QStringLiteral("服务 %1").arg(i)},
                                    {"modelInfos", QJsonArray{QJsonObject{{"name", "m"}}}}});
        ServiceFixture f(m_logger);
        f.server.queueReply(kCatalogueApi, ScriptedReply::json(QJsonObject{{"state", 0}, {"data", data}}));
        // The reply is already queued, so the test's own arrays are emptied and the rest of the
        // test does not keep the large data.
        data = QJsonArray();
        crowded = QJsonArray();

        const std::optional<ServiceCatalogue> catalogue = catalogueFromResponse(fetchCatalogue(f), m_logger);
        QVERIFY(catalogue);
        // The first 1000 entries are considered, and the one dropped for its long name is among
        // them, so 999 remain: 服务 1 through 服务 999.
        QCOMPARE(catalogue->services.size(), 999);
        QCOMPARE(catalogue->services.first().name, QStringLiteral("服务 1"));
        QCOMPARE(catalogue->services.last().name, QStringLiteral("服务 999"));
        // A 600-character description is cut to 500 characters plus "…", and the model list is cut
        // to 200, ending at m199.
        QCOMPARE(catalogue->services.first().description, QString(500, QLatin1Char('d')) + QStringLiteral("…"));
        QCOMPARE(catalogue->modelsByService.value(QStringLiteral("服务 1")).size(), 200);
        QCOMPARE(catalogue->modelsByService.value(QStringLiteral("服务 1")).last().name, QStringLiteral("m199"));
        QCOMPARE(catalogue->modelsByService.size(), 999);
        const QStringList notices{"服务目录共有 100001 个服务，只列出前 1000 个", "1 个服务的名称超过 200 字，未列出",
                                  "1 个服务的模型超过 200 个，只列出前 200 个", "1 段过长的名称或说明已截短"};
        QCOMPARE(catalogue->notices, notices);
        // Each notice is also logged with the same prefix.
        for (const QString &notice : notices)
            QVERIFY2(f.logged(QStringLiteral("服务目录过大: ") + notice), qPrintable(notice));

        // The dialog lists what was kept and says what was not.
        MChatUnit topic;
        TestSupport::DialogDriver driver;
        // The handler runs once the dialog is shown. It checks the row counts and that the notice
        // label is visible and holds the notices joined by newlines, then rejects.
        driver.queueHandler([&](QDialog *shown) {
            auto *services = shown->findChild<QTableWidget *>(QStringLiteral("svcTable"));
            QCOMPARE(services->rowCount(), 999);
            QCOMPARE(shown->findChild<QTableWidget *>(QStringLiteral("mdlTable"))->rowCount(), 200);
            auto *notice = shown->findChild<QLabel *>(QStringLiteral("catalogueNotice"));
            QVERIFY(notice->isVisible());
            QCOMPARE(notice->text(), notices.join(QLatin1Char('\n')));
            shown->reject();
        });
        // A rejected dialog stores nothing and returns false; a null parent is accepted.
        QVERIFY(!runServiceModelChoice(*catalogue, &topic, m_logger, nullptr));
        QCOMPARE(driver.seen().size(), 1);
    }

    void readsTheStandInCatalogue()
    {
        // No reply is queued, so the server answers with its default catalogue. Exactly one
        // request must reach the endpoint.
        ServiceFixture f(m_logger);
        const std::optional<ServiceCatalogue> catalogue = catalogueFromResponse(fetchCatalogue(f), m_logger);
        QVERIFY(catalogue);
        QCOMPARE(f.server.requestsTo(kCatalogueApi).size(), 1);
        const QStringList lines = describe(*catalogue);
        QVERIFY2(lines.contains(QStringLiteral("S 岚舟通用|日常问答与写作||0.5|1.5")), qPrintable(lines.join('\n')));
        // This service has a warning and a prompt price but no completion price, which shows as
        // -1.
        QVERIFY(lines.contains(QStringLiteral("S 实验室|测试中的模型与异常场景|实验模型可能不稳定|1|-1")));
        QVERIFY(lines.contains(QStringLiteral("M 岚舟通用: lan-pro|岚·专业|更强的推理与写作|1.5|-VR")));
        QVERIFY(lines.contains(QStringLiteral("M 岚舟通用: lan-paint|岚·绘画|根据描述生成图片|4|P--")));
        QCOMPARE(catalogue->modelsByService.value(QStringLiteral("实验室")).size(), 3);
    }

    // Both a refusal inside an HTTP 200 body and a plain HTTP 500 must end with success false.
    void failureShowsTheBox_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addRow("refused by the service") << 200 << QByteArray(R"({"state":1,"message":"服务维护中"})");
        QTest::addRow("server error") << 500 << QByteArray("oops");
    }

    void failureShowsTheBox()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        ServiceFixture f(m_logger);
        f.server.queueReply(kCatalogueApi, ScriptedReply::raw(body, status));
        const ApiResponse response = fetchCatalogue(f);
        QVERIFY(!response.success);

        // The driver is created before the call so it captures the one warning box, which has a
        // single OK button.
        TestSupport::MessageBoxDriver boxes;
        QVERIFY(!catalogueFromResponse(response, m_logger));
        QCOMPARE(boxes.seen().size(), 1);
        QCOMPARE(boxes.seen().first().title, QStringLiteral("错误"));
        QCOMPARE(boxes.seen().first().text, QStringLiteral("获取服务模型列表失败"));
        QCOMPARE(boxes.seen().first().icon, QMessageBox::Warning);
        QCOMPARE(boxes.seen().first().buttons, QStringList{QStringLiteral("OK")});
        // The logged line carries the response's own message, whichever failure produced it.
        QVERIFY2(f.logged(QStringLiteral("获取服务模型失败: ") + response.message), qPrintable(f.logs.join('\n')));
    }

    void choiceStoredInOrder()
    {
        MChatUnit topic;
        QStringList emitted;
        // Listed in reverse of the expected emission order, so connection order cannot explain a
        // passing result.
        const QList<std::pair<void (MChatUnit::*)(), const char *>> signalNames = {
            {&MChatUnit::painterChanged, "painter"},
            {&MChatUnit::viewerChanged, "viewer"},
            {&MChatUnit::selectedModelShowNameChanged, "showName"},
            {&MChatUnit::selectedModelChanged, "model"},
            {&MChatUnit::selectedServiceChanged, "service"},
        };
        for (const auto &[signal, name] : signalNames)
            connect(&topic, signal, this, [&emitted, name = QLatin1String(name)]() { emitted << name; });

        const ModelEntry painter{
            QStringLiteral("p"), QStringLiteral("画师"), QStringLiteral("d"), QStringLiteral("2"), true, true, true};
        // A first store changes every field, so all five signals fire, in the order service,
        // model, show name, viewer, painter.
        storeServiceChoice(&topic, QStringLiteral("甲"), painter);
        QCOMPARE(emitted, QStringList({"service", "model", "showName", "viewer", "painter"}));
        QCOMPARE(choiceOf(topic), QStringList({"甲", "p", "画师", "viewer", "painter"}));

        // Flags are written as they are, also back to false; an empty show name is stored empty.
        emitted.clear();
        // The service is unchanged, so its signal is absent; the other four fields change and
        // signal in the same order.
        storeServiceChoice(&topic, QStringLiteral("甲"),
                           ModelEntry{QStringLiteral("q"), {}, {}, {}, false, false, true});
        QCOMPARE(emitted, QStringList({"model", "showName", "viewer", "painter"}));
        QCOMPARE(choiceOf(topic), QStringList({"甲", "q", "", "-", "-"}));

        // A null topic must be accepted and ignored without writing anything.
        storeServiceChoice(nullptr, QStringLiteral("甲"), painter); // no topic: nothing to write
    }

    // An action's first word picks the ending: "accept" calls accept() directly, "cancel" clicks
    // cancelBtn and anything else clicks confirmBtn. An optional second word "service/row" selects
    // a service by its exact text and optionally a model row.
    void choosingThroughTheDialog_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QStringList>("choice");
        // Matches what the test stores on the topic before the dialog opens: 乙, c, 模型C, both flags
        // false.
        const QStringList before{"乙", "c", "模型C", "-", "-"};
        QTest::addRow("confirm another model")
            << "model 甲/0" << true << QStringList{"甲", "a", "模型A", "viewer", "-"};
        QTest::addRow("confirm the preselection") << "confirm" << true << before;
        // Selecting a different model and then cancelling must leave the earlier choice untouched.
        QTest::addRow("cancel after choosing") << "cancel 甲/2" << false << before;
        // Selects service 空 without setting a model row, then accepts; with no model chosen,
        // nothing is stored.
        QTest::addRow("accepted without a model") << "accept 空" << false << before;
    }

    void choosingThroughTheDialog()
    {
        QFETCH(QString, action);
        QFETCH(bool, stored);
        QFETCH(QStringList, choice);

        ServiceFixture f(m_logger);
        MChatUnit topic;
        storeServiceChoice(&topic, QStringLiteral("乙"), {QStringLiteral("c"), QStringLiteral("模型C"), {}, {}, false});
        QWidget parent;
        TestSupport::DialogDriver driver;
        driver.queueHandler([&](QDialog *shown) {
            ServiceModelDialog *dialog = asServiceDialog(shown);
            QVERIFY(dialog);
            // The topic's choice is preselected.
            QCOMPARE(dialog->selectedService(), QStringLiteral("乙"));
            QCOMPARE(dialog->selectedModel().name, QStringLiteral("c"));
            auto *services = dialog->findChild<QTableWidget *>(QStringLiteral("svcTable"));
            auto *models = dialog->findChild<QTableWidget *>(QStringLiteral("mdlTable"));
            const QStringList words = action.split(QLatin1Char(' '));
            if (words.size() > 1) {
                const QStringList target = words.at(1).split(QLatin1Char('/'));
                // Assumes the named service is present; first() on an empty match list would fail.
                services->setCurrentCell(services->findItems(target.at(0), Qt::MatchExactly).first()->row(), 0);
                if (target.size() > 1)
                    models->setCurrentCell(target.at(1).toInt(), 0);
            }
            if (words.first() == QLatin1String("accept"))
                dialog->accept();
            else
                dialog->findChild<QPushButton *>(words.first() == QLatin1String("cancel") ? "cancelBtn" : "confirmBtn")
                    ->click();
        });

        // The return value reports whether a choice was stored. The dialog must be shown once,
        // with this title and parented to the given widget.
        QCOMPARE(runServiceModelChoice(sampleCatalogue(), &topic, m_logger, &parent), stored);
        QCOMPARE(driver.seen().size(), 1);
        QCOMPARE(driver.seen().first().title, QStringLiteral("选择服务与模型"));
        QCOMPARE(driver.seen().first().parent.data(), &parent);
        QCOMPARE(choiceOf(topic), choice);
        // The selection is logged only when it was stored, so the expected log presence equals the
        // stored flag.
        QCOMPARE(f.logged(QStringLiteral("已选择服务: %1, 模型: %2").arg(choice.at(0), choice.at(1))), stored);
    }

    void topicGoneWhileChoosing()
    {
        auto topic = std::make_unique<MChatUnit>();
        TestSupport::DialogDriver driver;
        driver.queueHandler([&](QDialog *shown) {
            asServiceDialog(shown)->findChild<QTableWidget *>(QStringLiteral("mdlTable"))->setCurrentCell(0, 0);
            // The topic is destroyed while the dialog is still open. The later accept must then
            // store nothing, and the call must return false.
            topic.reset();
            shown->accept();
        });
        QVERIFY(!runServiceModelChoice(sampleCatalogue(), topic.get(), m_logger, nullptr));
        QCOMPARE(driver.seen().size(), 1);

        // With no topic, the call returns false before showing a dialog, so the driver still
        // counts one.
        QVERIFY(!runServiceModelChoice(sampleCatalogue(), nullptr, m_logger, nullptr));
        QCOMPARE(driver.seen().size(), 1); // no topic: no dialog
    }
};

QM_TEST_MAIN(TestServiceCatalogue)
#include "tst_servicecatalogue.moc"
