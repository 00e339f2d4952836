/*
 * Tests ConsumptionDialog, which shows a record's points in three labels and fills a balance label
 * once the client's balance reply arrives. Points are read from the record's info strings and
 * shown without trailing zeros, or as a dash when missing, unreadable or when there is no record.
 * With no client the balance stays at its querying text. Balance tests script a reply for the
 * balance API on the fixture's server and open the dialog. They then wait for the log line the
 * client writes just before handing over the result. Some tests close or delete the dialog while
 * the request is in flight, to show that a late reply leaves the label untouched.
 */
#include "chat/MessageRecord.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/EventWait.h"
#include "tests/support/TestMain.h"
#include "tests/ui/ServiceFixture.h"
#include "ui/chatpage/conversation/ConsumptionDialog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <memory>

using StandIn::ScriptedReply;

namespace {

// The balance request's API path, used both to script its reply and to count the requests sent to
// it.
const QString kBalanceApi = QStringLiteral("User/GetBasicUserInfo");
// The balance text from construction until a reply is applied.
const QString kQuerying = QStringLiteral("当前积分余额：查询中…");

// A missing label yields a marker naming it, so the comparison fails showing which label is absent
// instead of matching empty text.
QString labelText(const QDialog *dialog, const char *name)
{
    const auto *label = dialog->findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<no label %1>").arg(QLatin1String(name));
}

// True once the client has handed a balance to its caller: the client logs the result right
// before it calls back.
bool balanceDelivered(const ServiceFixture &f)
{
    for (const QString &line : f.logs) {
        if (line.startsWith(QStringLiteral("[API] 积分余额查询")))
            return true;
    }
    return false;
}

} // namespace

class TestConsumptionDialog : public QObject
{
    Q_OBJECT

private:
    // Created once, owned by the test object and borrowed by each ServiceFixture.
    Logger *m_logger = nullptr;

private slots:
    void initTestCase() { m_logger = new Logger(this); }

    // Each row gives the record's info as strings and the three texts expected. For example, 4.750
    // shows as 4.75 and 0.10 as 0.1, while a missing PointsCompletion, an unreadable abc and an
    // empty Points each show -.
    void pointsOfTheRecord_data()
    {
        QTest::addColumn<bool>("withRecord");
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QStringList>("texts");

        QTest::addRow("all three") << true
                                   << QVariantMap{{"PointsPrompt", "1.5"},
                                                  {"PointsCompletion", "3.25"},
                                                  {"Points", "4.750"}}
                                   << QStringList{"提问: 1.5", "生成: 3.25", "合计: 4.75"};
        QTest::addRow("trailing zeros and whole numbers")
            << true << QVariantMap{{"PointsPrompt", "0.10"}, {"PointsCompletion", "3"}, {"Points", "0"}}
            << QStringList{"提问: 0.1", "生成: 3", "合计: 0"};
        QTest::addRow("missing and unreadable") << true << QVariantMap{{"PointsPrompt", "abc"}, {"Points", ""}}
                                                << QStringList{"提问: -", "生成: -", "合计: -"};
        QTest::addRow("no record") << false << QVariantMap() << QStringList{"提问: -", "生成: -", "合计: -"};
    }

    void pointsOfTheRecord()
    {
        QFETCH(bool, withRecord);
        QFETCH(QVariantMap, info);
        QFETCH(QStringList, texts);
        // The record is built even for the no-record row, where the dialog is given null, so that
        // row tests only the null path.
        MessageRecord record;
        QMap<QString, QString> values;
        // The row's values are QVariants; they are turned into the string map that setInfo takes.
        for (auto it = info.cbegin(); it != info.cend(); ++it)
            values.insert(it.key(), it.value().toString());
        record.setInfo(values);

        ConsumptionDialog dialog(withRecord ? &record : nullptr, nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("消耗明细"));
        QCOMPARE(labelText(&dialog, "consumptionTitle"), QStringLiteral("<b>消耗明细（积分）</b>"));
        QCOMPARE(QStringList({labelText(&dialog, "promptPoints"), labelText(&dialog, "completionPoints"),
                              labelText(&dialog, "totalPoints")}),
                 texts);
        QCOMPARE(labelText(&dialog, "balanceLabel"), kQuerying); // no client: it stays so

        // The layout's order is checked too: the balance label is item 4 and the close button item
        // 5, with margins 18, 16, 18, 14 and spacing 8.
        const auto *layout = qobject_cast<QVBoxLayout *>(dialog.layout());
        QVERIFY(layout);
        QCOMPARE(layout->contentsMargins(), QMargins(18, 16, 18, 14));
        QCOMPARE(layout->spacing(), 8);
        QCOMPARE(layout->itemAt(4)->widget()->objectName(), QStringLiteral("balanceLabel"));
        QCOMPARE(layout->itemAt(5)->widget()->objectName(), QStringLiteral("closeBtn"));
    }

