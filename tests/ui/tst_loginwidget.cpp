/*
 * Drives LoginWidget through its object-named children against a ServiceFixture whose server
 * records requests and accepts queued scripted replies. It then checks what the page shows, what
 * was sent, what the settings hold and what reached the config file. Every test builds the fixture
 * and adjusts its settings or replies before it constructs a Page, because the widget reads the
 * settings in its constructor and can start logging in there. Outcomes are awaited with
 * TestSupport::waitUntil, a QSignalSpy or a ClientProbe round trip. Modal dialogs opened from the
 * page are handled by DialogDriver and MessageBoxDriver, so the clicks that open them return.
 */
#include "services/Crypto.h"
#include "tests/services/ClientProbe.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/EventWait.h"
#include "tests/support/MessageBoxDriver.h"
#include "tests/support/TestMain.h"
#include "tests/ui/ServiceFixture.h"
#include "ui/login/AppealDialog.h"
#include "ui/login/LoginWidget.h"
#include "ui/login/RegisterDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTranslator>
#include <QVBoxLayout>

using StandIn::ScriptedReply;

namespace {

// The path under which log-in requests are recorded and replies are queued.
constexpr const char *kLogin = "Login/v2";

// The login page with its form widgets found by their object names, as a person sees them.
struct Page
{
    // Members initialize in declaration order, so widget exists before the spy connects to it.
    // findChild gives a null pointer when the form has no child of that name.
    explicit Page(ServiceFixture &f)
        : widget(f.logger, &f.settings, f.client.get())
        , succeeded(&widget, &LoginWidget::loginSucceeded)
    {
        user = widget.findChild<QLineEdit *>(QStringLiteral("m_usernameEdit"));
        password = widget.findChild<QLineEdit *>(QStringLiteral("m_passwordEdit"));
        remember = widget.findChild<QCheckBox *>(QStringLiteral("m_rememberCheck"));
        button = widget.findChild<QPushButton *>(QStringLiteral("m_loginButton"));
        status = widget.findChild<QLabel *>(QStringLiteral("m_statusLabel"));
        stack = widget.findChild<QStackedWidget *>(QStringLiteral("m_stack"));
    }

    // The stack's current page is identified by its object name, not by its index.
    bool onFormPage() const { return stack->currentWidget()->objectName() == QLatin1String("m_loginForm"); }
    bool onLoadingPage() const { return stack->currentWidget()->objectName() == QLatin1String("m_loadingWidget"); }
    // Uses isHidden rather than isVisible, so it reads the label's own flag even when the page was
    // never shown.
    bool statusShown() const { return !status->isHidden(); }

    // Sets all three fields before the click, so each log-in starts from exactly these values.
    // remember defaults to off.
    void logIn(const QString &name, const QString &pass, bool rememberMe = false)
    {
        user->setText(name);
        password->setText(pass);
        remember->setChecked(rememberMe);
        button->click();
    }

    LoginWidget widget;
    QSignalSpy succeeded;
    QLineEdit *user = nullptr;
    QLineEdit *password = nullptr;
    QCheckBox *remember = nullptr;
    QPushButton *button = nullptr;
    QLabel *status = nullptr;
    QStackedWidget *stack = nullptr;
};

// Marks every text looked up under one translation context.
class MarkingTranslator : public QTranslator
{
public:
    // Only texts looked up under the LoginWidget context get brackets. Any other context returns
    // an empty string, which the application treats as untranslated.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        return qstrcmp(context, "LoginWidget") == 0 ? QStringLiteral("[%1]").arg(QString::fromUtf8(sourceText))
                                                    : QString();
    }
};

// An address on 127.0.0.1 where nothing listens: connections to it are refused.
QString closedPortUrl()
{
    // Listening on port 0 of LocalHost lets the system pick a free port. Closing the server then
    // leaves that port with no listener. If listen fails, the function returns an empty string.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return QString();
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/").arg(port);
}

