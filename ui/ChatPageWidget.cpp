/*
 * Builds the topic page from the shared services it is handed and keeps the topic it is given.
 */
#include "ui/ChatPageWidget.h"

#include "chat/MChatUnit.h"

ChatPageWidget::ChatPageWidget(Logger *logger, AppSettings *settings, ApiClient *api, ChatManager *chatManager,
                               QWidget *parent)
    : QWidget(parent)
    , m_logger(logger)
    , m_settings(settings)
    , m_api(api)
    , m_chatManager(chatManager)
{
    setObjectName(QStringLiteral("ChatPageWidget"));
    setProperty("role", QStringLiteral("page"));
}

void ChatPageWidget::setChatUnit(MChatUnit *unit)
{
    // Held in a QPointer, so chatUnit() returns null once the unit is destroyed.
    m_chatUnit = unit;
}
