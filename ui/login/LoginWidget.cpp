/*
 * Runs the log-in page. It checks the two fields, shows the loading page and calls
 * ApiClient::login. On the reply it either stores what the settings should keep and emits
 * loginSucceeded, or returns to the form with a message. Each attempt takes a number from
 * m_attempt, and resetForm also bumps that number, so only the reply to the latest attempt is
 * handled. The constructor fills in remembered credentials and, when a password is stored, starts
 * an attempt at once, before the page is ever shown.
 */
#include "ui/login/LoginWidget.h"

#include "ui_LoginWidget.h"

#include "framework/logging/LogStream.h"
#include "framework/logging/Logger.h"
#include "services/ApiClient.h"
#include "services/AppSettings.h"
#include "ui/login/AppealDialog.h"
#include "ui/login/RegisterDialog.h"

#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QPointer>
#include <QShowEvent>

LoginWidget::LoginWidget(Logger *logger, AppSettings *settings, ApiClient *client, QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::LoginWidget>())
    , m_logger(logger)
    , m_settings(settings)
    , m_client(client)
{
    m_ui->setupUi(this);
    applyRoles();

    auto *shadow = new QGraphicsDropShadowEffect(m_ui->m_loginCard);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 50));
    m_ui->m_loginCard->setGraphicsEffect(shadow);

    connect(m_ui->m_loginButton, &QPushButton::clicked, this, &LoginWidget::onLoginClicked);
    connect(m_ui->m_registerButton, &QPushButton::clicked, this, &LoginWidget::onRegisterClicked);
    connect(m_ui->m_appealButton, &QPushButton::clicked, this, &LoginWidget::onAppealClicked);
    // Enter in the password field logs in; Enter in the name field only moves focus on to the
    // password.
    connect(m_ui->m_passwordEdit, &QLineEdit::returnPressed, this, &LoginWidget::onLoginClicked);
    connect(m_ui->m_usernameEdit, &QLineEdit::returnPressed, this,
            [this]() { m_ui->m_passwordEdit->setFocus(Qt::OtherFocusReason); });

    // The form page comes first; fillRememberedCredentials may switch straight to the loading page
    // by starting an attempt.
    m_ui->m_stack->setCurrentWidget(m_ui->m_loginForm);
    fillRememberedCredentials();
}

LoginWidget::~LoginWidget() = default;

// The page opens on the field to fill: the password when the name is already there.
void LoginWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window, and
    // leave focus where it was.
    if (!event->spontaneous())
        (m_ui->m_usernameEdit->text().isEmpty() ? m_ui->m_usernameEdit : m_ui->m_passwordEdit)
            ->setFocus(Qt::OtherFocusReason);
}

void LoginWidget::applyRoles()
{
    // The page paints the role's background itself, as a plain widget does not.
    setAttribute(Qt::WA_StyledBackground, true);
    setProperty("role", QStringLiteral("page"));
    m_ui->m_loginCard->setProperty("role", QStringLiteral("card"));
    m_ui->m_welcomeTitle->setProperty("role", QStringLiteral("displayTitle"));
    m_ui->m_welcomeMsg1->setProperty("role", QStringLiteral("meta"));
    m_ui->m_statusLabel->setProperty("role", QStringLiteral("statusLabel"));
    m_ui->m_loginButton->setProperty("role", QStringLiteral("primaryLarge"));
}

void LoginWidget::fillRememberedCredentials()
{
    // Remembered credentials need both the remember flag and a name; a remembered name with an
    // empty password fills the form but does not log in.
    if (!m_settings || !m_settings->isRemember() || m_settings->userName().isEmpty())
        return;
    m_ui->m_usernameEdit->setText(m_settings->userName());
    m_ui->m_rememberCheck->setChecked(true);
    const QString password = m_settings->password();
    m_ui->m_passwordEdit->setText(password);
    if (!password.isEmpty())
        onLoginClicked();
}

