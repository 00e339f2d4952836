/*
 * Drives the registration dialog with Qt Test against the fixture's scripted server. Each test
 * builds a ServiceFixture, wraps a RegisterDialog in the Dialog helper, clicks its buttons, and
 * then checks the message boxes, the stack's page index and the requests the server recorded.
 * Data-driven rows queue a scripted reply with queueReply before the dialog acts, so the dialog's
 * request receives that reply. Step 1 needs the agreement, a valid phone and the code that an
 * earlier send-code reply delivered. Step 2 validates the account fields and then posts a JSON
 * body.
 */
#include "services/Crypto.h"
#include "tests/services/ClientProbe.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/EventWait.h"
#include "tests/support/MessageBoxDriver.h"
#include "tests/support/TestMain.h"
#include "tests/ui/ServiceFixture.h"
#include "ui/login/RegisterDialog.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

using StandIn::ScriptedReply;

namespace {

// Path that send-code requests go to; it keys both queueReply and requestsTo.
constexpr const char *kCodeApi = "Register/Code";
// Code that the tests expect the server's unscripted send-code reply to hand out, so typing it
// passes step 1.
constexpr const char *kStandInCode = "246810";
// Eleven digits; its last four, "8000", become the prefilled nickname on page 1.
constexpr const char *kPhone = "13800008000";

// The dialog shown, with its widgets found by their object names, and drivers for every box.
struct Dialog
{
    // Members initialise in declaration order, so the MessageBoxDriver exists before the dialog is
    // created or shown. In reverse order the dialog is destroyed before the driver.
    explicit Dialog(ServiceFixture &f)
        : fixture(f)
        , dialog(new RegisterDialog(f.client.get()))
    {
        // The unique_ptr owns the dialog, so a close or reject must not delete it as well.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        // findChild returns null when no child has that object name, so a renamed widget turns
        // into a null pointer here.
        stack = dialog->findChild<QStackedWidget *>(QStringLiteral("registerStack"));
        agree = dialog->findChild<QCheckBox *>(QStringLiteral("agreeCheck"));
        sendCode = button("sendCodeBtn");
        prev = button("prevBtn");
        next = button("nextBtn");
        submit = button("submitBtn");
        dialog->show();
    }

    QPushButton *button(const char *name) const { return dialog->findChild<QPushButton *>(QLatin1String(name)); }
    QLineEdit *edit(const char *name) const { return dialog->findChild<QLineEdit *>(QLatin1String(name)); }
    // Only meaningful once at least one box was seen; last() on an empty list is undefined.
    const TestSupport::MessageBoxDriver::Seen &lastBox() const { return boxes.seen().last(); }

    // Asks for a code and waits for the box that reports its outcome.
    void requestCode(const QString &phone = QLatin1String(kPhone))
    {
        edit("phoneEdit")->setText(phone);
        // Counting before the click lets the wait finish on this request's box, whether it reports
        // success or a validation or server failure.
        const int before = boxes.seen().size();
        sendCode->click();
        boxes.waitForCount(before + 1);
    }

    // Through step 1 with the code the stand-in sends.
    bool reachAccountPage()
    {
        // Ticks the agreement first, because step 1 rejects everything else without it.
        agree->setChecked(true);
        requestCode();
        edit("codeEdit")->setText(QLatin1String(kStandInCode));
        next->click();
        // Page 1 holds the account fields; index 0 means step 1 refused and a box explains why.
        return stack->currentIndex() == 1;
    }

    void fillAccount(const QString &mail, const QString &password, const QString &confirm)
    {
        // Surrounding spaces let registrationSucceeds check that username, nickname and referral
        // are trimmed before they are posted.
        edit("usernameEdit")->setText(QStringLiteral("  newuser "));
        edit("nicknameEdit")->setText(QStringLiteral(" 小舟 "));
        edit("emailEdit")->setText(mail);
        edit("passwordEdit")->setText(password);
        edit("confirmEdit")->setText(confirm);
        edit("referralEdit")->setText(QStringLiteral(" REF1 "));
    }

