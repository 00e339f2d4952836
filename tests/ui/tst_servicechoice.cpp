/*
 * Tests the path from a catalogue reply to a stored choice. A scripted reply is turned into a
 * size-bounded ServiceCatalogue, or into a single warning box when the fetch fails. A chosen model
 * is written into an MChatUnit with one change signal per changed value, in a fixed order.
 * runServiceModelChoice shows the dialog once and stores only a confirmed model. Each test builds
 * a ServiceFixture and queues a reply for the catalogue API before fetching. DialogDriver and
 * MessageBoxDriver handlers act on each shown dialog or box in place of a person. The one Logger
 * made in initTestCase serves every test, and log lines are checked through the fixture.
 */
#include "chat/MChatUnit.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/EventWait.h"
#include "tests/support/MessageBoxDriver.h"
#include "tests/support/TestMain.h"
#include "tests/ui/CatalogueFixture.h"
#include "tests/ui/ServiceFixture.h"
#include "ui/chatpage/conversation/ServiceChoice.h"
#include "ui/chatpage/conversation/ServiceModelDialog.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <memory>

using StandIn::ScriptedReply;

namespace {

const QString kCatalogueApi = QStringLiteral("AI/v2/GetServiceModel");

// Turns the callback-based fetch into a return value by waiting until the callback has filled the
// optional, with a limit of 10000. If no callback arrives in time, the optional stays empty and a
// default Platform::Failure is returned.
Platform::Result<ServiceCatalogue> fetchCatalogue(ServiceFixture &f)
{
    // Held by shared pointer so that the lambda keeps the storage alive; a callback that runs
    // after this function returns still writes into live memory.
    auto result = std::make_shared<std::optional<Platform::Result<ServiceCatalogue>>>();
    f.client->fetchServiceCatalogue([result](const Platform::Result<ServiceCatalogue> &r) { *result = r; });
    TestSupport::waitUntil([result]() { return result->has_value(); }, 10000);
    return result->value_or(Platform::Failure());
}

ServiceModelDialog *asServiceDialog(QDialog *dialog)
{
    return qobject_cast<ServiceModelDialog *>(dialog);
}

// Flattens a stored choice into five strings, with each flag as "viewer"/"painter" or "-", so that
// a whole choice compares in one QCOMPARE.
QStringList choiceOf(const MChatUnit &topic)
{
    return {topic.selectedService(), topic.selectedModel(), topic.selectedModelShowName(),
            topic.isViewer() ? "viewer" : "-", topic.isPainter() ? "painter" : "-"};
}

} // namespace

class TestServiceChoice : public QObject
{
    Q_OBJECT

private:
    // Created once with the test object as parent, and passed to every fixture and call under
    // test.
    Logger *m_logger = nullptr;

private slots:
    void initTestCase() { m_logger = new Logger(this); }

    // As the stand-in sends it: 100001 services, the first named with ten million characters, the
    // second with 250 models and a long description.
    void hugeCatalogueIsBoundedAndTold()
    {
        // The oversized name sits at index 0, so it counts toward the first thousand entries but
        // is then dropped. That is why 999 services remain, from 服务 1 to 服务 999.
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
        // Drops the test's own references to the large arrays once the queued reply holds the
        // data.
        data = QJsonArray();
        crowded = QJsonArray();

        const std::optional<ServiceCatalogue> catalogue = catalogueFromResult(fetchCatalogue(f), m_logger);
        QVERIFY(catalogue);
        // Trace: entries 0 to 999 are kept (1000). Entry 0 has a name over 200 characters and is
        // dropped, which leaves 999.
        QCOMPARE(catalogue->services.size(), 999);
        QCOMPARE(catalogue->services.first().name, QStringLiteral("服务 1"));
        QCOMPARE(catalogue->services.last().name, QStringLiteral("服务 999"));
        // The 600-character description is cut to 500 characters followed by an ellipsis.
        QCOMPARE(catalogue->services.first().description, QString(500, QLatin1Char('d')) + QStringLiteral("…"));
        // 250 models are cut to the first 200, so the last model kept is m199.
        QCOMPARE(catalogue->modelsByService.value(QStringLiteral("服务 1")).size(), 200);
        QCOMPARE(catalogue->modelsByService.value(QStringLiteral("服务 1")).last().name, QStringLiteral("m199"));
        QCOMPARE(catalogue->modelsByService.size(), 999);
        // One notice for each limit that was hit, in this order. Each notice is also logged behind
        // the "服务目录过大: " prefix.
        const QStringList notices{"服务目录共有 100001 个服务，只列出前 1000 个", "1 个服务的名称超过 200 字，未列出",
                                  "1 个服务的模型超过 200 个，只列出前 200 个", "1 段过长的名称或说明已截短"};
        QCOMPARE(catalogue->notices, notices);
        for (const QString &notice : notices)
            QVERIFY2(f.logged(QStringLiteral("服务目录过大: ") + notice), qPrintable(notice));

        // The dialog lists what was kept and says what was not.
        MChatUnit topic;
        TestSupport::DialogDriver driver;
        // Runs when the dialog is shown. Rejecting it must make runServiceModelChoice return false
        // and store nothing.
        driver.queueHandler([&](QDialog *shown) {
            auto *services = shown->findChild<QTableWidget *>(QStringLiteral("svcTable"));
            QCOMPARE(services->rowCount(), 999);
            QCOMPARE(shown->findChild<QTableWidget *>(QStringLiteral("mdlTable"))->rowCount(), 200);
            auto *notice = shown->findChild<QLabel *>(QStringLiteral("catalogueNotice"));
            QVERIFY(notice->isVisible());
            QCOMPARE(notice->text(), notices.join(QLatin1Char('\n')));
            shown->reject();
        });
        QVERIFY(!runServiceModelChoice(*catalogue, &topic, m_logger, nullptr));
        QCOMPARE(driver.seen().size(), 1);
    }

