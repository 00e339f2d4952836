#include "services/ServiceCatalogue.h"
#include "tests/services/ClientFixture.h"
#include "tests/support/EventWait.h"
#include "tests/support/TestMain.h"

#include <QJsonDocument>
#include <QTest>

#include <memory>
#include <optional>

using StandIn::ScriptedReply;

namespace {

const QString kCatalogueApi = QStringLiteral("AI/v2/GetServiceModel");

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
    for (auto it = catalogue.modelsByService.cbegin(); it != catalogue.modelsByService.cend(); ++it) {
        for (const ModelEntry &m : it.value())
            lines << QStringLiteral("M %1: %2|%3|%4|%5|%6%7%8")
                         .arg(it.key(), m.name, m.showName, m.description, m.priceRate)
                         .arg(m.isPainter ? "P" : "-", m.isViewer ? "V" : "-", m.withReason ? "R" : "-");
    }
    return lines;
}

Platform::Result<ServiceCatalogue> fetchCatalogue(ClientFixture &f)
{
    auto result = std::make_shared<std::optional<Platform::Result<ServiceCatalogue>>>();
    f.client->fetchServiceCatalogue([result](const Platform::Result<ServiceCatalogue> &r) { *result = r; });
    TestSupport::waitUntil([result]() { return result->has_value(); }, 10000);
    return result->value_or(Platform::Failure());
}

} // namespace

