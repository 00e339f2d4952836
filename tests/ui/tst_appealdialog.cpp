/*
 * Tests the account appeal dialog against the in-process server through its API client. The Dialog
 * helper builds the dialog on the fixture's client, finds its fields by object name, shows it, and
 * owns a MessageBoxDriver that records every message box. The cases cover the layout and cancel,
 * the local refusal of blank fields with no request sent, how each server reply maps to a box
 * title, text, icon and dialog result, and a reply arriving after the dialog was closed or
 * destroyed, which must show nothing.
 */
#include "tests/services/ClientProbe.h"
#include "tests/support/EventWait.h"
#include "tests/support/MessageBoxDriver.h"
#include "tests/support/TestMain.h"
#include "tests/ui/ServiceFixture.h"
#include "ui/login/AppealDialog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

using StandIn::ScriptedReply;

namespace {

constexpr const char *kAppealApi = "Account/Appeal";

// boxes is declared before dialog, so it is constructed first and destroyed after the dialog.
struct Dialog
{
    explicit Dialog(ServiceFixture &f)
        : dialog(new AppealDialog(f.client.get()))
    {
        user = dialog->findChild<QLineEdit *>(QStringLiteral("appealUserEdit"));
        reason = dialog->findChild<QPlainTextEdit *>(QStringLiteral("appealReasonEdit"));
        submit = dialog->findChild<QPushButton *>(QStringLiteral("appealSubmitBtn"));
        dialog->show();
    }

    void fill(const QString &account, const QString &text)
    {
        user->setText(account);
        reason->setPlainText(text);
    }
    // Reading the last box of an empty list is not allowed; callers check the count or wait for a
    // box first.
    const TestSupport::MessageBoxDriver::Seen &lastBox() const { return boxes.seen().last(); }

    TestSupport::MessageBoxDriver boxes;
    std::unique_ptr<AppealDialog> dialog;
    QLineEdit *user = nullptr;
    QPlainTextEdit *reason = nullptr;
    QPushButton *submit = nullptr;
};

} // namespace

class TestAppealDialog : public QObject
{
    Q_OBJECT

private:
    Logger *m_logger = nullptr;

private slots:
    void initTestCase() { m_logger = new Logger(this); }

    void layout()
    {
        ServiceFixture f(m_logger);
        Dialog d(f);
        QCOMPARE(d.dialog->windowTitle(), QStringLiteral("账号申诉"));
        QCOMPARE(d.dialog->minimumWidth(), 430);
        QCOMPARE(d.user->placeholderText(), QStringLiteral("请输入账号"));
        QCOMPARE(d.reason->placeholderText(), QStringLiteral("请输入申诉理由"));
        QCOMPARE(d.reason->minimumHeight(), 140);
        QCOMPARE(d.submit->text(), QStringLiteral("提交申诉"));
        auto *cancel = d.dialog->findChild<QPushButton *>(QStringLiteral("appealCancelBtn"));
        QCOMPARE(cancel->text(), QStringLiteral("取消"));
        // Cancel rejects the dialog and hides it.
        cancel->click();
        QCOMPARE(d.dialog->result(), int(QDialog::Rejected));
        QVERIFY(!d.dialog->isVisible());
    }

