/*
 * Registers an account in two steps on a stacked widget. Page 0 takes the agreement, a phone
 * number and a code the server sends; page 1 takes the account fields, prefilled from the phone.
 * Server calls go through ApiClient with callbacks made by whileOpen, which drop any reply once
 * the dialog closed (done bumps m_session) or was destroyed. After a code arrives, the send button
 * stays disabled for sixty ticks of a one-second timer. On a successful registration the user name
 * is kept for the caller and the dialog accepts.
 */
#include "ui/login/RegisterDialog.h"

#include "services/ApiClient.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Seconds before another code can be requested; each tick of m_countdownTimer takes one off.
constexpr int kCountdownSeconds = 60;

const QRegularExpression &phonePattern()
{
    // Eleven digits, the first 1 and the second 3 to 9, with nothing before or after; the static
    // pattern is compiled once.
    static const QRegularExpression pattern(QStringLiteral("^1[3-9]\\d{9}$"));
    return pattern;
}

const QRegularExpression &mailPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return pattern;
}

QLineEdit *lineEdit(const char *name, const QString &placeholder = QString(),
                    QLineEdit::EchoMode echo = QLineEdit::Normal)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(QLatin1String(name));
    edit->setPlaceholderText(placeholder);
    edit->setEchoMode(echo);
    return edit;
}

QPushButton *button(const char *name, const QString &text)
{
    auto *result = new QPushButton(text);
    result->setObjectName(QLatin1String(name));
    // Auto-default is off, so Enter in a field presses none of the dialog's buttons.
    result->setAutoDefault(false);
    return result;
}

} // namespace

RegisterDialog::RegisterDialog(ApiClient *client, QWidget *parent)
    : QDialog(parent)
    , m_client(client)
{
    setWindowTitle(QStringLiteral("注册"));
    setMinimumWidth(430);

    m_stack = new QStackedWidget;
    m_stack->setObjectName(QStringLiteral("registerStack"));
    // This order fixes the page indexes, 0 for the phone and 1 for the account, which
    // updateButtons and onPrevStep rely on.
    m_stack->addWidget(buildPhonePage());
    m_stack->addWidget(buildAccountPage());

    m_prevButton = button("prevBtn", QStringLiteral("上一步"));
    m_nextButton = button("nextBtn", QStringLiteral("下一步"));
    m_submitButton = button("submitBtn", QStringLiteral("提交"));
    m_cancelButton = button("cancelBtn", QStringLiteral("取消"));
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(m_prevButton);
    buttonRow->addWidget(m_nextButton);
    buttonRow->addWidget(m_submitButton);
    buttonRow->addWidget(m_cancelButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_stack, 1);
    layout->addLayout(buttonRow);

    m_countdownTimer = new QTimer(this);
    // 1000 ms is one countdown second; setCountdownIntervalForTesting shortens it.
    m_countdownTimer->setInterval(1000);

    // m_sendCodeButton exists only once buildPhonePage has run, so this connection must come after
    // the pages are built.
    connect(m_sendCodeButton, &QPushButton::clicked, this, &RegisterDialog::onSendCode);
    connect(m_prevButton, &QPushButton::clicked, this, &RegisterDialog::onPrevStep);
    connect(m_nextButton, &QPushButton::clicked, this, &RegisterDialog::onNextStep);
    connect(m_submitButton, &QPushButton::clicked, this, &RegisterDialog::onSubmit);
    connect(m_cancelButton, &QPushButton::clicked, this, &RegisterDialog::reject);
    connect(m_countdownTimer, &QTimer::timeout, this, &RegisterDialog::onCountdownTick);

    m_stack->setCurrentIndex(0);
    updateButtons();
}

QWidget *RegisterDialog::buildPhonePage()
{
    auto *page = new QWidget;
    auto *agreementButton = button("viewAgreementBtn", QStringLiteral("查看《用户协议》"));
    agreementButton->setFlat(true);
    connect(agreementButton, &QPushButton::clicked, this, &RegisterDialog::onViewAgreement);
    m_agreeCheck = new QCheckBox(QStringLiteral("我已阅读并同意《用户协议》"));
    m_agreeCheck->setObjectName(QStringLiteral("agreeCheck"));
    auto *agreementRow = new QHBoxLayout;
    agreementRow->addWidget(agreementButton);
    agreementRow->addWidget(m_agreeCheck);
    agreementRow->addStretch();

    m_phoneEdit = lineEdit("phoneEdit", QStringLiteral("请输入手机号"));
    m_codeEdit = lineEdit("codeEdit", QStringLiteral("请输入验证码"));
    m_sendCodeButton = button("sendCodeBtn", QStringLiteral("获取验证码"));
    auto *codeRow = new QHBoxLayout;
    codeRow->addWidget(m_codeEdit, 1);
    codeRow->addWidget(m_sendCodeButton);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("手机号:"), m_phoneEdit);
    form->addRow(QStringLiteral("验证码:"), codeRow);

    auto *layout = new QVBoxLayout(page);
    layout->addLayout(agreementRow);
    layout->addLayout(form);
    layout->addStretch();
    return page;
}

