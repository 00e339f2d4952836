/*
 * Adds a copy button with a two-action menu to the tool bar and copies parts of the record on show
 * to the clipboard. Both actions read recordOnShow, so they are off at the new question and while
 * an answer streams. updateCopyActions must be called whenever the record on show changes, and
 * each copy checks the record again in case it was not.
 */
#include "ui/chatpage/conversation/ConversationCopyMenu.h"

#include "ui_ConversationWidget.h"

#include "chat/ContentPart.h"
#include "chat/MessageRecord.h"
#include "ui/chatpage/conversation/ConversationContext.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>

ConversationCopyMenu::ConversationCopyMenu(ConversationContext &context)
    : m_context(context)
{
    m_copyButton = new QPushButton(QStringLiteral("复制"), m_context.ui->m_cButtonGroup);
    m_copyButton->setObjectName(QStringLiteral("m_copyButton"));
    m_copyButton->setToolTip(QStringLiteral("复制当前记录的回答或问题"));
    m_copyButton->setProperty("role", QStringLiteral("secondary"));
    auto *menu = new QMenu(m_copyButton);
    m_copyAnswerAction = menu->addAction(QStringLiteral("复制回答"), this, &ConversationCopyMenu::copyAnswer);
    m_copyAnswerAction->setObjectName(QStringLiteral("m_copyAnswerAction"));
    m_copyQuestionAction = menu->addAction(QStringLiteral("复制问题"), this, &ConversationCopyMenu::copyQuestion);
    m_copyQuestionAction->setObjectName(QStringLiteral("m_copyQuestionAction"));
    m_copyButton->setMenu(menu);
    m_context.ui->cButtonLayout->addWidget(m_copyButton);
    // Called once so the button starts in the right state before any record is shown.
    updateCopyActions();
}

void ConversationCopyMenu::updateCopyActions()
{
    const MessageRecord *record = m_context.recordOnShow();
    m_copyAnswerAction->setEnabled(record && !record->Answer.isEmpty());
    m_copyQuestionAction->setEnabled(record && !questionPlainText(record).isEmpty());
    // The button is on whenever either action is, so its menu never opens with both actions off.
    m_copyButton->setEnabled(m_copyAnswerAction->isEnabled() || m_copyQuestionAction->isEnabled());
}

void ConversationCopyMenu::copyAnswer()
{
    const MessageRecord *record = m_context.recordOnShow();
    if (!record || record->Answer.isEmpty())
        return;
    // The answer is copied as stored, without the model statement that recordPlainText adds.
    QGuiApplication::clipboard()->setText(record->Answer);
    m_context.showStatus(QStringLiteral("已复制"));
}

void ConversationCopyMenu::copyQuestion()
{
    const QString text = questionPlainText(m_context.recordOnShow());
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text);
    m_context.showStatus(QStringLiteral("已复制"));
}

QString ConversationCopyMenu::questionPlainText(const MessageRecord *record)
{
    if (!record)
        return QString();
    if (record->AskContents.isEmpty())
        return normaliseLineEndings(record->Ask); // a record of an older file keeps only its text
    // For example, parts text "a", an image, an empty line and text "b" give "a\n[图片]\n\nb" before
    // normaliseLineEndings.
    QStringList lines;
    for (const ContentPart &part : record->AskContents) {
        if (part.type == ContentPartType::Image)
            lines << QStringLiteral("[图片]");
        else if (part.type == ContentPartType::EmptyLine)
            lines << QString();
        else
            lines << part.content;
    }
    return normaliseLineEndings(lines.join(u'\n'));
}