// A body that is not a JSON object yields an empty object, so every value read from it comes back
// empty.
QJsonObject bodyOf(const StandIn::RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// Waits until the stand-in has answered a log-in and the reply had its turn on this side.
bool waitForLoginOutcome(ServiceFixture &f, Page &page)
{
    // Both conditions are needed. The request is recorded before the reply is handled, and the
    // button stays disabled until the page has dealt with the reply, as failureShowsOwnText checks
    // right after the click.
    return TestSupport::waitUntil(
        [&]() { return !f.server.requestsTo(QLatin1String(kLogin)).isEmpty() && page.button->isEnabled(); });
}

QJsonObject storedSettings()
{
    // A missing or unreadable file yields an empty object, so each value reads as empty or false.
    QFile file(AppSettings::configPath());
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

class TestLoginWidget : public QObject
{
    Q_OBJECT

private:
    Logger *m_logger = nullptr;

private slots:
    void initTestCase() { m_logger = new Logger(this); }

    void formFromDesigner()
    {
        ServiceFixture f(m_logger);
        Page page(f);
        // Checks the object names and dynamic properties set in the form. The status label's error
        // property must be the string "true".
        QCOMPARE(page.widget.objectName(), QStringLiteral("LoginWidget"));
        QCOMPARE(page.widget.property("role").toString(), QStringLiteral("page"));
        QCOMPARE(page.widget.findChild<QWidget *>(QStringLiteral("m_loginCard"))->property("role").toString(),
                 QStringLiteral("card"));
        QCOMPARE(page.button->property("role").toString(), QStringLiteral("primaryLarge"));
        QCOMPARE(page.status->property("role").toString(), QStringLiteral("statusLabel"));
        QCOMPARE(page.status->property("error").toString(), QStringLiteral("true"));
        QCOMPARE(page.password->echoMode(), QLineEdit::Password);
        QVERIFY(page.onFormPage());
        QVERIFY(!page.statusShown());
        QCOMPARE(page.widget.findChild<QLabel *>(QStringLiteral("m_loadingLabel"))->text(),
                 QStringLiteral("正在登录..."));
    }

    // The numbers of the form: a designer edit that drifts from them shows here.
    void formGeometry()
    {
        ServiceFixture f(m_logger);
        Page page(f);
        QCOMPARE(page.widget.size(), QSize(500, 500));

        auto *main = page.widget.findChild<QVBoxLayout *>(QStringLiteral("mainLayout"));
        QVERIFY(main);
        QCOMPARE(main->spacing(), 0);
        QCOMPARE(main->contentsMargins(), QMargins(24, 24, 24, 24));
        QCOMPARE(main->alignment(), Qt::Alignment(Qt::AlignCenter));

        auto *card = page.widget.findChild<QFrame *>(QStringLiteral("m_loginCard"));
        QCOMPARE(card->frameShape(), QFrame::NoFrame);
        QCOMPARE(card->minimumWidth(), 280);
        QCOMPARE(card->maximumWidth(), 400);
        auto *cardLayout = page.widget.findChild<QVBoxLayout *>(QStringLiteral("loginCardLayout"));
        QCOMPARE(cardLayout->spacing(), 12);
        QCOMPARE(cardLayout->contentsMargins(), QMargins(32, 28, 32, 24));
        QCOMPARE(page.widget.findChild<QHBoxLayout *>(QStringLiteral("loginFooterLayout"))->spacing(), 4);
        // qobject_cast gives null when the effect is absent or of another type, so QVERIFY stops
        // before the reads below.
        auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(card->graphicsEffect());
        QVERIFY(shadow);
        QCOMPARE(shadow->blurRadius(), 24.0);
        QCOMPARE(shadow->offset(), QPointF(0, 6));
        // An alpha of 50 out of 255.
        QCOMPARE(shadow->color(), QColor(0, 0, 0, 50));

        // The static_casts give the initializer list a single element type.
        for (QWidget *field : {static_cast<QWidget *>(page.user), static_cast<QWidget *>(page.password),
                               static_cast<QWidget *>(page.button)})
            QCOMPARE(field->minimumHeight(), 36);
        for (const char *link : {"m_registerButton", "m_appealButton"})
            QVERIFY(page.widget.findChild<QPushButton *>(QLatin1String(link))->isFlat());
    }

    void textsTranslatable()
    {
        // The translator is installed only while the Page is constructed, so only texts set at
        // construction are marked. It is removed before this local goes out of scope, because the
        // application keeps only a pointer to it.
        MarkingTranslator translator;
        QCoreApplication::installTranslator(&translator);
        ServiceFixture f(m_logger);
        Page page(f);
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(page.button->text(), QStringLiteral("[登录]"));
        QCOMPARE(page.user->placeholderText(), QStringLiteral("[用户名]"));
        QCOMPARE(page.remember->text(), QStringLiteral("[记住我]"));
        QCOMPARE(page.widget.findChild<QLabel *>(QStringLiteral("m_welcomeMsg1"))->text(),
                 QStringLiteral("[欢迎回来，请登录以继续]"));
    }

    // Each row has a user name or password that is empty after trimming. A password of spaces is
    // not here, because it is sent; see failureShowsOwnText.
    void validation_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addRow("both empty") << QString() << QString();
        QTest::addRow("user only spaces") << QStringLiteral("   ") << QStringLiteral("demo123");
        QTest::addRow("password empty") << QStringLiteral("demo") << QString();
    }

    void validation()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        ServiceFixture f(m_logger);
        Page page(f);
        // Created before the click; the test expects roundTrip to return an empty list when the
        // click sent nothing.
        ClientProbe probe(f.client.get(), &f.server);
        // "Remember me" is ticked so that the isRemember check shows a refused form stores
        // nothing.
        page.logIn(user, password, true);
        QVERIFY(page.statusShown());
        QCOMPARE(page.status->text(), QStringLiteral("请输入用户名和密码"));
        QVERIFY(page.onFormPage());
        QVERIFY(page.button->isEnabled());
        QCOMPARE(probe.roundTrip(), QStringList());
        QVERIFY(!f.settings.isRemember()); // nothing stored for a refused form
        QCOMPARE(page.succeeded.count(), 0);
    }

    void failureShowsOwnText_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("transportError");
        QTest::addRow("wrong password") << QStringLiteral("nope") << false;
        // A password of spaces is not empty: it is sent, hashed as typed.
        QTest::addRow("password of spaces") << QStringLiteral("   ") << false;
        QTest::addRow("server error") << QStringLiteral("demo123") << true;
    }

    void failureShowsOwnText()
    {
        QFETCH(QString, password);
        QFETCH(bool, transportError);
        ServiceFixture f(m_logger);
        // Only the server-error row queues a reply, a 500 with a message. The other rows rely on
        // the server's own handling rejecting these passwords. All three rows expect the same
        // status text, so the message in the 500 body is never shown.
        if (transportError)
            f.server.queueReply(QLatin1String(kLogin), ScriptedReply::json(QJsonObject{{"message", "内部错误"}}, 500));
        Page page(f);
        // The user name has spaces around it. The body's UserName is "demo", which shows it was
        // trimmed, while the password is hashed exactly as typed.
        page.logIn(QStringLiteral("  demo "), password, true);
        // These hold right after the click, before any reply: loading page, button disabled,
        // status hidden.
        QVERIFY(page.onLoadingPage());
        QVERIFY(!page.button->isEnabled());
        QVERIFY(!page.statusShown());

        QVERIFY(waitForLoginOutcome(f, page));
        QVERIFY(page.onFormPage());
        QVERIFY(page.statusShown());
        QCOMPARE(page.status->text(), QStringLiteral("登录失败，请检查用户名和密码"));
        QCOMPARE(page.succeeded.count(), 0);
        const QJsonObject body = bodyOf(f.server.requestsTo(QLatin1String(kLogin)).first());
        QCOMPARE(body.value("UserName").toString(), QStringLiteral("demo"));
        QCOMPARE(body.value("Password").toString(), Crypto::md5Hex(password));
        // "记住我" was ticked, but only credentials the service accepted are remembered.
        QVERIFY(!f.settings.isRemember());
        QVERIFY(f.settings.userName().isEmpty());
        QVERIFY(f.settings.password().isEmpty());
        // Checks the file on disk as well as the in-memory settings.
        QVERIFY(storedSettings().value("password").toString().isEmpty());
    }

    void unreachableServerIsNamed_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addRow("connection refused") << true;
        QTest::addRow("no answer in time") << false;
    }

    void unreachableServerIsNamed()
    {
        QFETCH(bool, refused);
        ServiceFixture f(m_logger);
        // The timeouts are shortened so that the row whose server never answers ends quickly.
        f.client->setTimeoutsForTesting(300, 300, 300, 2000);
        if (refused)
            f.settings.setServerAddress(closedPortUrl());
        else
            f.server.queueReply(QLatin1String(kLogin), ScriptedReply::silent());
        // The address is read after any change, so the expected message holds the address the
        // client actually used.
        const QString address = f.settings.serverAddress();
        Page page(f);
        page.logIn(QStringLiteral("demo"), QStringLiteral("demo123"), true);
        QVERIFY(page.onLoadingPage());
        // Only the button is awaited, because in the refused row no request ever reaches the
        // recorded server.
        QVERIFY(TestSupport::waitUntil([&]() { return page.button->isEnabled(); }));
        QVERIFY(page.onFormPage());
        QVERIFY(page.statusShown());
        // Both rows expect the same text, so a refusal and a timeout look the same on screen.
        QCOMPARE(page.status->text(), QStringLiteral("无法连接服务器（%1），请检查网络或服务器地址").arg(address));
        QCOMPARE(page.succeeded.count(), 0);
        QVERIFY(!f.settings.isRemember());
        QVERIFY(f.settings.password().isEmpty());
    }

    void success_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::addColumn<QString>("serverName");
        QTest::addRow("remembered") << true << QString();
        QTest::addRow("not remembered") << false << QString();
        QTest::addRow("server's name for the user") << false << QStringLiteral("演示用户");
    }

    void success()
    {
        QFETCH(bool, remember);
        QFETCH(QString, serverName);
        ServiceFixture f(m_logger);
        // Credentials left from an earlier log-in must not survive one without "记住我".
        f.settings.setUserName(QStringLiteral("old"));
        f.settings.setPassword(QStringLiteral("old-password"));
        f.settings.setAuthCode(QStringLiteral("code-42"));
        // Only the row with a server-side name queues a reply. The others rely on the server
        // accepting demo/demo123 without one.
        if (!serverName.isEmpty()) {
            f.server.queueReply(QLatin1String(kLogin),
                                ScriptedReply::json(QJsonObject{
                                    {"state", 0}, {"data", QJsonObject{{"token", "t"}, {"userName", serverName}}}}));
        }
        Page page(f);
        page.logIn(QStringLiteral(" demo"), QStringLiteral("demo123"), remember);
        QVERIFY(page.succeeded.wait());
        // For example, the third row expects "演示用户" and the first two expect the trimmed "demo".
        const QString expectedName = serverName.isEmpty() ? QStringLiteral("demo") : serverName;
        QCOMPARE(page.succeeded.count(), 1);
        QCOMPARE(page.succeeded.first().first().toString(), expectedName);
        QVERIFY(page.onLoadingPage()); // the main window leaves the page
        QVERIFY(page.button->isEnabled());
        QVERIFY(f.logged(QStringLiteral("登录成功: %1").arg(expectedName)));

        const QJsonObject stored = storedSettings();
        // With "remember me" on, the file holds "demo" and "demo123". With it off, both are empty
        // and the "old" values are gone. authCode stays "code-42" in every row.
        QCOMPARE(stored.value("isRemember").toBool(), remember);
        QCOMPARE(stored.value("userName").toString(), remember ? QStringLiteral("demo") : QString());
        QCOMPARE(stored.value("password").toString(), remember ? QStringLiteral("demo123") : QString());
        QCOMPARE(stored.value("authCode").toString(), QStringLiteral("code-42"));
        // The request's Station field carries settings.authName().
        QCOMPARE(bodyOf(f.server.requestsTo(QLatin1String(kLogin)).first()).value("Station").toString(),
                 f.settings.authName());
    }

    // filled is true only when remember is on and a user name is stored. autoLogin additionally
    // needs a stored password. For example, row two fills the form but stays put, and row four
    // fills nothing despite remember being on.
    void rememberedCredentials_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("filled");
        QTest::addColumn<bool>("autoLogin");
        QTest::addRow("stored password logs in") << true << "demo"
                                                 << "demo123" << true << true;
        QTest::addRow("no stored password") << true << "demo"
                                            << "" << true << false;
        QTest::addRow("remember off") << false << "demo"
                                      << "demo123" << false << false;
        QTest::addRow("no user name") << true << ""
                                      << "demo123" << false << false;
    }

    void rememberedCredentials()
    {
        QFETCH(bool, remember);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, filled);
        QFETCH(bool, autoLogin);
        ServiceFixture f(m_logger);
        f.settings.setRemember(remember);
        f.settings.setUserName(user);
        f.settings.setPassword(password);
        ClientProbe probe(f.client.get(), &f.server);
        // Constructed after the settings are written, because the constructor reads them.
        Page page(f);
        QCOMPARE(page.user->text(), filled ? user : QString());
        QCOMPARE(page.password->text(), filled ? password : QString());
        QCOMPARE(page.remember->isChecked(), filled);
        // An automatic log-in starts inside the constructor, so the loading page is already
        // showing here.
        QCOMPARE(page.onLoadingPage(), autoLogin);
        if (autoLogin) {
            QVERIFY(page.succeeded.wait());
            QCOMPARE(page.succeeded.first().first().toString(), QStringLiteral("demo"));
            QVERIFY(f.settings.isRemember());
            // After an automatic log-in, "remember me" stays on and the stored password is kept.
            QCOMPARE(f.settings.password(), QStringLiteral("demo123"));
        } else {
            QCOMPARE(probe.roundTrip(), QStringList());
            QVERIFY(!page.statusShown()); // no validation text at start
        }
    }

    void returnMovesFocus()
    {
        ServiceFixture f(m_logger);
        Page page(f);
        page.widget.show();
        // The window must be active for focus and key events to reach the fields.
        QApplication::setActiveWindow(&page.widget);
        QVERIFY(QTest::qWaitForWindowActive(&page.widget));
        page.user->setFocus();
        page.user->setText(QStringLiteral("demo"));
        QTest::keyClick(page.user, Qt::Key_Return);
        QVERIFY(page.password->hasFocus());
        QVERIFY(f.server.requests().isEmpty());
        QVERIFY(!page.statusShown()); // Return in the user name field does not log in

        // Return in the password field does submit. The server accepts these credentials, as in
        // success.
        QTest::keyClicks(page.password, QStringLiteral("demo123"));
        QTest::keyClick(page.password, Qt::Key_Return);
        QVERIFY(page.succeeded.wait());
    }

    void resetFormClearsEverything()
    {
        ServiceFixture f(m_logger);
        f.settings.setRemember(true);
        f.settings.setUserName(QStringLiteral("demo"));
        f.settings.setPassword(QStringLiteral("wrong"));
        // The stored wrong password is used by the constructor's automatic log-in, and that log-in
        // fails.
        Page page(f); // logs in by itself and fails
        QVERIFY(waitForLoginOutcome(f, page));
        QVERIFY(page.statusShown());

        // Must return the page to the form with every field, the checkbox and the status text
        // cleared, and the button enabled again.
        page.widget.resetForm();
        QVERIFY(page.onFormPage());
        QVERIFY(!page.statusShown());
        QVERIFY(page.status->text().isEmpty());
        QVERIFY(page.user->text().isEmpty());
        QVERIFY(page.password->text().isEmpty());
        QVERIFY(!page.remember->isChecked());
        QVERIFY(page.button->isEnabled());
    }

    // A reply that arrives after a reset (log-out) or after the page is gone is dropped.
    void staleReplyIgnored_data()
    {
        QTest::addColumn<bool>("destroyPage");
        QTest::addRow("page reset") << false;
        QTest::addRow("page destroyed") << true;
    }

    void staleReplyIgnored()
    {
        QFETCH(bool, destroyPage);
        ServiceFixture f(m_logger);
        f.settings.setAuthCode(QStringLiteral("before"));
        // The 150 ms delay on the first write keeps the reply in flight while the page is reset or
        // destroyed.
        ScriptedReply late = ScriptedReply::json(QJsonObject{{"state", 0}, {"data", QJsonObject{{"token", "t"}}}});
        late.writes.first().delayMs = 150;
        f.server.queueReply(QLatin1String(kLogin), late);
        auto page = std::make_unique<Page>(f);
        // A spy separate from page.succeeded is needed, because that member goes away with the
        // page in the destroy row.
        QSignalSpy succeeded(&page->widget, &LoginWidget::loginSucceeded);
        page->logIn(QStringLiteral("demo"), QStringLiteral("demo123"));
        // Waits only until the request is recorded, not until it is answered.
        QVERIFY(TestSupport::waitUntil([&]() { return !f.server.requestsTo(QLatin1String(kLogin)).isEmpty(); }));
        if (destroyPage)
            page.reset();
        else
            page->widget.resetForm();
        // Changed after the reset. A handler still acting on the late reply could overwrite it, so
        // it must still read "after" at the end.
        f.settings.setAuthCode(QStringLiteral("after"));
        QVERIFY(TestSupport::waitUntil([&]() { return f.logged(QStringLiteral("登录成功: demo")); }));
        // The page's handler ran right after that line; a probe's answer shows nothing else is pending.
        QCOMPARE(ClientProbe(f.client.get(), &f.server).roundTrip(), QStringList());
        QCOMPARE(succeeded.count(), 0);
        QCOMPARE(f.settings.authCode(), QStringLiteral("after"));
        if (!destroyPage) {
            QVERIFY(page->onFormPage());
            QVERIFY(!page->statusShown());
        }
    }

    void linksOpenModalDialogs_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("title");
        QTest::addRow("register") << "m_registerButton"
                                  << "RegisterDialog"
                                  << "注册";
        QTest::addRow("appeal") << "m_appealButton"
                                << "AppealDialog"
                                << "账号申诉";
    }

    void linksOpenModalDialogs()
    {
        QFETCH(QString, button);
        QFETCH(QString, className);
        QFETCH(QString, title);
        ServiceFixture f(m_logger);
        Page page(f);
        page.widget.show();
        // Constructed before the click, so it is in place when the dialog is run.
        TestSupport::DialogDriver driver;
        page.widget.findChild<QPushButton *>(button)->click(); // returns once the driver closed it
        QCOMPARE(driver.seen().size(), 1);
        QCOMPARE(driver.seen().first().className, className);
        QCOMPARE(driver.seen().first().title, title);
        // Each dialog must be parented to the page and application-modal.
        QCOMPARE(driver.seen().first().parent.data(), &page.widget);
        QCOMPARE(driver.seen().first().modality, Qt::ApplicationModal);
        QVERIFY(page.onFormPage());
        // Opening and closing a dialog leaves the form untouched.
        QVERIFY(page.user->text().isEmpty());
    }

    // After "注册成功" the page holds the new account's name, ready for its password, and the
    // message of an earlier failed log-in is gone.
    void registrationFillsTheNewName()
    {
        ServiceFixture f(m_logger);
        Page page(f);
        page.widget.show();
        // A failed log-in first, so the test can check that its message is gone after registering.
        page.logIn(QStringLiteral("someone"), QStringLiteral("wrong"));
        QVERIFY(waitForLoginOutcome(f, page));
        QVERIFY(page.statusShown());

        TestSupport::MessageBoxDriver boxes;
        TestSupport::DialogDriver driver;
        // Queued before the click; it is run on the register dialog. The first message box comes
        // from sending the code and is awaited before the code is typed.
        driver.queueHandler([&boxes](QDialog *dialog) {
            const auto edit = [dialog](const char *name) { return dialog->findChild<QLineEdit *>(name); };
            const auto button = [dialog](const char *name) { return dialog->findChild<QPushButton *>(name); };
            dialog->findChild<QCheckBox *>(QStringLiteral("agreeCheck"))->setChecked(true);
            edit("phoneEdit")->setText(QStringLiteral("13800008000"));
            button("sendCodeBtn")->click();
            QVERIFY(boxes.waitForCount(1));
            edit("codeEdit")->setText(QStringLiteral("246810")); // the stand-in's code
            button("nextBtn")->click();
            // Spaces around the name; the page must receive the trimmed "新用户".
            edit("usernameEdit")->setText(QStringLiteral(" 新用户 "));
            edit("nicknameEdit")->setText(QStringLiteral("小舟"));
            edit("emailEdit")->setText(QStringLiteral("new@mail.cn"));
            edit("passwordEdit")->setText(QStringLiteral("secret12"));
            edit("confirmEdit")->setText(QStringLiteral("secret12"));
            button("submitBtn")->click();
            // Waits until submitting has closed the dialog, so control returns to the click on the
            // page.
            QVERIFY(TestSupport::waitUntil([dialog] { return !dialog->isVisible(); }));
        });
        page.widget.findChild<QPushButton *>(QStringLiteral("m_registerButton"))->click();
        QCOMPARE(driver.seen().size(), 1);
        QCOMPARE(boxes.seen().last().text, QStringLiteral("注册成功！"));
        QCOMPARE(page.user->text(), QStringLiteral("新用户"));
        QVERIFY(page.password->text().isEmpty());
        QVERIFY(!page.statusShown());
        // Focus moves to the password field, ready for the new account's password.
        QCOMPARE(page.widget.focusWidget(), page.password);

        // A registration given up leaves the form as it was.
        page.password->setText(QStringLiteral("typed"));
        // No handler is queued for this second dialog.
        page.widget.findChild<QPushButton *>(QStringLiteral("m_registerButton"))->click(); // rejected
        QCOMPARE(driver.seen().size(), 2);
        QCOMPARE(page.user->text(), QStringLiteral("新用户"));
        QCOMPARE(page.password->text(), QStringLiteral("typed"));
    }
};

QM_TEST_MAIN(TestLoginWidget)
#include "tst_loginwidget.moc"
