#pragma once

#include <QPointer>

class AnswerViewContract;
class ApiClient;
class AppSettings;
class AskViewContract;
class ChatManager;
class ConversationAnswer;
class ConversationAsking;
class ConversationCopyMenu;
class ConversationPanes;
class ConversationPickers;
class Logger;
class MChatUnit;
class MessageRecord;
class QString;
class QWidget;
class QuestionSession;
class RecordNavigation;

namespace Ui {
class ConversationWidget;
}

// What the parts of the conversation tab share: the tab and its form, the services, the two pages,
// the topic on show (guarded: it may be deleted or reloaded meanwhile) and the parts themselves.
// The tab sets the topic; record navigation and a stored answer move the tab to or from the new
// question.
struct ConversationContext
{
    QWidget *tab = nullptr;
    Ui::ConversationWidget *ui = nullptr;
    Logger *logger = nullptr;
    AppSettings *settings = nullptr;
    ApiClient *api = nullptr;
    ChatManager *chatManager = nullptr;
    QuestionSession *session = nullptr;
    AskViewContract *askView = nullptr;
    AnswerViewContract *answerView = nullptr;

    QPointer<MChatUnit> chatUnit;
    bool atNewQuestion = false;

    ConversationAnswer *answer = nullptr;
    ConversationAsking *asking = nullptr;
    ConversationCopyMenu *copyMenu = nullptr;
    ConversationPanes *panes = nullptr;
    ConversationPickers *pickers = nullptr;
    RecordNavigation *navigation = nullptr;

    bool isDark() const;
    bool isWaiting() const;
    // Whether the topic on show is the one whose answer is awaited.
    bool showsAskingTopic() const;
    // The record whose question and answer are on show: none at the new question, nor while the
    // topic's answer streams in.
    const MessageRecord *recordOnShow() const;
    void showStatus(const QString &text) const;
    void clearViewFocus() const;
};