    // The rows cover a number under result.paidAmount, a text under data.PaidAmount, a refusal
    // with state 1, and an HTTP 500. The last two both show -.
    void balanceArrivesLate_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("balance");
        QTest::addRow("number") << 200 << QByteArray(R"({"state":0,"result":{"paidAmount":12.5}})")
                                << "当前积分余额：12.5";
        QTest::addRow("whole number as text")
            << 200 << QByteArray(R"({"state":0,"data":{"PaidAmount":"1000"}})") << "当前积分余额：1000";
        QTest::addRow("refused") << 200 << QByteArray(R"({"state":1,"message":"请先登录"})") << "当前积分余额：-";
        QTest::addRow("server error") << 500 << QByteArray("oops") << "当前积分余额：-";
    }

    void balanceArrivesLate()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, balance);
        ServiceFixture f(m_logger);
        f.server.queueReply(kBalanceApi, ScriptedReply::raw(reply, status));

        ConsumptionDialog dialog(nullptr, f.client.get());
        QString whileAsked;
        // Captures the label at the moment the server receives the request; it must still be the
        // querying text then.
        connect(&f.server, &StandIn::StandInServer::requestReceived, this,
                [&]() { whileAsked = labelText(&dialog, "balanceLabel"); });
        dialog.show();
        // Waits up to 10 s for the client's log line, which comes just before the result is handed
        // over, so the label read after it is final.
        QVERIFY(TestSupport::waitUntil([&]() { return balanceDelivered(f); }, 10000));
        // One dialog sends exactly one balance request.
        QCOMPARE(f.server.requestsTo(kBalanceApi).size(), 1);
        QCOMPARE(whileAsked, kQuerying);
        QCOMPARE(labelText(&dialog, "balanceLabel"), balance);
    }

    // Rejecting the dialog as its request arrives hides it, and the reply that comes later must
    // leave the balance label at the querying text.
    void balanceAfterClosing()
    {
        ServiceFixture f(m_logger);
        f.server.queueReply(kBalanceApi, ScriptedReply::raw(R"({"state":0,"result":{"paidAmount":7}})"));
        ConsumptionDialog dialog(nullptr, f.client.get());
        dialog.show();
        connect(&f.server, &StandIn::StandInServer::requestReceived, this, [&]() { dialog.reject(); });
        QVERIFY(TestSupport::waitUntil([&]() { return balanceDelivered(f); }, 10000));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(labelText(&dialog, "balanceLabel"), kQuerying);
    }

    void balanceAfterTheDialogIsGone()
    {
        ServiceFixture f(m_logger);
        auto dialog = std::make_unique<ConsumptionDialog>(nullptr, f.client.get());
        // The lambda holds the unique_ptr by reference and destroys the dialog from inside the
        // server's signal. The client must still finish and log without touching the destroyed
        // dialog.
        connect(&f.server, &StandIn::StandInServer::requestReceived, this, [&]() { dialog.reset(); });
        QVERIFY(TestSupport::waitUntil([&]() { return balanceDelivered(f); }, 10000));
        QVERIFY(!dialog);
    }

    // exec runs a nested event loop. The queued handler runs once the dialog is shown, checks its
    // size against the screen and clicks close, which must end exec with Accepted.
    void runsModallyUntilClosed()
    {
        ServiceFixture f(m_logger);
        QWidget tab;
        ConsumptionDialog dialog(nullptr, f.client.get(), &tab);
        TestSupport::DialogDriver driver;
        driver.queueHandler([&](QDialog *shown) {
            QCOMPARE(shown, &dialog);
            const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
            // The size is 300 by 230, clamped to the free screen area less 16 and 24; on a
            // 280-wide area the width becomes 264. The minimum is 260 by 200, clamped to that
            // size.
            QCOMPARE(shown->size(), QSize(std::min(300, area.width() - 16), std::min(230, area.height() - 24)));
            QCOMPARE(shown->minimumSize(), QSize(std::min(260, shown->width()), std::min(200, shown->height())));
            auto *close = shown->findChild<QPushButton *>(QStringLiteral("closeBtn"));
            QCOMPARE(close->text(), QStringLiteral("关闭"));
            close->click();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(driver.seen().size(), 1);
        QCOMPARE(driver.seen().first().title, QStringLiteral("消耗明细"));
        // The widget passed as parent is the parent the driver saw when the dialog appeared.
        QCOMPARE(driver.seen().first().parent.data(), &tab);
    }
};

QM_TEST_MAIN(TestConsumptionDialog)
#include "tst_consumptiondialog.moc"