    ServiceFixture &fixture;
    TestSupport::MessageBoxDriver boxes;
    std::unique_ptr<RegisterDialog> dialog;
    QStackedWidget *stack = nullptr;
    QCheckBox *agree = nullptr;
    QPushButton *sendCode = nullptr;
    QPushButton *prev = nullptr;
    QPushButton *next = nullptr;
    QPushButton *submit = nullptr;
};

// Records the send-code button just before every countdown tick.
class TickRecorder : public QObject
{
public:
    // Installing the filter on the dialog's timer lets it see each timer event before the dialog's
    // countdown handler runs.
    TickRecorder(QTimer *timer, QPushButton *button)
        : m_button(button)
    {
        timer->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        // A recorded entry looks like "重发(59s) (disabled)"; an enabled button adds no marker.
        if (event->type() == QEvent::Timer)
            before << QStringLiteral("%1%2").arg(m_button->text(), m_button->isEnabled() ? "" : " (disabled)");
        // Returning false passes the event on, so the countdown still advances after each record.
        return false;
    }
    QStringList before;

private:
    QPushButton *m_button;
};

QJsonObject bodyOf(const StandIn::RecordedRequest &request)
{
    // Text that isn't a JSON object yields an empty object, so key checks then fail rather than
    // crash.
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

class TestRegisterDialog : public QObject
{
    Q_OBJECT

private:
    Logger *m_logger = nullptr;

private slots:
    // One logger, parented to the test object, is shared by every fixture in every test.
    void initTestCase() { m_logger = new Logger(this); }

    void layoutAndButtonsByStep()
    {
        ServiceFixture f(m_logger);
        Dialog d(f);
        // The widths, titles and texts checked here pin the step-1 layout that the later tests
        // click through.
        QCOMPARE(d.dialog->windowTitle(), QStringLiteral("注册"));
        QCOMPARE(d.dialog->minimumWidth(), 430);
        QCOMPARE(d.stack->currentIndex(), 0);
        QVERIFY(!d.prev->isEnabled());
        QVERIFY(d.next->isVisible());
        QVERIFY(!d.submit->isVisible());
        QCOMPARE(d.button("viewAgreementBtn")->text(), QStringLiteral("查看《用户协议》"));
        QCOMPARE(d.agree->text(), QStringLiteral("我已阅读并同意《用户协议》"));
        QCOMPARE(d.sendCode->text(), QStringLiteral("获取验证码"));
        QCOMPARE(d.edit("referralEdit")->placeholderText(), QStringLiteral("请输入推荐码（可选）"));
        QCOMPARE(d.edit("passwordEdit")->echoMode(), QLineEdit::Password);
        QCOMPARE(d.edit("confirmEdit")->echoMode(), QLineEdit::Password);

        d.prev->click(); // nothing on page 0
        QCOMPARE(d.stack->currentIndex(), 0);

        d.edit("usernameEdit")->setText(QStringLiteral("kept?"));
        d.edit("emailEdit")->setText(QStringLiteral("a@b.cn"));
        // The fields are filled before step 1 so the test can show which ones the page-1 prefill
        // replaces.
        QVERIFY(d.reachAccountPage());
        QVERIFY(d.prev->isEnabled());
        QVERIFY(!d.next->isVisible());
        QVERIFY(d.submit->isVisible());
        // The prefills overwrite what the fields held; the other fields keep theirs.
        QCOMPARE(d.edit("usernameEdit")->text(), QLatin1String(kPhone));
        // Nickname prefill is the phone's last four digits: "13800008000" gives "8000".
        QCOMPARE(d.edit("nicknameEdit")->text(), QStringLiteral("8000"));
        QCOMPARE(d.edit("emailEdit")->text(), QStringLiteral("a@b.cn"));

        // Set on page 1 so that going back can be shown not to clear it.
        d.edit("passwordEdit")->setText(QStringLiteral("pw"));
        d.prev->click();
        QCOMPARE(d.stack->currentIndex(), 0);
        QVERIFY(!d.prev->isEnabled());
        QVERIFY(d.next->isVisible());
        QVERIFY(!d.submit->isVisible());
        QCOMPARE(d.edit("passwordEdit")->text(), QStringLiteral("pw"));
    }

    // Row order mirrors the order of step-1 checks: agreement, then completeness, then phone
    // format, then the code.
    void stepOneChecks_data()
    {
        QTest::addColumn<bool>("agree");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("requestCode");
        QTest::addColumn<QString>("message"); // empty: step 2 is reached

        QTest::addRow("agreement first") << false << ""
                                         << "" << false << "请先同意用户协议！";
        // A bad phone and a one-digit code still yield the agreement message, so the agreement
        // check runs first.
        QTest::addRow("agreement before a bad phone") << false << "123"
                                                      << "1" << false << "请先同意用户协议！";
        QTest::addRow("phone empty") << true << ""
                                     << "246810" << false << "请填写完整信息！";
        // Spaces count as empty, so the code is trimmed before the completeness check.
        QTest::addRow("code only spaces") << true << kPhone << "   " << false << "请填写完整信息！";
        // One digit short of eleven; the next row keeps eleven digits but changes the second one.
        QTest::addRow("ten digits") << true << "1380000800"
                                    << "246810" << false << "请输入有效的手机号";
        QTest::addRow("second digit 2") << true << "12800008000"
                                        << "246810" << false << "请输入有效的手机号";
        // Even the code the server would send is refused when no code was requested.
        QTest::addRow("no code requested") << true << kPhone << "246810" << false << "验证码错误";
        QTest::addRow("wrong code") << true << kPhone << "111111" << true << "验证码错误";
        // One digit too many fails, so a prefix match is not enough.
        QTest::addRow("code compared exactly") << true << kPhone << "2468100" << true << "验证码错误";
        // Phone and code are both trimmed before comparison, and the request used the padded phone
        // too.
        QTest::addRow("right code, trimmed") << true << " 13800008000 "
                                             << " 246810 " << true << "";
    }

    void stepOneChecks()
    {
        QFETCH(bool, agree);
        QFETCH(QString, phone);
        QFETCH(QString, code);
        QFETCH(bool, requestCode);
        QFETCH(QString, message);
        ServiceFixture f(m_logger);
        Dialog d(f);
        // Rows with requestCode true must first get the success box, or the later code comparison
        // would test nothing.
        if (requestCode) {
            d.requestCode(phone);
            QCOMPARE(d.lastBox().text, QStringLiteral("验证码已发送，请注意查收！"));
        }
        d.agree->setChecked(agree);
        d.edit("phoneEdit")->setText(phone);
        d.edit("codeEdit")->setText(code);
        // Any box raised by the code request is already counted, so only the box from next is
        // compared.
        const int before = d.boxes.seen().size();
        d.next->click();
        if (message.isEmpty()) {
            QCOMPARE(d.boxes.seen().size(), before);
            QCOMPARE(d.stack->currentIndex(), 1);
            // The prefill uses the trimmed phone, not the padded text the row typed.
            QCOMPARE(d.edit("usernameEdit")->text(), QStringLiteral("13800008000"));
            QCOMPARE(d.edit("nicknameEdit")->text(), QStringLiteral("8000"));
            return;
        }
        QCOMPARE(d.boxes.seen().size(), before + 1);
        QCOMPARE(d.lastBox().title, QStringLiteral("请检查"));
        QCOMPARE(d.lastBox().text, message);
        QCOMPARE(d.lastBox().icon, QMessageBox::Warning);
        QCOMPARE(d.stack->currentIndex(), 0);
    }

    void sendCodeRequest()
    {
        ServiceFixture f(m_logger);
        Dialog d(f);
        // Padded on purpose: the query carries the trimmed number.
        d.edit("phoneEdit")->setText(QStringLiteral(" 13912345678 "));
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        d.sendCode->click();
        // Checked straight after the click, before any reply, so the busy state is set
        // synchronously.
        QCOMPARE(d.sendCode->text(), QStringLiteral("发送中..."));
        QVERIFY(!d.sendCode->isEnabled());
        QVERIFY(d.boxes.waitForCount(1));
        QCOMPARE(d.lastBox().title, QStringLiteral("提示"));
        QCOMPARE(d.lastBox().icon, QMessageBox::Information);

        const auto requests = f.server.requestsTo(QLatin1String(kCodeApi));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QByteArray("GET"));
        const QByteArray path = requests.first().rawPath;
        // The phone is the first query item and the timestamp t follows it.
        QVERIFY2(path.startsWith("/Register/Code?phone=13912345678&t="), path.constData());
        const qint64 t = QUrlQuery(QString::fromLatin1(path.mid(path.indexOf('?') + 1)))
                             .queryItemValue(QStringLiteral("t"))
                             .toLongLong();
        // t lies between the clock readings taken before the click and after the reply, so it is
        // milliseconds since the epoch.
        QVERIFY(t >= before && t <= QDateTime::currentMSecsSinceEpoch());
    }

    void invalidPhoneSendsNothing_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addRow("empty") << "";
        QTest::addRow("ten digits") << "1380000800";
        QTest::addRow("second digit 2") << "12800008000";
        // Eleven characters but not all digits.
        QTest::addRow("letters") << "1380000800a";
    }

