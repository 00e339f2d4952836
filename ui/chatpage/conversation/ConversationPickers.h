#pragma once

#include "platform/Result.h"

#include <QObject>
#include <QPointer>
#include <QString>

struct ConversationContext;
struct ServiceCatalogue;
class ApiClient;
class ChatManager;
class Logger;
class MChatUnit;

// The status row of the conversation tab: the topic's service and model, the topic its records
// come from and the topic its role goes to, each a link that opens its picker.
class ConversationPickers : public QObject
{
    Q_OBJECT
public:
    explicit ConversationPickers(ConversationContext &context);

    void onSelectServiceModelClicked();
    // The links in the topic's values and the mode's accent.
    void updateLinks();

signals:
    // The topic's model or linked topics were changed here.
    void topicEdited();

private:
    void onRecordSourceClicked();
    void onRoleTargetClicked();
    void updateSelectLink();
    void updateRecordSourceLink();
    void updateRoleTargetLink();
    QString topicTitleForGuid(const QString &guid) const;

    // The service catalogue and the topic pickers.
    void fetchServiceModels();
    void onServiceModelsFetched(const Platform::Result<ServiceCatalogue> &result);
    void applyServiceModelChoice(const ServiceCatalogue &catalogue);
    void showRecordSourcePicker();
    void showRoleTargetPicker();

    ConversationContext &m_context;
    Logger *m_logger;
    ApiClient *m_api;
    ChatManager *m_chatManager;
    // The topic on show, as the tab holds it.
    const QPointer<MChatUnit> &m_chatUnit;
};
