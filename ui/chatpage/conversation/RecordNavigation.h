#pragma once

#include <QMetaObject>
#include <QObject>

struct ConversationContext;
class MChatUnit;
class MessageRecord;

// Where the conversation tab stands in its topic: one of the records or the new question, the
// 上页/下页 buttons, the record's 参与上文 tick and the points the record cost.
class RecordNavigation : public QObject
{
    Q_OBJECT
public:
    explicit RecordNavigation(ConversationContext &context);

    // Watches the topic's current record and its points.
    void followTopic(MChatUnit *unit);
    void showRecord(MessageRecord *record);
    // The topic's current record, which the record tab may have changed or deleted meanwhile.
    void showCurrentOrLast();
    void enterNewQuestion();
    void onPrevButtonClicked();
    void onNextButtonClicked();
    void updateNavButtons();
    void syncParticipateCheck();
    void updateConsumptionLabel();

signals:
    // The record's tick or the new question's was changed here.
    void topicEdited();
    // Whether the record on show can be answered again (not at the new question, not waiting).
    void askAgainAvailable(bool available);

private:
    void showRecordContent(MessageRecord *record);
    void onParticipateToggled(bool checked);
    void attachRecordSelection();
    void showConsumptionDialog();

    ConversationContext &m_context;
    QMetaObject::Connection m_consumptionConnection;
    QMetaObject::Connection m_participateConnection;
    QMetaObject::Connection m_currentRecordConnection;
    QMetaObject::Connection m_recordSelectionConnection;
};
