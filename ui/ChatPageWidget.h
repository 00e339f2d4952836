#pragma once

#include "chat/MChatUnit.h"

#include <QPointer>
#include <QWidget>

class ApiClient;
class AppSettings;
class ChatManager;
class Logger;

// Page 2 of the main window: the workspace of one topic. For now it only holds the topic it was
// given; the topic is guarded, so a topic destroyed by a reload or a deletion is never used.
class ChatPageWidget : public QWidget
{
    Q_OBJECT
public:
    ChatPageWidget(Logger *logger, AppSettings *settings, ApiClient *api, ChatManager *chatManager,
                   QWidget *parent = nullptr);

    void setChatUnit(MChatUnit *unit);
    MChatUnit *chatUnit() const { return m_chatUnit.data(); }

private:
    Logger *m_logger;
    AppSettings *m_settings;
    ApiClient *m_api;
    ChatManager *m_chatManager;
    QPointer<MChatUnit> m_chatUnit;
};
