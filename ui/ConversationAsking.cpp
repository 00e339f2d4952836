// The sending side of the conversation tab: from the ask button to the stored record.

#include "app/logging/LogStream.h"
#include "app/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/ContextBuilder.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "chat/TextFormat.h"
#include "services/ApiClient.h"
#include "services/AppSettings.h"
#include "ui/ConversationWidget.h"
#include "webview/AnswerViewContract.h"
#include "webview/AskViewContract.h"

#include <QJsonArray>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextTable>
#include <QTimer>
#include <QUrl>
#include <QUuid>

namespace {

const QString kThinkingPlaceholder = QStringLiteral("**思考中……**");

QString percentEncoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The editor's line breaks arrive as separator characters inside a block; the service reads "\n".
QString withLineFeeds(QString text)
{
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void appendBlockParts(const QTextBlock &block, QList<ContentPart> *parts)
{
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const QTextCharFormat format = fragment.charFormat();
        if (format.isImageFormat()) {
            // One fragment may hold several images in a row with the same format.
            for (int i = 0; i < fragment.length(); ++i)
                parts->append({ContentPartType::Image, format.toImageFormat().name()});
            continue;
        }
        const QString text = withLineFeeds(fragment.text()).trimmed();
        if (!text.isEmpty())
            parts->append({ContentPartType::Text, text});
    }
}

void appendTableParts(QTextTable *table, QList<ContentPart> *parts)
{
    for (int row = 0; row < table->rows(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columns(); ++column)
            cells << withLineFeeds(table->cellAt(row, column).firstCursorPosition().block().text()).trimmed();
        const QString line = cells.join(QLatin1Char('\t'));
        if (!line.trimmed().isEmpty())
            parts->append({ContentPartType::Text, line});
    }
}

} // namespace

QList<ContentPart> ConversationWidget::partsFromDocument(const QString &html)
{
    QList<ContentPart> parts;
    if (html.trimmed().isEmpty())
        return parts;
    QTextDocument document;
    document.setHtml(html);
    QTextFrame *root = document.rootFrame();
    for (auto it = root->begin(); !it.atEnd(); ++it) {
        if (QTextFrame *child = it.currentFrame()) {
            if (auto *table = qobject_cast<QTextTable *>(child))
                appendTableParts(table, &parts);
            continue;
        }
        appendBlockParts(it.currentBlock(), &parts);
    }
    return parts;
}

void ConversationWidget::mergeAdjacentTextParts(ChatMessageItem &message)
{
    QList<ContentPart> merged;
    for (const ContentPart &part : message.parts) {
        if (part.type == ContentPartType::Text && !merged.isEmpty() && merged.last().type == ContentPartType::Text)
            merged.last().content += QLatin1Char('\n') + part.content;
        else
            merged.append(part);
    }
    message.parts = merged;
}

QJsonObject ConversationWidget::buildPromptJson(const ChatMessageItem &message)
{
    QJsonArray parts;
    for (const ContentPart &part : message.parts)
        parts.append(
            QJsonObject{{QStringLiteral("PartType"), part.type}, {QStringLiteral("PartContent"), part.content}});
    return QJsonObject{{QStringLiteral("Role"), message.role}, {QStringLiteral("Parts"), parts}};
}

void ConversationWidget::onAskButtonClicked()
{
    LogStream(m_logger, Logger::Info, QStringLiteral("SEND: onAskButtonClicked 开始, m_chatUnit=%1"))
        .arg(m_chatUnit ? QStringLiteral("ok") : QStringLiteral("null"));
    if (!m_chatUnit)
        return;
    // The editor's shortcut reaches here while the button is disabled: one question at a time.
    if (m_waiting) {
        showStatus(QStringLiteral("等待回答中，暂不能再次提问"));
        return;
    }
    if (m_askView)
        m_askView->requestContent();
}

