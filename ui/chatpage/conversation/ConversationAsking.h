#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>

struct ConversationContext;
struct QuestionFailure;
enum class AnswerEnding;
class MChatUnit;
class MessageRecord;
class QPushButton;

// The asking side of the conversation tab: the question editor's draft, the role and the pictures
// put into a question; 提问, 停止 (also Esc) and 重新回答; and how the tab shows what the
// question's session (QuestionSession) reports while it runs.
class ConversationAsking : public QObject
{
    Q_OBJECT
public:
    explicit ConversationAsking(ConversationContext &context);

    // Shows the topic's role and follows its editor's line wrapping.
    void followTopic(MChatUnit *unit);
    void onAskButtonClicked();
    void sendStreamMessage(const QString &html);
    void onDraftChanged(const QString &html);
    // The answer so far, shown again when the asking topic comes back on screen while it streams.
    void showAnswerInProgress();
    void setAskAgainEnabled(bool enabled);

    // "data:image/<subtype>;base64,..." of an image file; empty when it cannot be read.
    static QString imageDataUrl(const QString &filePath);

signals:
    void messageSent();
    // The topic's role or draft was edited here.
    void topicEdited();

private:
    void setUpAnswerButtons();
    void onImgButtonClicked();
    void onRoleEdited();
    void onStopButtonClicked();
    void onAskAgainClicked();

    // What the session reports.
    void onWaitingChanged(bool waiting);
    void onStreamDelta(const QString &content, const QString &reasoning);
    void onStreamRevoked(const QString &reason);
    void onRecordStored(MChatUnit *topic, MessageRecord *record);
    void announceStoredAnswer(const QString &topicGuid, AnswerEnding answerEnd);
    void onQuestionFailed(const QuestionFailure &failure);
    void onStoppedEmpty();
    void refuse(const QString &reason);
    void showRequestFailedDialog(const QString &message, bool offerRetry);
    bool canRetry() const;

    ConversationContext &m_context;
    QPushButton *m_stopButton = nullptr;
    QPushButton *m_askAgainButton = nullptr;
    QMetaObject::Connection m_askWrapConnection;
};
