#pragma once

#include "chat/MChatUnit.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class ApiClient;
class AppSettings;
class ChatManager;
class ConversationWidget;
class Logger;
class QTimer;
class RecordWidget;
class SettingsWidget;

namespace Ui {
class ChatPageWidget;
}

// Page 2 of the main window: the workspace of one topic, with the conversation, record and
// settings tabs under its title. The topic is guarded, so one destroyed by a reload or a deletion
// is never used.
class ChatPageWidget : public QWidget
{
    Q_OBJECT
public:
    // Topic settings are saved this long after the last change.
    static constexpr int kSaveDelayMs = 400;

    ChatPageWidget(Logger *logger, AppSettings *settings, ApiClient *api, ChatManager *chatManager,
                   QWidget *parent = nullptr);
    ~ChatPageWidget() override;

    // With no topic the tabs let go of theirs too; the title stays as it was.
    void setChatUnit(MChatUnit *unit);
    MChatUnit *chatUnit() const { return m_chatUnit.data(); }

    ConversationWidget *conversationWidget() const { return m_conversationWidget; }
    RecordWidget *recordWidget() const { return m_recordWidget; }
    SettingsWidget *settingsWidget() const { return m_settingsWidget; }

    // Shows the record in the conversation tab, as one chosen in the record tab.
    void showRecord(MessageRecord *record);

signals:
    void messageSent();

private:
    void onTabChanged(int index);

    std::unique_ptr<Ui::ChatPageWidget> m_ui;
    Logger *m_logger;
    AppSettings *m_settings;
    ApiClient *m_api;
    ChatManager *m_chatManager;
    QPointer<MChatUnit> m_chatUnit;
    ConversationWidget *m_conversationWidget = nullptr;
    RecordWidget *m_recordWidget = nullptr;
    SettingsWidget *m_settingsWidget = nullptr;
    QTimer *m_saveTimer = nullptr;
};
