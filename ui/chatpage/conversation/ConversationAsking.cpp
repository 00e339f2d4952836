// The sending side of the conversation tab: what the person does to ask, stop and ask again, and
// how the tab shows what the question's session reports.

#include "framework/logging/LogStream.h"
#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "chat/asking/QuestionSession.h"
#include "ui/chatpage/conversation/ConversationWidget.h"
#include "webview/AnswerViewContract.h"
#include "webview/AskViewContract.h"

#include "ui_ConversationWidget.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTextCursor>

#include <algorithm>
#include <array>

namespace {

const QString kThinkingPlaceholder = QStringLiteral("**思考中……**");

void appendPlainText(QTextEdit *editor, const QString &text)
{
    QTextCursor cursor(editor->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
}

} // namespace

bool ConversationWidget::isWaiting() const
{
    return m_session->isWaiting();
}

QString ConversationWidget::askingGuid() const
{
    return m_session->askingGuid();
}

void ConversationWidget::onAskButtonClicked()
{
    LogStream(m_logger, Logger::Info, QStringLiteral("SEND: onAskButtonClicked 开始, m_chatUnit=%1"))
        .arg(m_chatUnit ? QStringLiteral("ok") : QStringLiteral("null"));
    if (!m_chatUnit)
        return;
    // The editor's shortcut reaches here while the button is disabled: one question at a time.
    if (isWaiting()) {
        showStatus(QStringLiteral("等待回答中，暂不能再次提问"));
        return;
    }
    if (m_askView)
        m_askView->requestContent();
}

void ConversationWidget::sendStreamMessage(const QString &html)
{
    LogStream(m_logger, Logger::Info, QStringLiteral("SEND: sendStreamMessage 开始"));
    if (!m_chatUnit)
        return;
    if (isWaiting()) {
        showStatus(QStringLiteral("等待回答中，暂不能再次提问"));
        return;
    }
    const QString refusal = m_session->ask(m_chatUnit, html, m_ui->m_participateCheck->isChecked(), m_atNewQuestion);
    if (!refusal.isEmpty())
        refuse(refusal);
}

void ConversationWidget::onAskAgainClicked()
{
    if (!m_chatUnit || isWaiting() || m_atNewQuestion)
        return;
    MessageRecord *record = m_chatUnit->currentMessage();
    if (!record)
        return;
    const QString refusal = m_session->askAgain(m_chatUnit, record, record->IsSelected);
    if (!refusal.isEmpty())
        refuse(refusal);
}

void ConversationWidget::onStopButtonClicked()
{
    m_session->stop();
}

void ConversationWidget::refuse(const QString &reason)
{
    QMessageBox::warning(this, QStringLiteral("请检查"), reason, QMessageBox::Ok);
}

bool ConversationWidget::showsAskingTopic() const
{
    return m_chatUnit && m_chatUnit == m_session->askingTopic();
}

void ConversationWidget::onWaitingChanged(bool waiting)
{
    m_ui->m_serviceModelLabel->setEnabled(!waiting);
    m_ui->m_selectServiceBtn->setEnabled(!waiting);
    m_ui->m_askButton->setEnabled(!waiting);
    m_ui->m_askButton->setText(waiting ? QStringLiteral("发送中...") : QStringLiteral("提问"));
    m_stopButton->setEnabled(waiting);
    if (!waiting) {
        updateNavButtons();
        return;
    }
    m_userToggledReason = false;
    updateNavButtons();
    if (!showsAskingTopic())
        return;
    m_ui->m_reasonEditor->clear();
    if (m_answerView) {
        m_answerView->clearContent();
        m_answerView->setAnswer(kThinkingPlaceholder, isDark(), false, QString());
    }
    if (!m_wide)
        m_ui->m_showAnswerCheck->setChecked(true);
    m_ui->m_rawAnswerEditor->clear();
}

// The answer so far, shown again when the asking topic comes back on screen while it streams.
void ConversationWidget::showAnswerInProgress()
{
    if (m_askView)
        m_askView->setContent(m_session->lastQuestionHtml());
    const QString answer = m_session->answerSoFar();
    if (m_answerView)
        m_answerView->setAnswer(answer.isEmpty() ? kThinkingPlaceholder : answer, isDark(), false, QString());
    m_ui->m_reasonEditor->setPlainText(m_session->reasoningSoFar());
    showRawText(answer);
    updateNavButtons();
}

void ConversationWidget::onStreamDelta(const QString &content, const QString &reasoning)
{
    // Pieces of an answer for a topic that is no longer on show only reach the stored record.
    if (!showsAskingTopic())
        return;
    if (!reasoning.isEmpty()) {
        appendPlainText(m_ui->m_reasonEditor, reasoning);
        if (!m_ui->m_showReasonCheck->isChecked())
            setReasonPaneShown(true);
    }
    if (content.isEmpty())
        return;
    if (m_answerView) {
        // The viewer appends to whatever it holds: the first piece takes the placeholder's place.
        if (m_session->answerSoFar().size() == content.size())
            m_answerView->setAnswer(content, isDark(), false, QString());
        else
            m_answerView->appendMarkdown(content);
    }
    if (m_chatUnit->rawAnswerCache())
        appendPlainText(m_ui->m_rawAnswerEditor, content);
    if (!m_userToggledReason && m_ui->m_showReasonCheck->isChecked())
        setReasonPaneShown(false);
}

void ConversationWidget::onStreamRevoked(const QString &reason)
{
    if (!showsAskingTopic())
        return;
    m_ui->m_reasonEditor->clear();
    setReasonPaneShown(false);
    showAnswerNotice(reason);
    m_ui->m_rawAnswerEditor->clear();
}

void ConversationWidget::onRecordStored(MChatUnit *topic, MessageRecord *record)
{
    if (topic != m_chatUnit)
        return;
    m_atNewQuestion = false;
    syncParticipateCheck();
    // The question editor keeps the question as it was sent.
    showRecordAnswer(record);
    updateNavButtons();
}

void ConversationWidget::announceStoredAnswer(const QString &topicGuid, AnswerEnding answerEnd)
{
    const MChatUnit *target = m_chatManager ? m_chatManager->findChatUnit(topicGuid) : nullptr;
    if (!target)
        return;
    const bool shown = target == m_chatUnit;
    if (answerEnd == AnswerEnding::Stopped)
        showStatus(QStringLiteral("已停止回答，收到的部分已保存"));
    else if (answerEnd == AnswerEnding::Interrupted)
        showStatus(QStringLiteral("回答中断，收到的部分已保存"));
    else
        showStatus(shown ? QStringLiteral("回答已生成！")
                         : QStringLiteral("「%1」的新回答已生成").arg(target->chatTitle()));
    emit messageSent();
}

void ConversationWidget::onQuestionFailed(const QuestionFailure &failure)
{
    if (!failure.notice.isEmpty())
        showAnswerNotice(failure.notice);
    constexpr std::array retryKinds{ChatErrorKind::None, ChatErrorKind::RateLimited, ChatErrorKind::Timeout,
                                    ChatErrorKind::ServerError};
    const bool retryable = std::find(retryKinds.begin(), retryKinds.end(), failure.errorKind) != retryKinds.end();
    showRequestFailedDialog(failure.message, retryable && canRetry());
}

void ConversationWidget::onStoppedEmpty()
{
    showAnswerNotice(QStringLiteral("已停止回答"));
    showStatus(QStringLiteral("已停止回答"));
}

bool ConversationWidget::canRetry() const
{
    return m_chatUnit && !m_chatUnit->isPainter();
}

void ConversationWidget::showAnswerNotice(const QString &text)
{
    // Only over the asking topic's own answer, never over another topic's record on show.
    if (m_answerView && showsAskingTopic())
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
        // The request that failed, not a new question built from what the editor holds now: a
        // failed 重新回答 is answered again in its own context.
        if (m_askView && m_atNewQuestion && showsAskingTopic())
            m_askView->setContent(m_session->lastQuestionHtml());
        const QString refusal = m_session->retry();
        if (!refusal.isEmpty())
            refuse(refusal);
    } else if (switchClicked) {
        onSelectServiceModelClicked();
    }
}
