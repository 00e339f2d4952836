// The conversation tab's service choice and topic pickers: the refusals, the focus handling and
// the link refreshes of the tab around the shared dialogs.

#include "ui/chatpage/conversation/ConversationPickers.h"

#include "ui_ConversationWidget.h"

#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "framework/HtmlEscape.h"
#include "framework/logging/LogStream.h"
#include "framework/logging/Logger.h"
#include "services/ApiClient.h"
#include "toolkitui/DesignTokens.h"
#include "ui/chatpage/conversation/ConversationContext.h"
#include "ui/chatpage/conversation/ServiceChoice.h"
#include "ui/chatpage/conversation/TopicPicker.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

// Links take the accent of the mode, which reads on the page's background in both.
QString linkHtml(const QString &target, const QString &escapedText, bool dark)
{
    // The caller has already escaped the text. The targets passed in are fixed words, and the
    // slots connected to linkActivated ignore them.
    return QStringLiteral("<a href='%1' style='text-decoration:none;color:%2;'>%3</a>")
        .arg(target, ToolkitUI::DesignTokens::value(QStringLiteral("accent"), dark), escapedText);
}

} // namespace

// m_chatUnit refers to the context's guarded pointer, so it follows setChatUnit and reads null
// once the topic is destroyed. The logger, API client and chat manager are copied from the context
// once, here.
ConversationPickers::ConversationPickers(ConversationContext &context)
    : m_context(context)
    , m_logger(context.logger)
    , m_api(context.api)
    , m_chatManager(context.chatManager)
    , m_chatUnit(context.chatUnit)
{
    Ui::ConversationWidget *ui = m_context.ui;
    // The button and the service label's link both lead to the same handler.
    connect(ui->m_selectServiceBtn, &QPushButton::clicked, this, &ConversationPickers::onSelectServiceModelClicked);
    // The row keeps its height when the button gives way to the service link, so the panes do not jump.
    ui->m_statusBar->setMinimumHeight(ui->m_statusBar->sizeHint().height());
    connect(ui->m_serviceModelLabel, &QLabel::linkActivated, this, &ConversationPickers::onSelectServiceModelClicked);
    connect(ui->m_recordSourceLabel, &QLabel::linkActivated, this, &ConversationPickers::onRecordSourceClicked);
    connect(ui->m_roleTargetLabel, &QLabel::linkActivated, this, &ConversationPickers::onRoleTargetClicked);
}

void ConversationPickers::onSelectServiceModelClicked()
{
    if (!m_chatUnit)
        return;
    if (m_context.isWaiting()) {
        m_context.showStatus(QStringLiteral("等待回答中，暂不能切换模型"));
        return;
    }
    fetchServiceModels();
}

// The request is logged even when there is no API client. The guarded self makes a late callback a
// no-op if this object has been destroyed.
void ConversationPickers::fetchServiceModels()
{
    LogStream(m_logger, Logger::Info, QStringLiteral("正在获取服务模型列表..."));
    if (!m_api)
        return;
    const QPointer<ConversationPickers> self(this);
    m_api->fetchServiceCatalogue([self](const Platform::Result<ServiceCatalogue> &result) {
        if (self)
            self->onServiceModelsFetched(result);
    });
}

void ConversationPickers::onServiceModelsFetched(const Platform::Result<ServiceCatalogue> &result)
{
    // Nothing happens when the result yields no catalogue.
    const std::optional<ServiceCatalogue> catalogue = catalogueFromResult(result, m_logger);
    if (catalogue)
        applyServiceModelChoice(*catalogue);
}

void ConversationPickers::applyServiceModelChoice(const ServiceCatalogue &catalogue)
{
    // The topic may have gone, or an answer begun, while the catalogue was on its way.
    if (!m_chatUnit || m_context.isWaiting())
        return;
    m_context.clearViewFocus();
    // The link is redrawn and the edit reported only when the choice reports a change.
    if (runServiceModelChoice(catalogue, m_chatUnit, m_logger, m_context.tab)) {
        updateSelectLink();
        emit topicEdited();
    }
}

void ConversationPickers::onRecordSourceClicked()
{
    if (!m_chatUnit || !m_chatManager)
        return;
    m_context.clearViewFocus();
    // Deferred to the event loop, so the picker opens after the label has finished handling the
    // click and the view focus has been cleared.
    QTimer::singleShot(0, this, &ConversationPickers::showRecordSourcePicker);
}

void ConversationPickers::onRoleTargetClicked()
{
    if (!m_chatUnit || !m_chatManager)
        return;
    m_context.clearViewFocus();
    QTimer::singleShot(0, this, &ConversationPickers::showRoleTargetPicker);
}

void ConversationPickers::showRecordSourcePicker()
{
    // Only a picker that reports a change refreshes the link and reports the edit.
    if (runTopicPicker(TopicPickerKind::RecordSource, m_chatManager, m_chatUnit, m_context.tab)) {
        updateRecordSourceLink();
        emit topicEdited();
    }
}

void ConversationPickers::showRoleTargetPicker()
{
    if (runTopicPicker(TopicPickerKind::RoleTarget, m_chatManager, m_chatUnit, m_context.tab)) {
        updateRoleTargetLink();
        emit topicEdited();
    }
}

void ConversationPickers::updateLinks()
{
    updateSelectLink();
    updateRecordSourceLink();
    updateRoleTargetLink();
}

void ConversationPickers::updateSelectLink()
{
    if (!m_chatUnit)
        return;
    const QString service = m_chatUnit->selectedService();
    // With no service chosen, the button shows and the label is hidden. Otherwise the label shows
    // "service - model", using the model's display name when it has one. For example, service A
    // with no display name and model m1 gives "A - m1".
    m_context.ui->m_selectServiceBtn->setVisible(service.isEmpty());
    m_context.ui->m_serviceModelLabel->setVisible(!service.isEmpty());
    if (service.isEmpty())
        return;
    const QString model = m_chatUnit->selectedModelShowName().isEmpty() ? m_chatUnit->selectedModel()
                                                                        : m_chatUnit->selectedModelShowName();
    m_context.ui->m_serviceModelLabel->setText(linkHtml(
        QStringLiteral("select"), escapeHtml(service) + QStringLiteral(" - ") + escapeHtml(model), m_context.isDark()));
}

// An empty GUID gives an empty title. A GUID no topic matches, or no chat manager, gives the
// deleted-topic placeholder.
QString ConversationPickers::topicTitleForGuid(const QString &guid) const
{
    if (guid.isEmpty())
        return QString();
    const MChatUnit *found = m_chatManager ? m_chatManager->findChatUnit(guid) : nullptr;
    return found ? found->chatTitle() : QStringLiteral("已删除话题");
}

void ConversationPickers::updateRecordSourceLink()
{
    if (!m_chatUnit)
        return;
    const QString name = topicTitleForGuid(m_chatUnit->invokingGuid());
    // The topic builds the whole phrase around the title, and the phrase is escaped as a whole
    // before it becomes a link.
    m_context.ui->m_recordSourceLabel->setText(
        linkHtml(QStringLiteral("record"), escapeHtml(m_chatUnit->contextSourceText(name)), m_context.isDark()));
}

void ConversationPickers::updateRoleTargetLink()
{
    if (!m_chatUnit)
        return;
    const QString name = topicTitleForGuid(m_chatUnit->roleHandlingGuid());
    m_context.ui->m_roleTargetLabel->setText(
        linkHtml(QStringLiteral("role"), escapeHtml(m_chatUnit->roleOutputText(name)), m_context.isDark()));
}
