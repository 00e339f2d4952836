#pragma once

#include "ui/chatpage/conversation/ConversationContext.h"

#include <QString>
#include <QWidget>

#include <memory>

class ApiClient;
class AppSettings;
class ChatManager;
class ConversationAnswer;
class ConversationAsking;
class ConversationCopyMenu;
class ConversationPanes;
class ConversationPickers;
class Logger;
class MChatUnit;
class MessageRecord;
class QuestionSession;
class RecordNavigation;

namespace Ui {
class ConversationWidget;
}

// The conversation tab of the chat page: the question editor and the answer viewer of one topic.
// It holds the form, the two pages and the topic on show, and puts together the parts that do the
// work: the asking side and the question's session (ConversationAsking), the answer side
// (ConversationAnswer), record navigation (RecordNavigation), the panes and the layout
// (ConversationPanes), the status row's pickers (ConversationPickers) and the copy menu
// (ConversationCopyMenu). The topic is held by guarded pointer, so a topic deleted or reloaded
// meanwhile is never used.
class ConversationWidget : public QWidget
{
    Q_OBJECT
public:
    ConversationWidget(Logger *logger, AppSettings *settings, ApiClient *api, ChatManager *chatManager,
                       QWidget *parent = nullptr);
    ~ConversationWidget() override;

    void setChatUnit(MChatUnit *unit);
    void showRecord(MessageRecord *record);
    bool isWaiting() const;
    // The GUID of the topic whose answer is awaited; empty when none is.
    QString askingGuid() const;
    QuestionSession *session() const { return m_context.session; }

    MChatUnit *chatUnit() const { return m_context.chatUnit.data(); }
    bool isAtNewQuestion() const { return m_context.atNewQuestion; }
    bool isWide() const;

signals:
    void messageSent();
    // A stored value of the topic or of its records changed here (role, ticks, draft, model,
    // linked topics); the page saves it shortly after.
    void topicEdited();

public slots:
    void onPrevButtonClicked();
    void onNextButtonClicked();
    void onSelectServiceModelClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setUpViews();

    std::unique_ptr<Ui::ConversationWidget> m_ui;
    ConversationContext m_context;
    // Declared after the context they share, so they go before it.
    std::unique_ptr<ConversationAnswer> m_answer;
    std::unique_ptr<RecordNavigation> m_navigation;
    std::unique_ptr<ConversationPickers> m_pickers;
    std::unique_ptr<ConversationAsking> m_asking;
    std::unique_ptr<ConversationCopyMenu> m_copyMenu;
    std::unique_ptr<ConversationPanes> m_panes;
};
