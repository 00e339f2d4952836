/*
 * Takes an account name and a reason, requires both to be non-empty after trimming, sends them
 * with ApiClient::submitAppeal and shows the reply. Each showing is a session. done() bumps
 * m_session, and the callback carries the session it started in. A reply that arrives after the
 * dialog closed, was shown again or was destroyed is therefore ignored.
 */
#include "ui/login/AppealDialog.h"

#include "services/ApiClient.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

AppealDialog::AppealDialog(ApiClient *client, QWidget *parent)
    : QDialog(parent)
    , m_client(client)
{
    setWindowTitle(QStringLiteral("账号申诉"));
    setMinimumWidth(430);

    m_userEdit = new QLineEdit;
    m_userEdit->setObjectName(QStringLiteral("appealUserEdit"));
    m_userEdit->setPlaceholderText(QStringLiteral("请输入账号"));
    m_reasonEdit = new QPlainTextEdit;
    m_reasonEdit->setObjectName(QStringLiteral("appealReasonEdit"));
    m_reasonEdit->setPlaceholderText(QStringLiteral("请输入申诉理由"));
    m_reasonEdit->setMinimumHeight(140);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("账号:"), m_userEdit);
    form->addRow(QStringLiteral("申诉理由:"), m_reasonEdit);

    auto *submitButton = new QPushButton(QStringLiteral("提交申诉"));
    submitButton->setObjectName(QStringLiteral("appealSubmitBtn"));
    // Neither button becomes the dialog's default, so Enter does not press submit or cancel.
    submitButton->setAutoDefault(false);
    auto *cancelButton = new QPushButton(QStringLiteral("取消"));
    cancelButton->setObjectName(QStringLiteral("appealCancelBtn"));
    cancelButton->setAutoDefault(false);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(submitButton);
    buttonRow->addWidget(cancelButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttonRow);

    connect(submitButton, &QPushButton::clicked, this, &AppealDialog::onSubmit);
    connect(cancelButton, &QPushButton::clicked, this, &AppealDialog::reject);
}

void AppealDialog::done(int result)
{
    // done is the common exit for accept, reject and closing; bumping the session here voids every
    // reply still pending.
    ++m_session;
    QDialog::done(result);
}

void AppealDialog::onSubmit()
{
    const QString user = m_userEdit->text().trimmed();
    const QString reason = m_reasonEdit->toPlainText().trimmed();
    if (user.isEmpty() || reason.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("请检查"), QStringLiteral("请填写账号和申诉理由"));
        return;
    }
    // Without a client the input still passes the check, but nothing is sent and the dialog stays
    // open.
    if (!m_client)
        return;
    // The QPointer becomes null if the dialog is destroyed, and the callback then does nothing.
    QPointer<AppealDialog> self(this);
    const quint64 session = m_session;
    m_client->submitAppeal(user, reason, [self, session](const Platform::Result<QString> &result) {
        if (self && self->m_session == session)
            self->onAppealReply(result);
    });
}

void AppealDialog::onAppealReply(const Platform::Result<QString> &result)
{
    // A success shows the server's message, or a default one when it is empty, and closes the
    // dialog; a failure keeps it open with the input intact so it can be sent again.
    if (result) {
        const QString &message = result.value();
        QMessageBox::information(this, QStringLiteral("提示"),
                                 message.isEmpty() ? QStringLiteral("申诉已提交，请等待处理") : message);
        accept();
        return;
    }
    const QString &message = result.failure().message;
    QMessageBox::warning(this, QStringLiteral("申诉提交失败"),
                         message.isEmpty() ? QStringLiteral("申诉提交失败，请稍后重试") : message);
}