void LoginWidget::onLoginClicked()
{
    const QString userName = m_ui->m_usernameEdit->text().trimmed();
    // The password is not trimmed: leading and trailing spaces count as part of it.
    const QString password = m_ui->m_passwordEdit->text();
    if (userName.isEmpty() || password.isEmpty()) {
        showStatus(QStringLiteral("请输入用户名和密码"));
        return;
    }

    // The loading page replaces the form until the reply; onLoginFinished or resetForm enables the
    // button again.
    m_ui->m_statusLabel->hide();
    m_ui->m_stack->setCurrentWidget(m_ui->m_loadingWidget);
    m_ui->m_loginButton->setEnabled(false);

    const bool remember = m_ui->m_rememberCheck->isChecked();
    // Forgetting is immediate; credentials are remembered only once the service accepted them.
    if (m_settings && !remember) {
        m_settings->setRemember(false);
        m_settings->setUserName(QString());
        m_settings->setPassword(QString());
        m_settings->save();
    }

    // The attempt copies the fields and the server address as they are now, so a reply is stored
    // and reported with these values even if the form or settings change meanwhile.
    const Attempt attempt{++m_attempt, userName, password, remember,
                          m_settings ? m_settings->serverAddress() : QString()};
    QPointer<LoginWidget> self(this);
    m_client->login(userName, password, [self, attempt](bool success, const LoginInfo &info) {
        // The page may be gone, or reset by a log-out since this attempt started.
        if (self && self->m_attempt == attempt.number)
            self->onLoginFinished(attempt, success, info);
    });
}

void LoginWidget::onLoginFinished(const Attempt &attempt, bool success, const LoginInfo &info)
{
    m_ui->m_loginButton->setEnabled(true);
    // On success the stack stays on the loading page; the page leaves what follows to the receiver
    // of loginSucceeded.
    if (success) {
        if (m_settings) {
            if (attempt.remember) {
                m_settings->setRemember(true);
                m_settings->setUserName(attempt.userName);
                m_settings->setPassword(attempt.password);
            }
            // The auth code is stored even when the credentials are not remembered.
            m_settings->setAuthCode(info.authCode);
            m_settings->save();
        }
        LogStream(m_logger, Logger::Info, QStringLiteral("登录成功: %1")).arg(info.userName);
        emit loginSucceeded(info.userName);
        return;
    }
    m_ui->m_stack->setCurrentWidget(m_ui->m_loginForm);
    // The message names the server address the attempt used, which may differ from the present
    // setting.
    if (info.serverUnreachable)
        showStatus(QStringLiteral("无法连接服务器（%1），请检查网络或服务器地址").arg(attempt.serverAddress));
    else
        showStatus(QStringLiteral("登录失败，请检查用户名和密码"));
}

void LoginWidget::onRegisterClicked()
{
    RegisterDialog dialog(m_client, this);
    // A cancelled dialog, or one that reports no name, leaves the form as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.registeredUserName().isEmpty())
        return;
    // The new account is ready to log in; what the form said before is gone.
    m_ui->m_usernameEdit->setText(dialog.registeredUserName());
    m_ui->m_passwordEdit->clear();
    m_ui->m_statusLabel->clear();
    m_ui->m_statusLabel->hide();
    m_ui->m_passwordEdit->setFocus(Qt::OtherFocusReason);
}

void LoginWidget::onAppealClicked()
{
    AppealDialog dialog(m_client, this);
    dialog.exec();
}

void LoginWidget::resetForm()
{
    // Bumping the counter discards the reply of any attempt in flight, so a log-out is not
    // followed by a late log-in.
    ++m_attempt;
    m_ui->m_stack->setCurrentWidget(m_ui->m_loginForm);
    m_ui->m_statusLabel->clear();
    m_ui->m_statusLabel->hide();
    m_ui->m_usernameEdit->clear();
    m_ui->m_passwordEdit->clear();
    // Only the check box is cleared; the stored settings are left as they are.
    m_ui->m_rememberCheck->setChecked(false);
    m_ui->m_loginButton->setEnabled(true);
}

void LoginWidget::showStatus(const QString &text)
{
    m_ui->m_statusLabel->setText(text);
    m_ui->m_statusLabel->show();
}