QWidget *RegisterDialog::buildAccountPage()
{
    auto *page = new QWidget;
    m_usernameEdit = lineEdit("usernameEdit");
    m_nicknameEdit = lineEdit("nicknameEdit");
    m_emailEdit = lineEdit("emailEdit", QStringLiteral("请输入邮箱"));
    m_passwordEdit = lineEdit("passwordEdit", QString(), QLineEdit::Password);
    m_confirmEdit = lineEdit("confirmEdit", QString(), QLineEdit::Password);
    m_referralEdit = lineEdit("referralEdit", QStringLiteral("请输入推荐码（可选）"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("账户名称:"), m_usernameEdit);
    form->addRow(QStringLiteral("昵称:"), m_nicknameEdit);
    form->addRow(QStringLiteral("邮箱:"), m_emailEdit);
    form->addRow(QStringLiteral("密码:"), m_passwordEdit);
    form->addRow(QStringLiteral("确认密码:"), m_confirmEdit);
    form->addRow(QStringLiteral("推荐码:"), m_referralEdit);

    auto *layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addStretch();
    return page;
}

void RegisterDialog::setCountdownIntervalForTesting(int ms)
{
    m_countdownTimer->setInterval(ms);
}

void RegisterDialog::done(int result)
{
    // Replies to requests of this showing are dropped from now on; put back what they would have.
    ++m_session;
    // A code request still waiting would otherwise leave the button disabled with its sending text
    // the next time the dialog is shown, because its reply is now dropped.
    if (m_codePending) {
        m_codePending = false;
        resetSendCodeButton();
    }
    // Likewise, a registration reply that is now dropped would otherwise leave Submit disabled.
    m_submitButton->setEnabled(true);
    QDialog::done(result);
}

void RegisterDialog::updateButtons()
{
    // Previous is usable only on the account page, and Next and Submit take turns in the same
    // place.
    const bool accountPage = m_stack->currentIndex() == 1;
    m_prevButton->setEnabled(accountPage);
    m_nextButton->setVisible(!accountPage);
    m_submitButton->setVisible(accountPage);
}

template<typename Result>
std::function<void(const Result &)> RegisterDialog::whileOpen(void (RegisterDialog::*handler)(const Result &))
{
    // The callback keeps the current session and a guarded pointer, and calls the handler only if
    // the dialog still exists and is still in that session when the reply arrives.
    QPointer<RegisterDialog> self(this);
    const quint64 session = m_session;
    return [self, session, handler](const Result &result) {
        if (self && self->m_session == session)
            (self.data()->*handler)(result);
    };
}

void RegisterDialog::warn(const QString &text)
{
    QMessageBox::warning(this, QStringLiteral("请检查"), text);
}

void RegisterDialog::onSendCode()
{
    const QString phone = m_phoneEdit->text().trimmed();
    if (!phonePattern().match(phone).hasMatch()) {
        warn(QStringLiteral("请输入有效的手机号"));
        return;
    }
    m_sendCodeButton->setEnabled(false);
    m_sendCodeButton->setText(QStringLiteral("发送中..."));
    // The flag lets done() restore the button if the dialog closes before the reply comes.
    m_codePending = true;
    if (m_client)
        m_client->requestRegistrationCode(phone, whileOpen(&RegisterDialog::onCodeReply));
}

void RegisterDialog::onCodeReply(const Platform::Result<QString> &code)
{
    m_codePending = false;
    if (code) {
        // The returned value is what the typed code must equal in stepOneProblem.
        m_expectedCode = code.value();
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("验证码已发送，请注意查收！"));
        m_countdown = kCountdownSeconds;
        // Each successful request restarts the count at 60; the button stays disabled until
        // onCountdownTick restores it.
        m_countdownTimer->start();
        return;
    }
    resetSendCodeButton();
    const QString &message = code.failure().message;
    QMessageBox::warning(this, QStringLiteral("发送验证码失败"),
                         message.isEmpty() ? QStringLiteral("发送验证码失败，请稍后重试！") : message);
}

void RegisterDialog::onCountdownTick()
{
    // From 60, the first tick shows 59s; the 60th tick reaches 0, stops the timer and restores the
    // button.
    --m_countdown;
    if (m_countdown > 0) {
        m_sendCodeButton->setText(QStringLiteral("重发(%1s)").arg(m_countdown));
        return;
    }
    m_countdown = 0;
    m_countdownTimer->stop();
    resetSendCodeButton();
}

void RegisterDialog::resetSendCodeButton()
{
    m_sendCodeButton->setEnabled(true);
    m_sendCodeButton->setText(QStringLiteral("获取验证码"));
}

QString RegisterDialog::stepOneProblem() const
{
    const QString phone = m_phoneEdit->text().trimmed();
    const QString code = m_codeEdit->text().trimmed();
    // The checks run in this order and only the first failure is reported: agreement, both fields
    // filled, phone format, then the code.
    if (!m_agreeCheck->isChecked())
        return QStringLiteral("请先同意用户协议！");
    if (phone.isEmpty() || code.isEmpty())
        return QStringLiteral("请填写完整信息！");
    if (!phonePattern().match(phone).hasMatch())
        return QStringLiteral("请输入有效的手机号");
    // With no code requested the expected code is empty, and every typed code fails.
    if (code != m_expectedCode)
        return QStringLiteral("验证码错误");
    return QString();
}

