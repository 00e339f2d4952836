// The conversation tab's service choice, topic pickers and consumption dialog: the refusals, the
// focus handling and the link refreshes of the tab around the shared dialogs.

#include "framework/logging/LogStream.h"
#include "framework/logging/Logger.h"
#include "chat/MChatUnit.h"
#include "services/ApiClient.h"
#include "ui/chatpage/conversation/ConsumptionDialog.h"
#include "ui/chatpage/conversation/ConversationWidget.h"
#include "ui/chatpage/conversation/ServiceChoice.h"
#include "ui/chatpage/conversation/TopicPicker.h"

#include <QPointer>
#include <QTimer>

void ConversationWidget::onSelectServiceModelClicked()
{
    if (!m_chatUnit)
        return;
    if (isWaiting()) {
        showStatus(QStringLiteral("等待回答中，暂不能切换模型"));
        return;
    }
    fetchServiceModels();
}

void ConversationWidget::fetchServiceModels()
{
    LogStream(m_logger, Logger::Info, QStringLiteral("正在获取服务模型列表..."));
    if (!m_api)
        return;
    const QPointer<ConversationWidget> self(this);
    m_api->fetchServiceCatalogue([self](const ServiceCatalogueResult &result) {
        if (self)
            self->onServiceModelsFetched(result);
    });
}

void ConversationWidget::onServiceModelsFetched(const ServiceCatalogueResult &result)
{
    const std::optional<ServiceCatalogue> catalogue = catalogueFromResult(result, m_logger);
    if (catalogue)
        applyServiceModelChoice(*catalogue);
}

void ConversationWidget::applyServiceModelChoice(const ServiceCatalogue &catalogue)
{
    // The topic may have gone, or an answer begun, while the catalogue was on its way.
    if (!m_chatUnit || isWaiting())
        return;
    clearViewFocus();
    if (runServiceModelChoice(catalogue, m_chatUnit, m_logger, this)) {
        updateSelectLink();
        emit topicEdited();
    }
}

void ConversationWidget::onRecordSourceClicked()
{
    if (!m_chatUnit || !m_chatManager)
        return;
    clearViewFocus();
    QTimer::singleShot(0, this, &ConversationWidget::showRecordSourcePicker);
}

void ConversationWidget::onRoleTargetClicked()
{
    if (!m_chatUnit || !m_chatManager)
        return;
    clearViewFocus();
    QTimer::singleShot(0, this, &ConversationWidget::showRoleTargetPicker);
}

void ConversationWidget::showRecordSourcePicker()
{
    if (runTopicPicker(TopicPickerKind::RecordSource, m_chatManager, m_chatUnit, this)) {
        updateRecordSourceLink();
        emit topicEdited();
    }
}

void ConversationWidget::showRoleTargetPicker()
{
    if (runTopicPicker(TopicPickerKind::RoleTarget, m_chatManager, m_chatUnit, this)) {
        updateRoleTargetLink();
        emit topicEdited();
    }
}

void ConversationWidget::showConsumptionDialog()
{
    if (!m_chatUnit)
        return;
    MessageRecord *current = m_atNewQuestion ? nullptr : m_chatUnit->currentMessage();
    // On the heap: the tab may be destroyed while the dialog runs.
    const QPointer<ConsumptionDialog> dialog = new ConsumptionDialog(current, m_api, this);
    dialog->exec();
    delete dialog.data();
}
