/*
 * Helpers over the shared context that every part of the conversation tab calls: the theme, the
 * session's waiting state, which record is on show, status notices and focus. session and tab are
 * used unchecked, so both must be set before any part calls these; settings, askView and
 * answerView may be null.
 */
#include "ui/chatpage/conversation/ConversationContext.h"

#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "chat/asking/QuestionSession.h"
#include "services/AppSettings.h"
#include "webview/AnswerViewContract.h"
#include "webview/AskViewContract.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QMainWindow>
#include <QStatusBar>
#include <QString>

namespace {

// A status notice stays four seconds.
constexpr int kNoticeMs = 4000;

} // namespace

bool ConversationContext::isDark() const
{
    return settings && settings->isDarkTheme();
}

bool ConversationContext::isWaiting() const
{
    return session->isWaiting();
}

bool ConversationContext::showsAskingTopic() const
{
    return chatUnit && chatUnit == session->askingTopic();
}

const MessageRecord *ConversationContext::recordOnShow() const
{
    if (!chatUnit || atNewQuestion || (isWaiting() && showsAskingTopic()))
        return nullptr;
    return chatUnit->currentMessage();
}

void ConversationContext::showStatus(const QString &text) const
{
    // Nothing is shown when the tab's window is not a QMainWindow.
    if (auto *mainWindow = qobject_cast<QMainWindow *>(tab->window()))
        mainWindow->statusBar()->showMessage(text, kNoticeMs);
}

void ConversationContext::clearViewFocus() const
{
    if (askView)
        askView->clearFocus();
    if (answerView)
        answerView->clearFocus();
    if (QInputMethod *im = QGuiApplication::inputMethod())
        im->hide();
}