    void invalidPhoneSendsNothing()
    {
        QFETCH(QString, phone);
        ServiceFixture f(m_logger);
        Dialog d(f);
        // Created before the click so its round trip covers any request the click might have sent.
        ClientProbe probe(f.client.get(), &f.server);
        d.requestCode(phone);
        QCOMPARE(d.lastBox().title, QStringLiteral("请检查"));
        QCOMPARE(d.lastBox().text, QStringLiteral("请输入有效的手机号"));
        QVERIFY(d.sendCode->isEnabled());
        // An empty list from the round trip is what shows that the invalid phone produced no
        // traffic.
        QCOMPARE(probe.roundTrip(), QStringList());
    }

    void countdown()
    {
        ServiceFixture f(m_logger);
        Dialog d(f);
        // Shortens the tick interval so sixty ticks finish quickly.
        d.dialog->setCountdownIntervalForTesting(5);
        // The dialog has a single QTimer child, so findChild without a name returns the countdown
        // timer.
        TickRecorder ticks(d.dialog->findChild<QTimer *>(), d.sendCode);
        d.requestCode();
        QVERIFY(!d.sendCode->isEnabled());
        QVERIFY(TestSupport::waitUntil([&]() { return d.sendCode->isEnabled(); }));
        // The first tick still sees the busy text, so the countdown starts from the click before
        // the reply relabels the button. The other 59 entries run from 59s down to 1s, giving 60
        // in all.
        QStringList expected{QStringLiteral("发送中... (disabled)")};
        for (int left = 59; left >= 1; --left)
            expected << QStringLiteral("重发(%1s) (disabled)").arg(left);
        QCOMPARE(ticks.before, expected);
        QCOMPARE(d.sendCode->text(), QStringLiteral("获取验证码"));
        QVERIFY(!d.dialog->findChild<QTimer *>()->isActive()); // the countdown stopped
        QCOMPARE(ticks.before.size(), 60);

        // The code stays valid after the countdown.
        d.agree->setChecked(true);
        d.edit("codeEdit")->setText(QLatin1String(kStandInCode));
        d.next->click();
        QCOMPARE(d.stack->currentIndex(), 1);
    }

