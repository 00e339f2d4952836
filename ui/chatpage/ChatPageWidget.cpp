/*
 * Builds the topic page from the generated form, tags the page, tab widget and title with "role"
 * properties, and places one conversation, record and settings widget in the three tabs. Edits
 * reported by any of the three restart a single-shot timer, so a burst of changes leads to one
 * saveData call kSaveDelayMs after the last one. setChatUnit hands the topic to all three tabs,
 * onTabChanged hands it again to the tab being shown, and showRecord carries a record activated in
 * the record tab over to the conversation tab.
 */
#include "ui/chatpage/ChatPageWidget.h"

#include "ui_ChatPageWidget.h"

#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "ui/chatpage/conversation/ConversationWidget.h"
#include "ui/chatpage/records/RecordWidget.h"
#include "ui/chatpage/settings/SettingsWidget.h"

#include <QTimer>

ChatPageWidget::ChatPageWidget(Logger *logger, AppSettings *settings, ApiClient *api, ChatManager *chatManager,
                               QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::ChatPageWidget>())
    , m_logger(logger)
    , m_settings(settings)
    , m_api(api)
    , m_chatManager(chatManager)
{
    m_ui->setupUi(this);
    m_ui->m_chatTitleLabel->setContentsMargins(12, 8, 12, 4);
    setProperty("role", QStringLiteral("page"));
    m_ui->m_tabWidget->setProperty("role", QStringLiteral("bareTabs"));
    m_ui->m_chatTitleLabel->setProperty("role", QStringLiteral("pageTitle"));

    // Each tab widget is parented to its tab page and added to that page's layout, so it is
    // deleted together with the page.
    m_conversationWidget = new ConversationWidget(m_logger, m_settings, m_api, m_chatManager, m_ui->m_conversationTab);
    m_ui->conversationTabLayout->addWidget(m_conversationWidget);
    m_recordWidget = new RecordWidget(m_logger, m_chatManager, m_ui->m_recordTab);
    m_ui->recordTabLayout->addWidget(m_recordWidget);
    m_settingsWidget = new SettingsWidget(m_logger, m_settings, m_ui->m_settingsTab);
    m_ui->settingsTabLayout->addWidget(m_settingsWidget);

    m_saveTimer = new QTimer(this);
    m_saveTimer->setObjectName(QStringLiteral("saveTimer"));
    // start() restarts a running single-shot timer, so edits at 0, 100 and 200 ms lead to one save
    // at 600 ms.
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(kSaveDelayMs);

    connect(m_saveTimer, &QTimer::timeout, this, [this] {
        // A page built without a chat manager still runs the timer but saves nothing.
        if (m_chatManager)
            m_chatManager->saveData();
    });
    // qOverload picks start() without an argument, so the interval set above is used.
    connect(m_settingsWidget, &SettingsWidget::settingsChanged, m_saveTimer, qOverload<>(&QTimer::start));
    connect(m_conversationWidget, &ConversationWidget::topicEdited, m_saveTimer, qOverload<>(&QTimer::start));
    connect(m_recordWidget, &RecordWidget::participationEdited, m_saveTimer, qOverload<>(&QTimer::start));
    connect(m_ui->m_tabWidget, &QTabWidget::currentChanged, this, &ChatPageWidget::onTabChanged);
    // A signal connected to a signal: every messageSent of the conversation tab is emitted again
    // by the page.
    connect(m_conversationWidget, &ConversationWidget::messageSent, this, &ChatPageWidget::messageSent);
    connect(m_recordWidget, &RecordWidget::recordActivated, this, &ChatPageWidget::showRecord);
}

ChatPageWidget::~ChatPageWidget() = default;

void ChatPageWidget::setChatUnit(MChatUnit *unit)
{
    m_chatUnit = unit;
    m_conversationWidget->setChatUnit(unit);
    m_recordWidget->setChatUnit(unit);
    m_settingsWidget->setChatUnit(unit);
    if (!unit)
        return;
    m_ui->m_chatTitleLabel->setText(unit->chatTitle());
    m_ui->m_chatTitleLabel->show();
}

void ChatPageWidget::onTabChanged(int index)
{
    // The topic is held in a QPointer, so after it is destroyed a tab switch does nothing.
    if (!m_chatUnit)
        return;
    // The indexes follow the tab order of the form: 0 conversation, 1 record, 2 settings; any
    // other index is ignored.
    switch (index) {
    case 0:
        m_conversationWidget->setChatUnit(m_chatUnit);
        break;
    case 1:
        m_recordWidget->setChatUnit(m_chatUnit);
        break;
    case 2:
        m_settingsWidget->setChatUnit(m_chatUnit);
        break;
    default:
        break;
    }
}

// The tab switch comes first: it hands the topic to the conversation again, which would move it
// back to the topic's last record after the activated one was shown.
void ChatPageWidget::showRecord(MessageRecord *record)
{
    m_ui->m_tabWidget->setCurrentIndex(0);
    m_conversationWidget->showRecord(record);
}
