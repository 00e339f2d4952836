#pragma once

#include "chat/RecordData.h"
#include "chat/asking/QuestionRequest.h"
#include "services/ApiClient.h"

#include <QObject>
#include <QPointer>
#include <QString>

class AppSettings;
class ChatManager;
class Logger;
class MChatUnit;
class MessageRecord;
struct ChatResult;

// How a request ended without a whole answer, for the screen to show.
struct QuestionFailure
{
    QString notice;  // for the answer pane; empty when the text received so far stays
    QString message; // for the failure box
    ChatErrorKind errorKind = ChatErrorKind::None;
    bool keptPartial = false; // the text received so far was stored as an interrupted record
};

// The life of one question: checked, sent with its context, streamed, stopped, revoked or failed,
// and stored as a record of the topic that asked. One question at a time; the topic is held by
// GUID, so a topic deleted or reloaded meanwhile is never written to.
class QuestionSession : public QObject
{
    Q_OBJECT
public:
    QuestionSession(Logger *logger, AppSettings *settings, ApiClient *api, ChatManager *chatManager,
                    QObject *parent = nullptr);
    ~QuestionSession() override;

    // Sends the question; returns why it cannot be asked (nothing changed then), else empty.
    // participate: whether the stored record takes part in later context; fromDraft: the question
    // is the topic's draft, which the stored answer then empties.
    QString ask(MChatUnit *unit, const QString &html, bool participate, bool fromDraft = true);
    // Asks a record's question again, in the context it was asked in, for a new record.
    QString askAgain(MChatUnit *unit, const MessageRecord *record, bool participate);
    // Sends the last request once more exactly as it went (body, headers, topic, service and
    // model), and stores its answer as the first try would have; returns why it cannot.
    QString retry();
    // Ends the request at once; the text received so far becomes a stopped record.
    void stop();
    // Ends the request and stores nothing: the topic that asked is gone.
    void abandon();

    bool isWaiting() const { return m_waiting; }
    QString askingGuid() const { return m_waiting ? m_guid : QString(); }
    // The topic that asked, looked up again by GUID: null once deleted, the new one after a reload.
    MChatUnit *askingTopic() const;
    // The question last sent.
    QString lastQuestionHtml() const { return m_html; }
    bool contentReceived() const { return !m_answer.isEmpty(); }
    QString answerSoFar() const { return m_answer; }
    QString reasoningSoFar() const { return m_reasoning; }

signals:
    void waitingChanged(bool waiting);
    void reasoningArrived(const QString &piece);
    // first: the first piece of answer text of this request.
    void contentArrived(const QString &piece, bool first);
    void revoked(const QString &reason);
    // The record is in its topic and current; the save follows on the next turn of the event loop.
    void recordStored(MChatUnit *topic, MessageRecord *record);
    // After the save of a stored record was asked for.
    void answerSaved(const QString &topicGuid, AnswerEnding answerEnd);
    void failed(const QuestionFailure &failure);
    // Stopped before any text arrived: nothing stored.
    void stoppedEmpty();

private:
    QString send(MChatUnit *unit, const QString &html, bool participate, bool fromDraft,
                 const MessageRecord *contextOf);
    void dispatch(MChatUnit *unit);
    void onDelta(const QString &content, const QString &reasoning);
    void onRevoked(const QString &reason);
    void onOutcome(const ChatResult &result, bool streamed);
    void finish();
    MessageRecord *storeRecord(const ChatResult &result, AnswerEnding answerEnd);
    bool isCurrent(int serial) const { return m_waiting && serial == m_serial; }

    Logger *m_logger;
    AppSettings *m_settings;
    QPointer<ApiClient> m_api;
    ChatManager *m_chatManager;

    bool m_waiting = false;
    QPointer<MChatUnit> m_unit;
    QString m_guid;
    QString m_service;
    QString m_model;
    QString m_modelShowName;
    QString m_html;
    bool m_participate = false;
    bool m_fromDraft = false;
    bool m_painter = false;
    // The request last sent, as it went.
    QuestionRequest m_sent;
    QString m_answer;
    QString m_reasoning;
    bool m_revoked = false;
    ApiClient::RequestId m_request = 0;
    // Counts the questions sent, so that a late outcome of an earlier one is recognised.
    int m_serial = 0;
};

Q_DECLARE_METATYPE(QuestionFailure)