    void emptyFieldsSendNothing_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("reason");
        // Blank means empty after trimming: spaces, tabs and newlines alone count as nothing
        // typed, in either field.
        QTest::addRow("both empty") << ""
                                    << "";
        QTest::addRow("account only spaces") << "  "
                                             << "被误封";
        QTest::addRow("reason only blank lines") << "demo"
                                                 << " \n\t\n ";
    }

    void emptyFieldsSendNothing()
    {
        QFETCH(QString, account);
        QFETCH(QString, reason);
        ServiceFixture f(m_logger);
        Dialog d(f);
        ClientProbe probe(f.client.get(), &f.server);
        d.fill(account, reason);
        d.submit->click();
        // The warning box comes up during the click, so its count can be read without waiting.
        QCOMPARE(d.boxes.seen().size(), 1);
        QCOMPARE(d.lastBox().title, QStringLiteral("请检查"));
        QCOMPARE(d.lastBox().text, QStringLiteral("请填写账号和申诉理由"));
        QCOMPARE(d.lastBox().icon, QMessageBox::Warning);
        // An empty list from the probe's round trip is the check that the click sent nothing to
        // the server.
        QCOMPARE(probe.roundTrip(), QStringList());
        QVERIFY(d.dialog->isVisible());
    }

    void outcomes_data()
    {
        QTest::addColumn<QByteArray>("reply"); // empty: the stand-in's own answer
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addRow("stand-in accepts") << QByteArray() << 200 << true << "提示"
                                          << "申诉已提交，我们会尽快处理";
        // state 0 without a message is accepted and the dialog supplies its own confirmation text.
        QTest::addRow("accepted without message") << QByteArray(R"({"state":0})") << 200 << true << "提示"
                                                  << "申诉已提交，请等待处理";
        QTest::addRow("refused with message")
            << QByteArray(R"({"state":1,"message":"账号不存在"})") << 200 << false << "申诉提交失败"
            << "账号不存在";
        // This body carries no state member and still counts as a refusal, with the dialog's
        // fallback text.
        QTest::addRow("refused without message") << QByteArray(R"({"status":1})") << 200 << false << "申诉提交失败"
                                                 << "申诉提交失败，请稍后重试";
        // A 503 status with a body that is not JSON gives the network failure text.
        QTest::addRow("transport error") << QByteArray("x") << 503 << false << "申诉提交失败"
                                         << "网络连接失败，请确认连接参数是否正确";
    }

    void outcomes()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(bool, accepted);
        QFETCH(QString, title);
        QFETCH(QString, text);
        ServiceFixture f(m_logger);
        // An empty reply column queues nothing, so the server's default handler answers the
        // appeal.
        if (!reply.isEmpty())
            f.server.queueReply(QLatin1String(kAppealApi), ScriptedReply::raw(reply, status));
        Dialog d(f);
        // Surrounding spaces and newlines are given on purpose; the body check below expects both
        // fields trimmed.
        d.fill(QStringLiteral(" demo "), QStringLiteral("\n 账号被误封，请核实。 \n"));
        d.submit->click();
        // Checked right after the click, before any reply can arrive, because the request runs
        // asynchronously.
        QVERIFY(d.submit->isEnabled()); // the button stays usable while the request runs
        QVERIFY(d.boxes.waitForCount(1));
        QCOMPARE(d.lastBox().title, title);
        QCOMPARE(d.lastBox().text, text);
        QCOMPARE(d.lastBox().icon, accepted ? QMessageBox::Information : QMessageBox::Warning);
        // An accepted appeal closes the dialog with Accepted; a refused one leaves it open for
        // another try.
        QCOMPARE(d.dialog->isVisible(), !accepted);
        if (accepted)
            QCOMPARE(d.dialog->result(), int(QDialog::Accepted));

        const auto requests = f.server.requestsTo(QLatin1String(kAppealApi));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QByteArray("POST"));
        const QJsonObject body = QJsonDocument::fromJson(requests.first().body).object();
        QCOMPARE(body, (QJsonObject{{"UserName", "demo"}, {"AppealReason", QStringLiteral("账号被误封，请核实。")}}));
    }

    void lateReplyDropped_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::addRow("closed") << false;
        QTest::addRow("destroyed") << true;
    }

    void lateReplyDropped()
    {
        QFETCH(bool, destroy);
        ServiceFixture f(m_logger);
        ScriptedReply late = ScriptedReply::raw(R"({"state":0,"message":"已受理"})");
        // Delaying the first write by 100 ms lets the dialog be rejected, and in one row
        // destroyed, before the reply comes.
        late.writes.first().delayMs = 100;
        f.server.queueReply(QLatin1String(kAppealApi), late);
        Dialog d(f);
        QSignalSpy finished(f.client.get(), &ApiClient::requestFinished);
        d.fill(QStringLiteral("demo"), QStringLiteral("理由"));
        d.submit->click();
        // Waiting until the server has recorded the request makes sure the dialog goes away while
        // the request is in flight, not before it was sent.
        QVERIFY(TestSupport::waitUntil([&]() { return !f.server.requests().isEmpty(); }));
        d.dialog->reject();
        // reset deletes the dialog while the client still holds the pending callback for its
        // request.
        if (destroy)
            d.dialog.reset();
        // requestFinished shows the client has handled the late reply before the checks below run.
        QVERIFY(finished.wait());
        // The dropped result was queued for delivery before the probe's answer.
        QCOMPARE(ClientProbe(f.client.get(), &f.server).roundTrip(), QStringList());
        // No box may appear in either row, though the late reply says the appeal was taken.
        QVERIFY(d.boxes.seen().isEmpty());
        if (!destroy)
            QCOMPARE(d.dialog->result(), int(QDialog::Rejected));
    }
};

QM_TEST_MAIN(TestAppealDialog)
#include "tst_appealdialog.moc"