void ConversationWidget::sendStreamMessage(const QString &html)
{
    LogStream(m_logger, Logger::Info, QStringLiteral("SEND: sendStreamMessage 开始"));
    MChatUnit *unit = m_chatUnit;
    if (!unit)
        return;
    if (m_waiting) {
        showStatus(QStringLiteral("等待回答中，暂不能再次提问"));
        return;
    }
    const auto refuse = [this](const QString &reason) {
        QMessageBox::warning(this, QStringLiteral("请检查"), reason, QMessageBox::Ok);
    };
    if (unit->selectedService().isEmpty())
        return refuse(QStringLiteral("提问前请先选择服务！"));
    if (unit->selectedModel().isEmpty())
        return refuse(QStringLiteral("提问前请先选择模型！"));

    const QList<ContentPart> question = partsFromDocument(html);
    if (question.isEmpty()) {
        LogStream(m_logger, Logger::Info, QStringLiteral("SEND: 内容为空，跳过"));
        return refuse(QStringLiteral("提问前请先输入提问内容！"));
    }
    const bool hasImage = std::any_of(question.cbegin(), question.cend(),
                                      [](const ContentPart &part) { return part.type == ContentPartType::Image; });
    if (hasImage && !unit->isViewer())
        return refuse(QStringLiteral("当前所选择的模型并没有图像识别功能，请移除提问中的图片后再试一次"));

    QList<ChatMessageItem> messages;
    if (!unit->isPainter()) {
        messages.append({QStringLiteral("system"), {{ContentPartType::Text, unit->role()}}});
        buildContextMessages(unit, &messages);
    }
    messages.append({QStringLiteral("user"), question});

    m_revoked = false;
    m_contentReceived = false;
    m_userToggledReason = false;
    m_pendingHtml = html;
    QJsonArray prompts;
    for (ChatMessageItem &message : messages) {
        mergeAdjacentTextParts(message);
        prompts.append(buildPromptJson(message));
    }
    m_pendingRequest = QJsonObject{{QStringLiteral("Prompts"), prompts}};

    enterWaiting(unit);

    m_reasonEditor->clear();
    if (m_answerView) {
        m_answerView->clearContent();
        m_answerView->setAnswer(kThinkingPlaceholder, isDark(), false, QString());
    }
    unit->setPromptConsume(0);
    unit->setCompletionConsume(0);
    if (!m_wide)
        m_showAnswerCheck->setChecked(true);

    setRequestHeaders(unit);
    m_askButton->setEnabled(false);
    m_askButton->setText(QStringLiteral("发送中..."));
    m_rawAnswerEditor->clear();

    const bool painter = unit->isPainter();
    LogStream(m_logger, Logger::Info, QStringLiteral("SEND: 即将调用 API (painter=%1)")).arg(painter ? 1 : 0);
    if (!m_api)
        return;
    const int serial = ++m_requestSerial;
    const QPointer<ConversationWidget> self(this);
    const auto current = [self, serial] { return self && self->m_requestSerial == serial; };
    if (painter) {
        m_api->paint(m_pendingRequest, [self, current](const ChatResult &result) {
            if (current())
                self->handleChatOutcome(result, false);
        });
        return;
    }
    m_api->streamChat(
        m_pendingRequest,
        [self, current](const QString &content, const QString &reasoning) {
            if (current())
                self->onStreamDelta(content, reasoning);
        },
        [self, current](const ChatResult &result) {
            if (current())
                self->handleChatOutcome(result, true);
        },
        [self, current](const QString &reason) {
            if (current())
                self->onStreamRevoked(reason);
        });
}

void ConversationWidget::setRequestHeaders(const MChatUnit *unit)
{
    if (!m_api)
        return;
    m_api->clearExtraHeaders();
    m_api->setExtraHeader(QStringLiteral("Y-ServiceName"), percentEncoded(unit->selectedService()));
    m_api->setExtraHeader(QStringLiteral("Y-Model"), percentEncoded(unit->selectedModel()));
    m_api->setExtraHeader(QStringLiteral("Y-ForceThink"), QString::number(unit->thinkCache()));
    m_api->setExtraHeader(QStringLiteral("Y-ForceLimit"), QString::number(unit->limitCache()));
    m_api->setExtraHeader(QStringLiteral("Y-AskForImage"),
                          unit->isPainter() ? QStringLiteral("true") : QStringLiteral("false"));
    QString effort = unit->thinkEffortCache();
    if (effort.isEmpty() && m_settings)
        effort = m_settings->defaultEffort();
    if (!effort.isEmpty())
        m_api->setExtraHeader(QStringLiteral("Y-ForceEffort"), effort);
}

void ConversationWidget::enterWaiting(MChatUnit *unit)
{
    m_waiting = true;
    m_pendingUnit = unit;
    m_pendingGuid = unit->chatGuid();
    m_pendingService = unit->selectedService();
    m_pendingModel = unit->selectedModel();
    m_serviceModelLabel->setEnabled(false);
    m_selectServiceBtn->setEnabled(false);
    updateNavButtons();
    updateConsumptionLabel();
}

