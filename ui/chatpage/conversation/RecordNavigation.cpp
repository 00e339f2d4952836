/*
 * Moves through a topic's records and shows the current one: previous and next, a direct jump, and
 * the new-question position past the last record where the draft lives. The participate check
 * follows either the current record's selection or the draft's flag, and edits made on the check
 * go back to the same place. Connections renewed on each topic and record change keep this in
 * step. The navigation buttons, the ask-again availability and the consumption button are
 * refreshed from the position and the waiting state. That state lives in the context's
 * atNewQuestion flag and the topic's current message.
 */
#include "ui/chatpage/conversation/RecordNavigation.h"

#include "ui_ConversationWidget.h"

#include "chat/ContentPart.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "chat/TextFormat.h"
#include "ui/chatpage/conversation/ConsumptionDialog.h"
#include "ui/chatpage/conversation/ConversationAnswer.h"
#include "ui/chatpage/conversation/ConversationContext.h"
#include "ui/chatpage/conversation/ConversationCopyMenu.h"
#include "ui/chatpage/conversation/ConversationPanes.h"
#include "webview/AskViewContract.h"

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

namespace {

// Silent, so loading a value into the check does not run onParticipateToggled, which would write
// it back and report an edit.
void setTickSilently(QCheckBox *box, bool ticked)
{
    const QSignalBlocker blocker(box);
    box->setChecked(ticked);
}

} // namespace

RecordNavigation::RecordNavigation(ConversationContext &context)
    : m_context(context)
{
    Ui::ConversationWidget *ui = m_context.ui;
    connect(ui->m_prevButton, &QPushButton::clicked, this, &RecordNavigation::onPrevButtonClicked);
    connect(ui->m_nextButton, &QPushButton::clicked, this, &RecordNavigation::onNextButtonClicked);
    ui->m_consumptionBtn->setToolTip(QStringLiteral("点击查看消耗明细"));
    connect(ui->m_consumptionBtn, &QPushButton::clicked, this, [this] {
        if (!m_context.chatUnit)
            return;
        m_context.clearViewFocus();
        // The dialog opens from the event loop, after focus has left the views.
        QTimer::singleShot(0, this, &RecordNavigation::showConsumptionDialog);
    });
}

void RecordNavigation::followTopic(MChatUnit *unit)
{
    updateConsumptionLabel();
    // Each connection is dropped before it is made again, so switching topics does not stack
    // handlers.
    disconnect(m_consumptionConnection);
    m_consumptionConnection =
        connect(unit, &MChatUnit::consumeChanged, this, &RecordNavigation::updateConsumptionLabel);

    disconnect(m_participateConnection);
    m_participateConnection =
        connect(m_context.ui->m_participateCheck, &QCheckBox::toggled, this, &RecordNavigation::onParticipateToggled);
    disconnect(m_currentRecordConnection);
    // When the current record changes, the selection hook moves to the new record and the tick and
    // copy actions follow.
    m_currentRecordConnection = connect(unit, &MChatUnit::currentMessageChanged, this, [this] {
        attachRecordSelection();
        syncParticipateCheck();
        m_context.copyMenu->updateCopyActions();
    });
    attachRecordSelection();
}

void RecordNavigation::showCurrentOrLast()
{
    MChatUnit *unit = m_context.chatUnit;
    MessageRecord *current = unit->currentMessage();
    // Falls back to the last record. When even that is missing, as in an empty topic, the tab goes
    // to the new question.
    if (!current) {
        unit->setCurrentMessage(unit->recordCount() - 1);
        current = unit->currentMessage();
    }
    if (!current) {
        enterNewQuestion();
        return;
    }
    setTickSilently(m_context.ui->m_participateCheck, current->IsSelected);
    showRecordContent(current);
}

void RecordNavigation::showRecord(MessageRecord *record)
{
    // Refused while an answer is awaited, and for a record that is not in this topic, for which
    // indexOf gives -1.
    if (!m_context.chatUnit || !record || m_context.isWaiting())
        return;
    const int index = int(m_context.chatUnit->records().indexOf(record));
    if (index < 0)
        return;
    m_context.atNewQuestion = false;
    m_context.chatUnit->setCurrentMessage(index);
    showRecordContent(record);
}

void RecordNavigation::showRecordContent(MessageRecord *record)
{
    if (m_context.askView)
        m_context.askView->setContent(partsToHtml(record->AskContents));
    m_context.answer->showRecordAnswer(record);
    updateNavButtons();
}

// Clears the current record, shows the draft, empties the answer and loads the draft's participate
// flag. In narrow it also brings the question pane forward.
void RecordNavigation::enterNewQuestion()
{
    MChatUnit *unit = m_context.chatUnit;
    if (!unit)
        return;
    m_context.atNewQuestion = true;
    unit->setCurrentMessage(static_cast<MessageRecord *>(nullptr));
    if (m_context.askView)
        m_context.askView->setContent(unit->DraftAsk);
    m_context.answer->clear();
    setTickSilently(m_context.ui->m_participateCheck, unit->DraftParticipate);
    updateNavButtons();
    m_context.panes->setAnswerPaneForward(false);
}