class TestServiceCatalogue : public QObject
{
    Q_OBJECT

private:
    Logger *m_logger = nullptr;

private slots:
    void initTestCase() { m_logger = new Logger(this); }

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
        QTest::addRow("prices as text")
            << R"({"data":[{"name":"甲","basePromptPrice":"0.5",)"
               R"("baseCompletionPrice":"1","modelInfos":[{"name":"a","priceRate":"1.5"}]}]})"
            << QStringList{"S 甲|||-1|-1", "M 甲: a|||0|---"};
        QTest::addRow("rates written with six digits")
            << R"({"data":[{"name":"甲","basePromptPrice":0,"modelInfos":[{"name":"a","priceRate":0.333333333},)"
               R"({"name":"b","priceRate":2},{"name":"c","priceRate":1234567},{"name":"d","priceRate":-0.5}]}]})"
            << QStringList{"S 甲|||0|-1", "M 甲: a|||0.333333|---", "M 甲: b|||2|---", "M 甲: c|||1.23457e+06|---",
                           "M 甲: d|||-0.5|---"};
        QTest::addRow("members of the wrong type")
            << R"({"data":[{"name":5,"description":null,"warning":["w"],"modelInfos":[{"name":{"x":1},)"
               R"("showName":true,"isViewer":"true","isPainter":1,"withReason":null,"priceRate":null}]}]})"
            << QStringList{"S |||-1|-1", "M : |||0|---"};
        QTest::addRow("non-object elements")
            << R"({"data":[1,{"name":"甲","modelInfos":["x",{"name":"a","priceRate":1}]},null]})"
            << QStringList{"S |||-1|-1", "S 甲|||-1|-1", "S |||-1|-1", "M 甲: |||0|---", "M 甲: a|||1|---"};
        QTest::addRow("duplicate names: both listed, later models kept")
            << R"({"data":[{"name":"甲","basePromptPrice":1,"modelInfos":[{"name":"old"}]},)"
               R"({"name":"甲","basePromptPrice":2,"modelInfos":[{"name":"new1"},{"name":"new2"}]}]})"
            << QStringList{"S 甲|||1|-1", "S 甲|||2|-1", "M 甲: new1|||0|---", "M 甲: new2|||0|---"};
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
        const ServiceCatalogue catalogue = parseServiceCatalogue(document.object());
        QCOMPARE(describe(catalogue), expected);
        // Every listed service has an entry in the map, also one without models.
        for (const ServiceEntry &service : catalogue.services)
            QVERIFY(catalogue.modelsByService.contains(service.name));
    }

    void limitsLeaveOutAndCut_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("notices");

        QTest::addRow("within every limit")
            << R"({"data":[{"name":"甲","description":"四个字符","modelInfos":[{"name":"abc","showName":"ABC"}]}]})"
            << QStringList{"S 甲|四个字符||-1|-1", "M 甲: abc|ABC||0|---"} << QStringList();
        QTest::addRow("a service too many")
            << R"({"data":[{"name":"甲"},{"name":"乙"},{"name":"丙"}]})" << QStringList{"S 甲|||-1|-1", "S 乙|||-1|-1"}
            << QStringList{"服务目录共有 3 个服务，只列出前 2 个"};
        QTest::addRow("names one past the limit")
            << R"({"data":[{"name":"abcd","modelInfos":[{"name":"x"}]},{"name":"甲","modelInfos":[{"name":"abcd"},{"name":"abc"}]}]})"
            << QStringList{"S 甲|||-1|-1", "M 甲: abc|||0|---"}
            << QStringList{"1 个服务的名称超过 3 字，未列出", "1 个模型的名称超过 3 字，未列出"};
        QTest::addRow("models past the limits of a service and of all")
            << R"({"data":[{"name":"甲","modelInfos":[{"name":"a"},{"name":"b"},{"name":"c"}]},)"
               R"({"name":"乙","modelInfos":[{"name":"d"},{"name":"e"}]}]})"
            << QStringList{"S 甲|||-1|-1", "S 乙|||-1|-1", "M 乙: d|||0|---", "M 甲: a|||0|---", "M 甲: b|||0|---"}
            << QStringList{"1 个服务的模型超过 2 个，只列出前 2 个", "模型总数超过 3 个，其余的未列出"};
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

    void readsTheStandInCatalogue()
    {
        ClientFixture f(m_logger);
        const Platform::Result<ServiceCatalogue> result = fetchCatalogue(f);
        QVERIFY(result.ok());
        const StandIn::RecordedRequest request = f.server.requestsTo(kCatalogueApi).value(0);
        QCOMPARE(f.server.requestsTo(kCatalogueApi).size(), 1);
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.rawPath, QByteArray("/AI/v2/GetServiceModel"));
        const QStringList lines = describe(result.value());
        QVERIFY2(lines.contains(QStringLiteral("S 岚舟通用|日常问答与写作||0.5|1.5")), qPrintable(lines.join('\n')));
        QVERIFY(lines.contains(QStringLiteral("S 实验室|测试中的模型与异常场景|实验模型可能不稳定|1|-1")));
        QVERIFY(lines.contains(QStringLiteral("M 岚舟通用: lan-pro|岚·专业|更强的推理与写作|1.5|-VR")));
        QVERIFY(lines.contains(QStringLiteral("M 岚舟通用: lan-paint|岚·绘画|根据描述生成图片|4|P--")));
        QCOMPARE(result.value().modelsByService.value(QStringLiteral("实验室")).size(), 3);
        QVERIFY(result.value().notices.isEmpty());
    }

    // A failed request carries its reason and no catalogue, also when the refusal lists services.
    void failureHasNoCatalogue_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addRow("refused, with services")
            << 200 << QByteArray(R"({"state":1,"message":"服务维护中","data":[{"name":"甲"}]})") << "服务维护中";
        QTest::addRow("not json") << 200 << QByteArray("<html>") << "JSON 解析失败";
        QTest::addRow("server error") << 500 << QByteArray("oops") << "网络连接失败，请确认连接参数是否正确";
    }

    void failureHasNoCatalogue()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        ClientFixture f(m_logger);
        f.server.queueReply(kCatalogueApi, ScriptedReply::raw(body, status));
        const Platform::Result<ServiceCatalogue> result = fetchCatalogue(f);
        QVERIFY(!result.ok());
        QCOMPARE(result.failure().message, message);
    }
};

QM_TEST_GUILESS_MAIN(TestServiceCatalogue)
#include "tst_servicecatalogue.moc"