    void codeFailures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addRow("server's message")
            << QByteArray(R"({"state":1,"message":"该手机号已注册"})") << 200 << "该手机号已注册";
        // Without a message a fixed fallback text is shown.
        QTest::addRow("no message") << QByteArray(R"({"state":1})") << 200 << "发送验证码失败，请稍后重试！";
        // A 502 counts as a transport failure whatever the body says.
        QTest::addRow("transport error") << QByteArray("oops") << 502 << "网络连接失败，请确认连接参数是否正确";
    }

    void codeFailures()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        ServiceFixture f(m_logger);
        // Queued before the dialog exists so the first send-code request gets this reply.
        f.server.queueReply(QLatin1String(kCodeApi), ScriptedReply::raw(body, status));
        Dialog d(f);
        d.requestCode();
        QCOMPARE(d.lastBox().title, QStringLiteral("发送验证码失败"));
        QCOMPARE(d.lastBox().text, message);
        QCOMPARE(d.lastBox().icon, QMessageBox::Warning);
        // After every failure the button is enabled and relabelled, ready for another try.
        QVERIFY(d.sendCode->isEnabled());
        QCOMPARE(d.sendCode->text(), QStringLiteral("获取验证码"));
    }

    void codeFromDataMember()
    {
        ServiceFixture f(m_logger);
        // State 0 with a data member: the dialog takes the expected code from data, and the fixed
        // code no longer applies.
        f.server.queueReply(QLatin1String(kCodeApi), ScriptedReply::raw(R"({"state":0,"data":"135790"})"));
        Dialog d(f);
        d.agree->setChecked(true);
        d.requestCode();
        d.edit("codeEdit")->setText(QStringLiteral("135790"));
        d.next->click();
        QCOMPARE(d.stack->currentIndex(), 1);
    }

    void stepTwoChecks_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QString>("mail");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("message");
        // Each row leaves earlier fields valid and the checked field invalid, so the message also
        // pins the order of step-2 checks.
        QTest::addRow("account") << " "
                                 << ""
                                 << ""
                                 << ""
                                 << ""
                                 << "请输入账户名称";
        QTest::addRow("nickname") << "u"
                                  << "  "
                                  << ""
                                  << ""
                                  << ""
                                  << "请输入昵称";
        QTest::addRow("mail empty") << "u"
                                    << "n"
                                    << " "
                                    << ""
                                    << ""
                                    << "请输入邮箱";
        // The password fields are filled in the mail rows, so only the mail format can fail.
        QTest::addRow("mail without dot") << "u"
                                          << "n"
                                          << "a@b"
                                          << "pw"
                                          << "pw"
                                          << "请输入正确的邮箱格式";
        QTest::addRow("mail two ats") << "u"
                                      << "n"
                                      << "a@b@c.d"
                                      << "pw"
                                      << "pw"
                                      << "请输入正确的邮箱格式";
        // Shows that the part after the dot must not be empty.
        QTest::addRow("mail empty after dot") << "u"
                                              << "n"
                                              << "a@b."
                                              << "pw"
                                              << "pw"
                                              << "请输入正确的邮箱格式";
        // Padded mail passes, so the mail is trimmed before validation. An empty password is
        // reported even though the confirmation holds text.
        QTest::addRow("password") << "u"
                                  << "n"
                                  << " a@b.c "
                                  << ""
                                  << "x"
                                  << "请输入密码";
        QTest::addRow("confirmation") << "u"
                                      << "n"
                                      << "a@b.c"
                                      << "pw"
                                      << ""
                                      << "请再次输入密码";
        // A trailing space makes the pair differ, so the two password fields are compared exactly
        // as typed.
        QTest::addRow("mismatch") << "u"
                                  << "n"
                                  << "a@b.c"
                                  << "pw"
                                  << "pw "
                                  << "两次输入的密码不一致";
    }

    void stepTwoChecks()
    {
        QFETCH(QString, account);
        QFETCH(QString, nickname);
        QFETCH(QString, mail);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, message);
        ServiceFixture f(m_logger);
        Dialog d(f);
        QVERIFY(d.reachAccountPage());
        d.edit("usernameEdit")->setText(account);
        d.edit("nicknameEdit")->setText(nickname);
        d.edit("emailEdit")->setText(mail);
        d.edit("passwordEdit")->setText(password);
        d.edit("confirmEdit")->setText(confirm);
        const int before = d.boxes.seen().size();
        // Made after reaching page 1 so the round trip only covers what submit might send.
        ClientProbe probe(f.client.get(), &f.server);
        d.submit->click();
        QCOMPARE(d.boxes.seen().size(), before + 1);
        QCOMPARE(d.lastBox().title, QStringLiteral("请检查"));
        QCOMPARE(d.lastBox().text, message);
        QCOMPARE(probe.roundTrip(), QStringList());
        // A validation failure keeps the dialog open for correction.
        QVERIFY(d.dialog->isVisible());
    }

    void registrationSucceeds_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addRow("before any log-in") << false;
        QTest::addRow("after a log-in") << true;
    }

    void registrationSucceeds()
    {
        QFETCH(bool, loggedIn);
        ServiceFixture f(m_logger);
        // Logging in first changes the Station member of the body; see the Station check below.
        if (loggedIn) {
            bool done = false;
            f.client->login(QStringLiteral("demo"), QStringLiteral("demo123"),
                            [&done](bool, const LoginInfo &) { done = true; });
            QVERIFY(TestSupport::waitUntil([&]() { return done; }));
        }
        Dialog d(f);
        QVERIFY(d.reachAccountPage());
        // Leading spaces and non-ASCII text show the password is hashed untrimmed.
        const QString password = QStringLiteral("  密码 pw");
        d.fillAccount(QStringLiteral(" new@mail.cn "), password, password);
        const int before = d.boxes.seen().size();
        d.submit->click();
        // Submit is disabled while the request is in flight.
        QVERIFY(!d.submit->isEnabled());
        QVERIFY(d.boxes.waitForCount(before + 1));
        QCOMPARE(d.lastBox().title, QStringLiteral("提示"));
        QCOMPARE(d.lastBox().text, QStringLiteral("注册成功！"));
        // Success accepts the dialog, which also hides it.
        QCOMPARE(d.dialog->result(), int(QDialog::Accepted));
        QVERIFY(!d.dialog->isVisible());

        const auto requests = f.server.requestsTo(QStringLiteral("Register"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QByteArray("POST"));
        QVERIFY(requests.first().problems.isEmpty());
        const QJsonObject body = bodyOf(requests.first());
        // Exactly seven members, so any extra field in the body fails the test.
        QCOMPARE(body.keys().size(), 7);
        QCOMPARE(body.value("UserName").toString(), QStringLiteral("newuser"));
        QCOMPARE(body.value("NickName").toString(), QStringLiteral("小舟"));
        QCOMPARE(body.value("Password").toString(), Crypto::md5Hex(password)); // leading spaces hashed
        QVERIFY(
            QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(body.value("Password").toString()).hasMatch());
        QCOMPARE(body.value("Mail").toString(), QStringLiteral("new@mail.cn"));
        QCOMPARE(body.value("Phone").toString(), QLatin1String(kPhone));
        QCOMPARE(body.value("Key").toString(), QStringLiteral("REF1"));
        // Logged in, Station is the settings' auth name; otherwise it is the fixed text "网站".
        QCOMPARE(body.value("Station").toString(), loggedIn ? f.settings.authName() : QStringLiteral("网站"));

        // The new account logs in with the password exactly as typed.
        bool ok = false;
        bool done = false;
        // The server must accept the same untrimmed password, which proves the stored hash and the
        // log-in hash agree.
        f.client->login(QStringLiteral("newuser"), password, [&](bool success, const LoginInfo &) {
            ok = success;
            done = true;
        });
        QVERIFY(TestSupport::waitUntil([&]() { return done; }));
        QVERIFY(ok);
    }

    void registrationFailures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addRow("server's message")
            << QByteArray(R"({"state":1,"message":"用户名已存在"})") << 200 << "用户名已存在";
        // Without a message, a string state becomes the text shown.
        QTest::addRow("no message") << QByteArray(R"({"state":"失败"})") << 200 << "失败";
        // No message or string state falls back to the default failure text.
        QTest::addRow("empty message") << QByteArray(R"({"status":3})") << 200 << "注册失败";
        // A 200 reply whose body is not JSON reports a parse failure rather than a network one.
        QTest::addRow("not json") << QByteArray("<html>") << 200 << "JSON 解析失败";
        // An empty body with a 500 is treated as a transport failure.
        QTest::addRow("transport error") << QByteArray() << 500 << "网络连接失败，请确认连接参数是否正确";
    }

    void registrationFailures()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        ServiceFixture f(m_logger);
        f.server.queueReply(QStringLiteral("Register"), ScriptedReply::raw(body, status));
        Dialog d(f);
        QVERIFY(d.reachAccountPage());
        d.fillAccount(QStringLiteral("a@b.c"), QStringLiteral("pw"), QStringLiteral("pw"));
        const int before = d.boxes.seen().size();
        d.submit->click();
        QVERIFY(d.boxes.waitForCount(before + 1));
        QCOMPARE(d.lastBox().title, QStringLiteral("注册失败"));
        QCOMPARE(d.lastBox().text, message);
        // Registration failures use a critical icon; step-1 problems use a warning.
        QCOMPARE(d.lastBox().icon, QMessageBox::Critical);
        QVERIFY(d.dialog->isVisible());
        QCOMPARE(d.stack->currentIndex(), 1);
        // The dialog stays on page 1 with submit re-enabled so the user can retry.
        QVERIFY(d.submit->isEnabled());
    }

    void agreement_data()
    {
        QTest::addColumn<bool>("queued");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // The browser's plain text: markup shown as HTML loses its tags. Empty: the failure box.
        QTest::addColumn<QString>("shown");
        // Not queued: the server's default agreement is shown as plain text, with its Markdown
        // marks kept.
        QTest::addRow("stand-in's agreement")
            << false << QByteArray() << 200
            << "# 用户协议（演示）\n\n本服务为本地演示服务，仅用于体验客户端功能，不会保存任何对话内容。";
        QTest::addRow("result member") << true << QByteArray(R"({"state":0,"result":"条款一"})") << 200 << "条款一";
        // Data is rendered as HTML, so the tags vanish and the block boundary becomes a newline.
        QTest::addRow("html data") << true << QByteArray(R"({"state":0,"data":"  <h1>协议</h1><p>正文</p>"})") << 200
                                   << "协议\n正文";
        // A body that is not JSON is shown as the page itself.
        QTest::addRow("html page, not json")
            << true << QByteArray("<html><body><p>网页协议</p></body></html>") << 200 << "网页协议";
        // A refused reply (nonzero state) shows the raw body, message included.
        QTest::addRow("refused: the raw body")
            << true << QByteArray(R"({"state":1,"message":"无"})") << 200 << R"({"state":1,"message":"无"})";
        // A 500 and an empty 200 both produce the failure box and no agreement dialog.
        QTest::addRow("transport error") << true << QByteArray("gone") << 500 << "";
        QTest::addRow("empty body") << true << QByteArray() << 200 << "";
    }

    void agreement()
    {
        QFETCH(bool, queued);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, shown);
        ServiceFixture f(m_logger);
        if (queued)
            f.server.queueReply(QStringLiteral("Concept"), ScriptedReply::raw(body, status, "text/html"));
        Dialog d(f);
        TestSupport::DialogDriver dialogs;
        QString text;
        QSize size;
        // Reads the size and text while the agreement dialog is open, then closes it with its own
        // button.
        dialogs.queueHandler([&](QDialog *agreement) {
            size = agreement->size();
            auto *browser = agreement->findChild<QTextBrowser *>();
            text = browser->toPlainText();
            agreement->findChild<QPushButton *>(QStringLiteral("agreementCloseBtn"))->click();
        });
        d.button("viewAgreementBtn")->click();
        // Either outcome ends the wait: an agreement dialog or a failure box.
        QVERIFY(TestSupport::waitUntil([&]() { return !dialogs.seen().isEmpty() || !d.boxes.seen().isEmpty(); }));

        const QByteArray path = f.server.requestsTo(QStringLiteral("Concept")).first().rawPath;
        // The agreement name is percent-encoded in ConceptName and followed by the t timestamp.
        QVERIFY2(path.startsWith("/Concept?ConceptName=%E7%94%A8%E6%88%B7%E5%8D%8F%E8%AE%AE&t="), path.constData());
        if (shown.isEmpty()) {
            QCOMPARE(d.lastBox().title, QStringLiteral("提示"));
            QCOMPARE(d.lastBox().text, QStringLiteral("用户协议加载失败，请稍后重试"));
            QVERIFY(dialogs.seen().isEmpty());
            return;
        }
        QCOMPARE(dialogs.seen().size(), 1);
        QCOMPARE(dialogs.seen().first().title, QStringLiteral("用户协议"));
        // The agreement dialog is parented to the registration dialog.
        QCOMPARE(dialogs.seen().first().parent.data(), d.dialog.get());
        QCOMPARE(size, QSize(560, 480));
        QCOMPARE(text, shown);
        QVERIFY(d.boxes.seen().isEmpty());
        QVERIFY(d.dialog->isVisible()); // closing the agreement leaves the registration open
    }

    // Replies that arrive after the dialog was closed or destroyed touch nothing.
    void lateRepliesDropped_data()
    {
        QTest::addColumn<QString>("api");
        QTest::addColumn<bool>("destroy");
        // Three APIs times closed or destroyed gives six rows.
        for (const char *api : {"Register/Code", "Register", "Concept"}) {
            QTest::addRow("%s, closed", api) << QString::fromLatin1(api) << false;
            QTest::addRow("%s, destroyed", api) << QString::fromLatin1(api) << true;
        }
    }

    void lateRepliesDropped()
    {
        QFETCH(QString, api);
        QFETCH(bool, destroy);
        ServiceFixture f(m_logger);
        Dialog d(f);
        // Only Register needs page 1 and a filled form before submit can send.
        if (api == QLatin1String("Register")) {
            QVERIFY(d.reachAccountPage());
            d.fillAccount(QStringLiteral("a@b.c"), QStringLiteral("pw"), QStringLiteral("pw"));
        }
        const int boxesBefore = d.boxes.seen().size();
        ScriptedReply late = ScriptedReply::raw(R"({"state":0,"result":"111111","data":"协议"})");
        // Delaying the reply leaves time to close or destroy the dialog after the server sees the
        // request.
        late.writes.first().delayMs = 100;
        f.server.queueReply(api, late);
        TestSupport::DialogDriver dialogs;
        QSignalSpy finished(f.client.get(), &ApiClient::requestFinished);
        if (api == QLatin1String("Register/Code")) {
            d.edit("phoneEdit")->setText(QLatin1String(kPhone));
            d.sendCode->click();
        } else if (api == QLatin1String("Register")) {
            d.submit->click();
        } else {
            d.button("viewAgreementBtn")->click();
        }
        // Waits for the request to reach the server so the reject below lands while the reply is
        // pending.
        QVERIFY(TestSupport::waitUntil([&]() { return !f.server.requestsTo(api).isEmpty(); }));
        d.dialog->reject();
        if (destroy)
            d.dialog.reset();
        // requestFinished fires on the client once the delayed reply arrives.
        QVERIFY(finished.wait());
        // The reply's delivery comes a turn after the signal, before the probe's answer.
        QCOMPARE(ClientProbe(f.client.get(), &f.server).roundTrip(), QStringList());
        // Neither a box nor a dialog came from the late reply.
        QCOMPARE(d.boxes.seen().size(), boxesBefore);
        QVERIFY(dialogs.seen().isEmpty());
        if (!destroy) {
            QCOMPARE(d.dialog->result(), int(QDialog::Rejected));
            // What the dropped reply would have put back is back.
            QVERIFY(d.submit->isEnabled());
            if (api == QLatin1String("Register/Code")) {
                QVERIFY(d.sendCode->isEnabled());
                QCOMPARE(d.sendCode->text(), QStringLiteral("获取验证码"));
                // The dropped code was never taken.
                d.dialog->show();
                d.agree->setChecked(true);
                // The dropped reply carried "111111" in result, and it is not accepted as the
                // code.
                d.edit("codeEdit")->setText(QStringLiteral("111111"));
                d.next->click();
                QCOMPARE(d.lastBox().text, QStringLiteral("验证码错误"));
            }
        }
    }
};

QM_TEST_MAIN(TestRegisterDialog)
#include "tst_registerdialog.moc"
