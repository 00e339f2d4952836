/*
 * Fills the answer side of the conversation tab from two sources: a stored record, through
 * showRecordAnswer, and the question session's stream, through beginAnswer and then
 * appendReasoning and appendContent for each piece, or through showAnswerSoFar to rebuild it at
 * once. A painting's picture is resolved through the PictureKeeper owned here. All shared state
 * lives in ConversationContext. The answer viewer may be absent, so every call to it is guarded,
 * while the plain-text reasoning and raw panes are always written. followTopic must be called for
 * each topic so that switching its raw pane on refills the pane through onRawAnswerSwitched.
 */
#include "ui/chatpage/conversation/ConversationAnswer.h"

#include "ui_ConversationWidget.h"

#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "chat/PictureStore.h"
#include "chat/asking/PictureKeeper.h"
#include "chat/asking/QuestionSession.h"
#include "framework/Disclaimer.h"
#include "ui/chatpage/conversation/ConversationContext.h"
#include "ui/chatpage/conversation/ConversationPanes.h"
#include "webview/AnswerViewContract.h"

#include <QTextCursor>

namespace {

// Stays in the viewer until the first content piece; appendContent spots that moment by comparing
// lengths, not by looking for this text.
const QString kThinkingPlaceholder = QStringLiteral("**思考中……**");

// Inserts at the document's end through a cursor, so the pane's existing text is kept and only the
// piece is added, unlike setPlainText.
void appendPlainText(QTextEdit *editor, const QString &text)
{
    QTextCursor cursor(editor->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
}

} // namespace

ConversationAnswer::ConversationAnswer(ConversationContext &context)
    : m_context(context)
    , m_pictures(new PictureKeeper(context.logger, context.api, context.chatManager, this))
{
    // A kept picture is shown only if its record is still the one on show; recordOnShow is null at
    // the new question and while an answer streams, so a late arrival then changes nothing.
    connect(m_pictures, &PictureKeeper::kept, this, [this](MChatUnit *, MessageRecord *record) {
        if (record == m_context.recordOnShow())
            showRecordPicture(record);
    });
    // A picture that could not be kept is only reported in the status bar.
    connect(m_pictures, &PictureKeeper::notKept, this, [this](const QString &text) { m_context.showStatus(text); });
}

void ConversationAnswer::followTopic(MChatUnit *unit)
{
    // The previous topic's connection is dropped first, so only the topic on show can refill the
    // raw pane.
    disconnect(m_rawAnswerConnection);
    m_rawAnswerConnection =
        connect(unit, &MChatUnit::rawAnswerCacheChanged, this, &ConversationAnswer::onRawAnswerSwitched);
}

void ConversationAnswer::showRecordAnswer(const MessageRecord *record)
{
    if (m_context.answerView) {
        m_context.answerView->setAnswer(record->Answer, m_context.isDark(), record->IsModelAnswer, record->ModelInfo);
        showRecordPicture(record);
    }
    showRawText(recordPlainText(record));
    m_context.ui->m_reasonEditor->setPlainText(record->Reason);
}

void ConversationAnswer::showRecordPicture(const MessageRecord *record)
{
    if (!m_context.answerView || !record->IsImage)
        return;
    // keptFile is empty when no copy is kept yet; only a non-empty local data URL takes precedence
    // over the service's address.
    const QString kept = m_pictures->keptFile(record);
    const QString local =
        kept.isEmpty() ? QString() : PictureStore(m_context.chatManager->pictureFolder()).dataUrl(kept);
    if (!local.isEmpty()) {
        m_context.answerView->setPicture(local);
        return;
    }
    // The service's own picture loads directly meanwhile.
    if (!record->DownloadImageUrl.isEmpty())
        m_context.answerView->setPicture(record->DownloadImageUrl);
    // Asked even after the address was shown, so a kept copy can replace it later through the kept
    // signal connected in the constructor.
    m_pictures->keep(m_context.chatUnit, record);
}

QString ConversationAnswer::recordPlainText(const MessageRecord *record)
{
    if (!record)
        return QString();
    QString text = record->Answer;
    // For example, a model's answer "Hi" becomes "Hi", a blank line, then the statement
    // textOrDisclaimer gives for its ModelInfo.
    if (record->IsModelAnswer)
        text += QStringLiteral("\n\n") + textOrDisclaimer(record->ModelInfo);
    return text;
}

void ConversationAnswer::clear()
{
    // Reset to an empty, non-model answer so no model statement lingers from the last record.
    if (m_context.answerView)
        m_context.answerView->setAnswer(QString(), m_context.isDark(), false, QString());
    m_context.ui->m_reasonEditor->clear();
    m_context.ui->m_rawAnswerEditor->clear();
}

void ConversationAnswer::beginAnswer()
{
    // Every pane starts empty for a new answer; the pieces that follow are appended to them.
    m_context.ui->m_reasonEditor->clear();
    if (m_context.answerView) {
        m_context.answerView->clearContent();
        m_context.answerView->setAnswer(kThinkingPlaceholder, m_context.isDark(), false, QString());
    }
    m_context.ui->m_rawAnswerEditor->clear();
}

void ConversationAnswer::showAnswerSoFar()
{
    // Rebuilt from the session's buffers, not from pieces, since pieces that arrived while another
    // topic was on show were never drawn.
    const QString answer = m_context.session->answerSoFar();
    if (m_context.answerView)
        m_context.answerView->setAnswer(answer.isEmpty() ? kThinkingPlaceholder : answer, m_context.isDark(), false,
                                        QString());
    m_context.ui->m_reasonEditor->setPlainText(m_context.session->reasoningSoFar());
    showRawText(answer);
}

void ConversationAnswer::appendReasoning(const QString &piece)
{
    appendPlainText(m_context.ui->m_reasonEditor, piece);
}

void ConversationAnswer::appendContent(const QString &piece)
{
    // For example, with pieces "Hel" then "lo", answerSoFar is "Hel" at the first (3 equals 3), so
    // it replaces the placeholder; at the second it is "Hello" (5 against 2), so the piece is
    // appended.
    if (m_context.answerView) {
        // The viewer appends to whatever it holds: the first piece takes the placeholder's place.
        if (m_context.session->answerSoFar().size() == piece.size())
            m_context.answerView->setAnswer(piece, m_context.isDark(), false, QString());
        else
            m_context.answerView->appendMarkdown(piece);
    }
    // The raw pane takes pieces only while the topic shows it; switching it on mid-stream fills it
    // from answerSoFar in onRawAnswerSwitched.
    if (m_context.chatUnit->rawAnswerCache())
        appendPlainText(m_context.ui->m_rawAnswerEditor, piece);
}

void ConversationAnswer::showRevoked(const QString &reason)
{
    m_context.ui->m_reasonEditor->clear();
    // The reasoning pane is hidden as well as emptied, so only the reason stays in sight.
    m_context.panes->setReasonPaneShown(false);
    showNotice(reason);
    m_context.ui->m_rawAnswerEditor->clear();
}

void ConversationAnswer::showNotice(const QString &text)
{
    if (m_context.answerView && m_context.showsAskingTopic())
        m_context.answerView->setAnswer(text, m_context.isDark(), false, QString());
}

void ConversationAnswer::onRawAnswerSwitched()
{
    // The panes are restacked whether the raw pane was switched on or off; only switching it on
    // needs text.
    m_context.panes->updateStacks();
    if (!m_context.chatUnit || !m_context.chatUnit->rawAnswerCache())
        return;
    // While the topic on show is the one streaming, the session's buffer is the source; otherwise
    // the topic's current record is, and a null record gives empty text.
    if (m_context.isWaiting() && m_context.showsAskingTopic())
        m_context.ui->m_rawAnswerEditor->setPlainText(m_context.session->answerSoFar());
    else
        m_context.ui->m_rawAnswerEditor->setPlainText(recordPlainText(m_context.chatUnit->currentMessage()));
}

// The raw pane holds text only while the topic shows it: a long answer is not laid out for a hidden
// pane, and switching the pane on fills it.
void ConversationAnswer::showRawText(const QString &text)
{
    if (m_context.chatUnit && m_context.chatUnit->rawAnswerCache())
        m_context.ui->m_rawAnswerEditor->setPlainText(text);
    else
        m_context.ui->m_rawAnswerEditor->clear();
}