QString RegisterDialog::stepTwoProblem() const
{
    const QString mail = m_emailEdit->text().trimmed();
    // Same pattern for page two: name, nickname, mail present and well formed, both passwords
    // given and equal; the passwords are compared untrimmed.
    if (m_usernameEdit->text().trimmed().isEmpty())
        return QStringLiteral("请输入账户名称");
    if (m_nicknameEdit->text().trimmed().isEmpty())
        return QStringLiteral("请输入昵称");
    if (mail.isEmpty())
        return QStringLiteral("请输入邮箱");
    if (!mailPattern().match(mail).hasMatch())
        return QStringLiteral("请输入正确的邮箱格式");
    if (m_passwordEdit->text().isEmpty())
        return QStringLiteral("请输入密码");
    if (m_confirmEdit->text().isEmpty())
        return QStringLiteral("请再次输入密码");
    if (m_passwordEdit->text() != m_confirmEdit->text())
        return QStringLiteral("两次输入的密码不一致");
    return QString();
}

void RegisterDialog::onNextStep()
{
    const QString problem = stepOneProblem();
    if (!problem.isEmpty()) {
        warn(problem);
        return;
    }
    const QString phone = m_phoneEdit->text().trimmed();
    // Every Next overwrites the name with the phone number and the nickname with its last four
    // characters, replacing any edits made on page 1 before going back.
    m_usernameEdit->setText(phone);
    m_nicknameEdit->setText(phone.right(4));
    m_stack->setCurrentIndex(1);
    updateButtons();
}

void RegisterDialog::onPrevStep()
{
    // Only page 1 has a page before it.
    if (m_stack->currentIndex() == 0)
        return;
    m_stack->setCurrentIndex(m_stack->currentIndex() - 1);
    updateButtons();
}

void RegisterDialog::onSubmit()
{
    const QString problem = stepTwoProblem();
    if (!problem.isEmpty()) {
        warn(problem);
        return;
    }
    RegistrationForm form;
    form.userName = m_usernameEdit->text().trimmed();
    form.nickName = m_nicknameEdit->text().trimmed();
    form.password = m_passwordEdit->text();
    form.mail = m_emailEdit->text().trimmed();
    // Page 1 is reached only through Next, which checks page 0 again, so the phone sent is one
    // that passed those checks.
    form.phone = m_phoneEdit->text().trimmed();
    form.referralKey = m_referralEdit->text().trimmed();
    // Submit stays disabled until the reply, so each press sends one form; onRegisterReply or done
    // enables it again.
    m_submitButton->setEnabled(false);
    if (m_client)
        m_client->registerAccount(form, whileOpen(&RegisterDialog::onRegisterReply));
}

void RegisterDialog::onRegisterReply(const Platform::Result<void> &result)
{
    m_submitButton->setEnabled(true);
    if (result) {
        // The name is read from the field when the reply comes and returned by
        // registeredUserName(), which the log-in page puts into its name field.
        m_registeredUserName = m_usernameEdit->text().trimmed();
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("注册成功！"));
        accept();
        return;
    }
    const QString &message = result.failure().message;
    QMessageBox::critical(this, QStringLiteral("注册失败"), message.isEmpty() ? QStringLiteral("注册失败") : message);
}

void RegisterDialog::onViewAgreement()
{
    // Each press fetches the agreement again; without a client nothing happens.
    if (m_client)
        m_client->fetchAgreement(whileOpen(&RegisterDialog::onAgreementReply));
}

void RegisterDialog::onAgreementReply(const Platform::Result<QString> &shown)
{
    if (!shown) {
        QMessageBox::warning(this, QStringLiteral("提示"), QStringLiteral("用户协议加载失败，请稍后重试"));
        return;
    }
    const QString &text = shown.value();

    QDialog agreement(this);
    agreement.setWindowTitle(QStringLiteral("用户协议"));
    agreement.resize(560, 480);
    auto *browser = new QTextBrowser;
    browser->setObjectName(QStringLiteral("agreementBrowser"));
    // Text whose first non-blank character is '<' is shown as HTML; anything else is shown as
    // plain text.
    if (text.trimmed().startsWith(QLatin1Char('<')))
        browser->setHtml(text);
    else
        browser->setPlainText(text);
    auto *closeButton = button("agreementCloseBtn", QStringLiteral("关闭"));
    connect(closeButton, &QPushButton::clicked, &agreement, &QDialog::accept);
    auto *layout = new QVBoxLayout(&agreement);
    layout->addWidget(browser);
    layout->addWidget(closeButton, 0, Qt::AlignRight);
    // The agreement dialog is modal over this one and is destroyed on return, together with the
    // browser and button that its layout made its children.
    agreement.exec();
}