void ConversationWidget::leaveWaiting()
{
    m_waiting = false;
    m_serviceModelLabel->setEnabled(true);
    m_selectServiceBtn->setEnabled(true);
    updateNavButtons();
    m_askButton->setEnabled(true);
    m_askButton->setText(QStringLiteral("提问"));
}

// The topic that asked, looked up again by its GUID: a topic deleted meanwhile is not found, and
// one that a reload replaced is found in its new form.
MChatUnit *ConversationWidget::askingTopic() const
{
    if (m_pendingGuid.isEmpty())
        return nullptr;
    if (m_chatManager)
        return m_chatManager->findChatUnit(m_pendingGuid);
    return m_pendingUnit.data();
}

void ConversationWidget::onStreamDelta(const QString &content, const QString &reasoning)
{
    if (m_revoked)
        return;
    const bool firstContent = !content.isEmpty() && !m_contentReceived;
    if (!content.isEmpty())
        m_contentReceived = true;
    // Pieces of an answer for a topic that is no longer on show only reach the stored record.
    if (!m_chatUnit || m_chatUnit != askingTopic())
        return;
    if (!reasoning.isEmpty()) {
        QTextCursor cursor(m_reasonEditor->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(reasoning);
        if (!m_showReasonCheck->isChecked())
            setReasonPaneShown(true);
    }
    if (content.isEmpty())
        return;
    if (m_answerView) {
        // The viewer appends to whatever it holds: the first piece takes the placeholder's place.
        if (firstContent)
            m_answerView->setAnswer(content, isDark(), false, QString());
        else
            m_answerView->appendMarkdown(content);
    }
    if (m_chatUnit->rawAnswerCache()) {
        QTextCursor cursor(m_rawAnswerEditor->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(content);
    }
    if (!m_userToggledReason && m_showReasonCheck->isChecked())
        setReasonPaneShown(false);
}

void ConversationWidget::onStreamRevoked(const QString &reason)
{
    m_revoked = true;
    m_contentReceived = false;
    if (!m_chatUnit || m_chatUnit != askingTopic())
        return;
    m_reasonEditor->clear();
    setReasonPaneShown(false);
    showAnswerNotice(reason);
    m_rawAnswerEditor->clear();
}

void ConversationWidget::handleChatOutcome(const ChatResult &result, bool streamed)
{
    if (m_revoked) {
        m_askButton->setEnabled(true);
        m_askButton->setText(QStringLiteral("提问"));
        m_waiting = false;
        m_serviceModelLabel->setEnabled(true);
        m_selectServiceBtn->setEnabled(true);
        updateNavButtons();
        return;
    }

    const MChatUnit *asking = askingTopic();
    if (!result.success && streamed && result.errorCode.isEmpty() && !m_contentReceived && asking &&
        !asking->isPainter() && m_api) {
        LogStream(m_logger, Logger::Info, QStringLiteral("SEND: 流式传输失败，改走非流式兜底"));
        const int serial = m_requestSerial;
        const QPointer<ConversationWidget> self(this);
        m_api->chat(m_pendingRequest, [self, serial](const ChatResult &fallback) {
            if (self && self->m_requestSerial == serial)
                self->handleChatOutcome(fallback, false);
        });
        return;
    }

    leaveWaiting();

    if (result.success && result.message.isEmpty() && result.think.isEmpty()) {
        showAnswerNotice(QStringLiteral("模型未返回内容，请重试或切换模型。"));
        showRequestFailedDialog(QStringLiteral("模型未返回内容"), canRetry());
        return;
    }
    if (result.success) {
        onChatSucceeded(result);
        return;
    }
    if (!m_contentReceived) {
        showAnswerNotice(result.errorCode == QLatin1String("Timeout")
                             ? QStringLiteral("模型响应超时，请重试或切换模型。")
                             : QStringLiteral("请求失败，请重试或切换模型。"));
    }
    static const QStringList retryKinds{QString(), QStringLiteral("RateLimited"), QStringLiteral("Timeout"),
                                        QStringLiteral("ServerError")};
    showRequestFailedDialog(result.message, retryKinds.contains(result.errorCode) && canRetry());
}

bool ConversationWidget::canRetry() const
{
    return m_chatUnit && !m_chatUnit->isPainter();
}

void ConversationWidget::onChatSucceeded(const ChatResult &result)
{
    MChatUnit *target = askingTopic();
    if (!target) {
        // Never filed under whatever topic is on show instead.
        LogStream(m_logger, Logger::Warning, QStringLiteral("SEND: 提问的话题已删除，回答未保存"));
        return;
    }
    const bool shown = target == m_chatUnit;
    const QString model = m_pendingModel.isEmpty() ? target->selectedModel() : m_pendingModel;
    const QString service = m_pendingService.isEmpty() ? target->selectedService() : m_pendingService;
    const QString footer = composeAnswerFooter(service, model);

    QMap<QString, QString> usage{
        {QStringLiteral("Prompt"), QString::number(result.usage.promptTokens)},
        {QStringLiteral("Completion"), QString::number(result.usage.completionTokens)},
        {QStringLiteral("Total"), QString::number(result.usage.totalTokens)},
    };
    if (!result.usage.points.isEmpty()) {
        usage.insert(QStringLiteral("Points"), result.usage.points);
        usage.insert(QStringLiteral("PointsPrompt"), result.usage.pointsPrompt);
        usage.insert(QStringLiteral("PointsCompletion"), result.usage.pointsCompletion);
    }

    auto *record = new MessageRecord(QUuid::createUuid().toString(QUuid::WithoutBraces), m_pendingHtml, result.message,
                                     result.think, usage, partsFromHtml(m_pendingHtml), target);
    record->setModelInfo(footer);
    record->IsModelAnswer = true;
    record->setIsSelected(m_participateCheck->isChecked());
    record->setDownloadImageUrl(result.imageUrl);
    record->setIsImage(!result.imageUrl.isEmpty());

    target->addRecord(record);
    target->DraftAsk.clear();
    target->DraftParticipate = false;
    if (shown)
        m_atNewQuestion = false;
    target->setCurrentMessage(target->recordCount() - 1);
    target->setAskCache(m_pendingHtml);
    target->setAnswerCache(result.message);

    if (shown) {
        if (m_answerView)
            m_answerView->setAnswer(result.message, isDark(), true, footer);
        showRawText(recordPlainText(record));
        m_reasonEditor->setPlainText(record->Reason);
        updateNavButtons();
    }
    // Saved on the next turn of the event loop, so that the answer's page update goes out first and
    // the write of the chat data does not add to the same pause of the window.
    QTimer::singleShot(0, this, [this, guid = target->chatGuid(), points = result.usage.points] {
        announceStoredAnswer(guid, points);
    });
}

void ConversationWidget::announceStoredAnswer(const QString &topicGuid, const QString &points)
{
    MChatUnit *target = m_chatManager ? m_chatManager->findChatUnit(topicGuid) : nullptr;
    if (!target)
        return;
    m_chatManager->updateChatUnit(target);
    LogStream(m_logger, Logger::Info, QStringLiteral("消息已发送并保存, 积分=%1")).arg(points);
    showStatus(target == m_chatUnit ? QStringLiteral("回答已生成！")
                                    : QStringLiteral("「%1」的新回答已生成").arg(target->chatTitle()));
    emit messageSent();
}

void ConversationWidget::showAnswerNotice(const QString &text)
{
    // Only over the asking topic's own answer, never over another topic's record on show.
    if (m_answerView && m_chatUnit && m_chatUnit == askingTopic())
        m_answerView->setAnswer(text, isDark(), false, QString());
}

void ConversationWidget::showRequestFailedDialog(const QString &message, bool offerRetry)
{
    // On the heap and guarded: the tab may be destroyed while the box runs.
    const QPointer<QMessageBox> box = new QMessageBox(this);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("提问失败"));
    box->setText(message.isEmpty() ? QStringLiteral("请求失败") : message);
    QPushButton *retry = offerRetry ? box->addButton(QStringLiteral("重试"), QMessageBox::AcceptRole) : nullptr;
    QPushButton *switchModel = box->addButton(QStringLiteral("切换模型"), QMessageBox::ActionRole);
    box->addButton(QStringLiteral("关闭"), QMessageBox::RejectRole);
    clearViewFocus();
    box->exec();
    if (!box)
        return;
    const QAbstractButton *clicked = box->clickedButton();
    const bool retryClicked = retry && clicked == retry;
    const bool switchClicked = clicked == switchModel;
    delete box.data();

    if (retryClicked) {
        if (m_pendingHtml.isEmpty())
            return;
        const QString html = m_pendingHtml;
        if (m_askView)
            m_askView->setContent(html);
        sendStreamMessage(html);
    } else if (switchClicked) {
        onSelectServiceModelClicked();
    }
}