void RecordNavigation::onPrevButtonClicked()
{
    MChatUnit *unit = m_context.chatUnit;
    if (!unit || m_context.isWaiting())
        return;
    // From the new question, Previous goes to the last record; with 3 records that is index 2. At
    // index 0 it does nothing.
    if (m_context.atNewQuestion) {
        if (unit->recordCount() == 0)
            return;
        m_context.atNewQuestion = false;
        unit->setCurrentMessage(unit->recordCount() - 1);
    } else {
        const int index = unit->currentMessageIndex();
        if (index <= 0)
            return;
        unit->setCurrentMessage(index - 1);
    }
    if (MessageRecord *current = unit->currentMessage())
        showRecordContent(current);
    updateNavButtons();
}

void RecordNavigation::onNextButtonClicked()
{
    MChatUnit *unit = m_context.chatUnit;
    if (!unit || m_context.isWaiting() || m_context.atNewQuestion)
        return;
    const int index = unit->currentMessageIndex();
    // Next from the last record goes to the new question. With 3 records, index 2 gives 2 >= 2.
    if (index >= unit->recordCount() - 1) {
        enterNewQuestion();
        return;
    }
    unit->setCurrentMessage(index + 1);
    if (MessageRecord *current = unit->currentMessage())
        showRecordContent(current);
}

void RecordNavigation::onParticipateToggled(bool checked)
{
    MChatUnit *unit = m_context.chatUnit;
    if (!unit)
        return;
    // At the new question the tick belongs to the draft; otherwise it belongs to the current
    // record. With neither, nothing is edited or reported.
    if (m_context.atNewQuestion) {
        unit->DraftParticipate = checked;
    } else if (MessageRecord *current = unit->currentMessage()) {
        current->setIsSelected(checked);
    } else {
        return;
    }
    emit topicEdited();
}

void RecordNavigation::syncParticipateCheck()
{
    // At the new question the tick holds the draft's flag, so the record's value must not replace
    // it.
    if (!m_context.chatUnit || m_context.atNewQuestion)
        return;
    MessageRecord *current = m_context.chatUnit->currentMessage();
    setTickSilently(m_context.ui->m_participateCheck, current ? current->IsSelected : false);
}

void RecordNavigation::attachRecordSelection()
{
    disconnect(m_recordSelectionConnection);
    // Reset so that a later disconnect has no connection to act on when there is no current
    // record.
    m_recordSelectionConnection = {};
    if (!m_context.chatUnit)
        return;
    if (MessageRecord *current = m_context.chatUnit->currentMessage())
        m_recordSelectionConnection =
            connect(current, &MessageRecord::isSelectedChanged, this, &RecordNavigation::syncParticipateCheck);
}

void RecordNavigation::updateNavButtons()
{
    m_context.copyMenu->updateCopyActions();
    MChatUnit *unit = m_context.chatUnit;
    if (!unit)
        return;
    const bool waiting = m_context.isWaiting();
    const bool atNewQuestion = m_context.atNewQuestion;
    // From the new question any record is behind; from a record, only an index of 1 or more is.
    // Next stays enabled on every record, because the last one leads to the new question.
    const bool canGoBack = atNewQuestion ? unit->recordCount() > 0 : unit->currentMessageIndex() >= 1;
    m_context.ui->m_prevButton->setEnabled(!waiting && canGoBack);
    // At the new question there is nothing further.
    m_context.ui->m_nextButton->setEnabled(!waiting && !atNewQuestion);
    emit askAgainAvailable(!waiting && !atNewQuestion && unit->currentMessage());
    updateConsumptionLabel();
}

void RecordNavigation::updateConsumptionLabel()
{
    // A dash unless a record in range is current. The record's Points info is formatted otherwise.
    QString text = QStringLiteral("消耗:- 积分");
    MChatUnit *unit = m_context.chatUnit;
    if (unit && !m_context.atNewQuestion) {
        const int index = unit->currentMessageIndex();
        if (index >= 0 && index < unit->recordCount()) {
            const MessageRecord *record = unit->records().at(index);
            text = QStringLiteral("消耗:%1 积分").arg(formatPoints(record->Info.value(QStringLiteral("Points"))));
        }
    }
    const QString hint = QStringLiteral("点击查看消耗明细");
    const bool wide = m_context.panes->isWide();
    // Narrow shows a short caption and moves the full text into the tooltip.
    m_context.ui->m_consumptionBtn->setText(wide ? text : QStringLiteral("积分"));
    m_context.ui->m_consumptionBtn->setToolTip(wide ? hint : text + QStringLiteral("\n") + hint);
}

void RecordNavigation::showConsumptionDialog()
{
    if (!m_context.chatUnit)
        return;
    MessageRecord *current = m_context.atNewQuestion ? nullptr : m_context.chatUnit->currentMessage();
    // On the heap: the tab may be destroyed while the dialog runs.
    const QPointer<ConsumptionDialog> dialog = new ConsumptionDialog(current, m_context.api, m_context.tab);
    // If the tab is destroyed during exec, the dialog goes with it and the guarded pointer reads
    // null, so the delete does nothing.
    dialog->exec();
    delete dialog.data();
}
