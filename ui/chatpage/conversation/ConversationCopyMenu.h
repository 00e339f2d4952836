#pragma once

#include <QObject>
#include <QString>

struct ConversationContext;
class MessageRecord;
class QAction;
class QPushButton;

// "复制" of the conversation tab: a menu of "复制回答" and "复制问题" for the record on show. One
// button keeps both tool bar layouts small.
class ConversationCopyMenu : public QObject
{
    Q_OBJECT
public:
    explicit ConversationCopyMenu(ConversationContext &context);

    void updateCopyActions();

    // The question as text: one line per text part or table row (cells split by tabs), "[图片]"
    // for an image, an empty line for a line break; lines end in "\n", none after the last.
    static QString questionPlainText(const MessageRecord *record);

private:
    void copyAnswer();
    void copyQuestion();

    ConversationContext &m_context;
    QPushButton *m_copyButton = nullptr;
    QAction *m_copyAnswerAction = nullptr;
    QAction *m_copyQuestionAction = nullptr;
};
