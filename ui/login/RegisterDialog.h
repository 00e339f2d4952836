#pragma once

#include "platform/Result.h"

#include <QDialog>
#include <QString>

#include <functional>

class ApiClient;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;

// Registration in two steps: a phone number confirmed by a code that the server sends, then the
// account details, sent as one request. Every outcome is reported in a message box.
class RegisterDialog : public QDialog
{
    Q_OBJECT
public:
    explicit RegisterDialog(ApiClient *client, QWidget *parent = nullptr);

    // Test seam: the countdown's tick (1000 ms in the program).
    void setCountdownIntervalForTesting(int ms);

    void done(int result) override;

    // The user name of the account made; empty until the service accepted a registration.
    QString registeredUserName() const { return m_registeredUserName; }

private slots:
    void onSendCode();
    void onNextStep();
    void onPrevStep();
    void onSubmit();
    void onViewAgreement();

private:
    QWidget *buildPhonePage();
    QWidget *buildAccountPage();
    void updateButtons();
    void onCountdownTick();
    void resetSendCodeButton();
    QString stepOneProblem() const;
    QString stepTwoProblem() const;
    void warn(const QString &text);
    // A reply handler that runs only while this dialog exists and has not been closed since.
    template<typename Result>
    std::function<void(const Result &)> whileOpen(void (RegisterDialog::*handler)(const Result &));
    void onCodeReply(const Platform::Result<QString> &code);
    void onRegisterReply(const Platform::Result<void> &result);
    void onAgreementReply(const Platform::Result<QString> &shown);

    ApiClient *m_client = nullptr;
    QStackedWidget *m_stack = nullptr;
    QCheckBox *m_agreeCheck = nullptr;
    QLineEdit *m_phoneEdit = nullptr;
    QLineEdit *m_codeEdit = nullptr;
    QPushButton *m_sendCodeButton = nullptr;
    QTimer *m_countdownTimer = nullptr;
    int m_countdown = 0;
    QString m_expectedCode;
    QLineEdit *m_usernameEdit = nullptr;
    QString m_registeredUserName;
    QLineEdit *m_nicknameEdit = nullptr;
    QLineEdit *m_emailEdit = nullptr;
    QLineEdit *m_passwordEdit = nullptr;
    QLineEdit *m_confirmEdit = nullptr;
    QLineEdit *m_referralEdit = nullptr;
    QPushButton *m_prevButton = nullptr;
    QPushButton *m_nextButton = nullptr;
    QPushButton *m_submitButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    // A code request is on its way; closing the dialog puts the send-code button back.
    bool m_codePending = false;
    // Bumped when the dialog closes; replies to requests of an earlier showing are dropped.
    quint64 m_session = 0;
};