    // Both kinds of failure must end in the same box: a refusal (state 1) inside an HTTP 200
    // reply, and an HTTP 500 reply with a body that is not JSON.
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
        const Platform::Result<ServiceCatalogue> result = fetchCatalogue(f);
        QVERIFY(!result.ok());

        // Captures the message boxes raised while it exists. catalogueFromResult must raise
        // exactly one warning with a single OK button and must return no catalogue.
        TestSupport::MessageBoxDriver boxes;
        QVERIFY(!catalogueFromResult(result, m_logger));
        QCOMPARE(boxes.seen().size(), 1);
        QCOMPARE(boxes.seen().first().title, QStringLiteral("错误"));
        QCOMPARE(boxes.seen().first().text, QStringLiteral("获取服务模型列表失败"));
        QCOMPARE(boxes.seen().first().icon, QMessageBox::Warning);
        QCOMPARE(boxes.seen().first().buttons, QStringList{QStringLiteral("OK")});
        QVERIFY2(f.logged(QStringLiteral("获取服务模型失败: ") + result.failure().message),
                 qPrintable(f.logs.join('\n')));
    }

    void choiceStoredInOrder()
    {
        MChatUnit topic;
        QStringList emitted;
        // Maps each change signal to a short name, so that the emitted list records the order in
        // which the signals fired.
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
        storeServiceChoice(&topic, QStringLiteral("甲"), painter);
        // A first store changes every value, so all five signals fire: service first, then model,
        // show name, viewer and painter.
        QCOMPARE(emitted, QStringList({"service", "model", "showName", "viewer", "painter"}));
        QCOMPARE(choiceOf(topic), QStringList({"甲", "p", "画师", "viewer", "painter"}));

        // Flags are written as they are, also back to false; an empty show name is stored empty.
        emitted.clear();
        // Same service as before, so no service signal fires (next check). A signal fires only
        // when its value actually changes.
        storeServiceChoice(&topic, QStringLiteral("甲"),
                           ModelEntry{QStringLiteral("q"), {}, {}, {}, false, false, true});
        QCOMPARE(emitted, QStringList({"model", "showName", "viewer", "painter"}));
        QCOMPARE(choiceOf(topic), QStringList({"甲", "q", "", "-", "-"}));

        // A null topic must be ignored without crashing.
        storeServiceChoice(nullptr, QStringLiteral("甲"), painter); // no topic: nothing to write
    }

    void choosingThroughTheDialog_data()
    {
        // The action mini-language: the first word ends the dialog, with "cancel" clicking
        // cancelBtn, "accept" calling accept() directly, and anything else clicking confirmBtn. An
        // optional second word "service/row" first selects that service and, if a row is given,
        // that model row.
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QStringList>("choice");
        const QStringList before{"乙", "c", "模型C", "-", "-"};
        QTest::addRow("confirm another model")
            << "model 甲/0" << true << QStringList{"甲", "a", "模型A", "viewer", "-"};
        QTest::addRow("confirm the preselection") << "confirm" << true << before;
        QTest::addRow("cancel after choosing") << "cancel 甲/2" << false << before;
        // Service 空 has no models, so accepting directly (bypassing the confirm button) leaves no
        // model, and the earlier choice stays.
        QTest::addRow("accepted without a model") << "accept 空" << false << before;
    }

    void choosingThroughTheDialog()
    {
        QFETCH(QString, action);
        QFETCH(bool, stored);
        QFETCH(QStringList, choice);

        ServiceFixture f(m_logger);
        MChatUnit topic;
        // The topic starts at 乙/c, so the handler can check that the dialog preselects it.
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
                // Finds the service's row by its exact name; an unknown name would make first()
                // fail.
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

        // Returns true only when a choice was written to the topic. The dialog must use the given
        // parent and the fixed title.
        QCOMPARE(runServiceModelChoice(sampleCatalogue(), &topic, m_logger, &parent), stored);
        QCOMPARE(driver.seen().size(), 1);
        QCOMPARE(driver.seen().first().title, QStringLiteral("选择服务与模型"));
        QCOMPARE(driver.seen().first().parent.data(), &parent);
        QCOMPARE(choiceOf(topic), choice);
        // The choice is logged only when it is stored.
        QCOMPARE(f.logged(QStringLiteral("已选择服务: %1, 模型: %2").arg(choice.at(0), choice.at(1))), stored);
    }

    void topicGoneWhileChoosing()
    {
        auto topic = std::make_unique<MChatUnit>();
        TestSupport::DialogDriver driver;
        driver.queueHandler([&](QDialog *shown) {
            asServiceDialog(shown)->findChild<QTableWidget *>(QStringLiteral("mdlTable"))->setCurrentCell(0, 0);
            // Destroys the topic while the dialog is still open, before accepting. The run must
            // then report that nothing was stored.
            topic.reset();
            shown->accept();
        });
        QVERIFY(!runServiceModelChoice(sampleCatalogue(), topic.get(), m_logger, nullptr));
        QCOMPARE(driver.seen().size(), 1);

        // A null topic returns false before any dialog is created, so the driver's count stays at
        // 1.
        QVERIFY(!runServiceModelChoice(sampleCatalogue(), nullptr, m_logger, nullptr));
        QCOMPARE(driver.seen().size(), 1); // no topic: no dialog
    }
};

QM_TEST_MAIN(TestServiceChoice)
#include "tst_servicechoice.moc"
