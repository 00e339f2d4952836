#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>

struct ConversationContext;
class MChatUnit;
class MessageRecord;
class PictureKeeper;

// The answer side of the conversation tab: the answer viewer with a painting's picture, the
// reasoning and raw-answer panes, and the notices shown in place of an answer.
class ConversationAnswer : public QObject
{
    Q_OBJECT
public:
    explicit ConversationAnswer(ConversationContext &context);

    PictureKeeper *pictures() const { return m_pictures; }
    // Watches the topic's choice of the raw pane.
    void followTopic(MChatUnit *unit);

    void showRecordAnswer(const MessageRecord *record);
    // Empty panes, as at the new question.
    void clear();
    // A question was sent for the topic on show: the placeholder until its answer comes.
    void beginAnswer();
    // The answer so far, shown again when the asking topic comes back on screen while it streams.
    void showAnswerSoFar();
    void appendReasoning(const QString &piece);
    void appendContent(const QString &piece);
    // The answer taken back by the service: the reason in its place.
    void showRevoked(const QString &reason);
    // Only over the asking topic's own answer, never over another topic's record on show.
    void showNotice(const QString &text);

    // The answer and, for a model's answer, the blank line and the statement under it.
    static QString recordPlainText(const MessageRecord *record);

private:
    // A painting's picture under the answer: the kept copy, else the service's address, whose
    // picture is then asked to be kept (again, after a failed download).
    void showRecordPicture(const MessageRecord *record);
    void onRawAnswerSwitched();
    void showRawText(const QString &text);

    ConversationContext &m_context;
    PictureKeeper *m_pictures = nullptr;
    QMetaObject::Connection m_rawAnswerConnection;
};
