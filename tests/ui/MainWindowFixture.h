#pragma once

#include "app/Application.h"
#include "tools/standin/StandInServer.h"

#include <QByteArray>
#include <QString>

#include <memory>

class MChatUnit;
class MainWindow;
class QListWidget;
class QStackedWidget;
class QTableWidget;

// The real start-up (services, main window) against an in-process stand-in of the chat service.
class MainWindowFixture
{
public:
    // Writes "config.json" with the stand-in's address and the given extra members, then starts.
    explicit MainWindowFixture(StandIn::StandInServer &server, const QByteArray &extraSettings = QByteArray());
    ~MainWindowFixture();

    MainWindow *window() const;
    int currentPage() const;
    QString title() const;
    QStringList drawerItems() const;
    void clickDrawerItem(const QString &text);
    // Types the credentials into the login page, clicks "登录" and waits for the overview.
    bool logIn(const QString &user, const QString &password);
    // Waits until the shell shows the given page.
    bool waitForPage(int page, int timeoutMs = 5000) const;
    // Creates a topic from the overview and chooses 岚舟通用 / 岚·专业 for it in the service dialog;
    // null when any step fails.
    MChatUnit *createTopicWithModel(const QString &title);

    static QString configPath();
    static QString chatDataPath();
    static QByteArray readFile(const QString &path);

private:
    std::unique_ptr<Application> m_application;
};

// Makes the row whose column 0 shows the text current (the service and model tables).
bool chooseRow(QTableWidget *table, const QString &text);
