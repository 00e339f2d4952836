#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class ApiClient;
class AppSettings;
class Logger;
struct LoginInfo;

namespace Ui {
class LoginWidget;
}

// Page 0 of the main window: the log-in card with its links to registration and appeal. It logs in
// by itself at construction when a remembered user name and password exist.
class LoginWidget : public QWidget
{
    Q_OBJECT
public:
    LoginWidget(Logger *logger, AppSettings *settings, ApiClient *client, QWidget *parent = nullptr);
    ~LoginWidget() override;

    void resetForm();

signals:
    void loginSucceeded(const QString &userName);

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void onLoginClicked();
    void onRegisterClicked();
    void onAppealClicked();

private:
    void applyRoles();
    void fillRememberedCredentials();
    // What a log-in attempt was started with.
    struct Attempt
    {
        quint64 number = 0;
        QString userName;
        QString password;
        bool remember = false;
        QString serverAddress;
    };

    void onLoginFinished(const Attempt &attempt, bool success, const LoginInfo &info);
    void showStatus(const QString &text);

    std::unique_ptr<Ui::LoginWidget> m_ui;
    Logger *m_logger = nullptr;
    AppSettings *m_settings = nullptr;
    ApiClient *m_client = nullptr;
    // Bumped by every log-in attempt and by resetForm; a reply carrying an older number is stale.
    quint64 m_attempt = 0;
};
