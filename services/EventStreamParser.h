#pragma once

#include "services/NetworkLimits.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>

// The bounds of one answer stream (see NetworkLimits).
struct EventStreamLimits
{
    qsizetype lineBytes = NetworkLimits::kMaxEventLineBytes;
    qsizetype answerChars = NetworkLimits::kMaxAnswerChars;
    qsizetype thinkChars = NetworkLimits::kMaxReasoningChars;
};

// Reads the answer stream's server-sent events. Lines are split on bytes, so a UTF-8 character
// split across two network reads is decoded whole, and only newly arrived bytes are scanned for
// line ends. Past a bound it stops reading: text up to the bound has been handed over, the rest is
// dropped and overflow() tells which bound it was.
class EventStreamParser
{
public:
    using DeltaHandler = std::function<void(const QString &content, const QString &think)>;
    using RevokeHandler = std::function<void(const QString &reason)>;

    using Limits = EventStreamLimits;
    enum class Overflow { None, Line, Answer, Think };

    EventStreamParser(DeltaHandler onDelta, RevokeHandler onRevoked, Limits limits = Limits());

    // Handles every complete line in the data received so far.
    void feed(const QByteArray &bytes);
    // The reply has ended: what is left without a closing line break is the last line.
    void finish();

    const QString &answer() const { return m_answer; }
    const QString &think() const { return m_think; }
    bool hasFinal() const { return m_gotFinal; }
    const QJsonObject &finalPayload() const { return m_final; }
    Overflow overflow() const { return m_overflow; }
    // Events read so far: data lines holding an object or "[DONE]", and bare final lines.
    qint64 eventCount() const { return m_events; }

private:
    void handleLine(const char *begin, qsizetype size);
    void handleObject(const QJsonObject &object);
    void storeFinal(const QJsonObject &object);
    // Appends piece to text within its bound; the part that fits, empty when none does.
    QString admit(QString piece, QString &text, qsizetype bound, Overflow kind);

    DeltaHandler m_onDelta;
    RevokeHandler m_onRevoked;
    Limits m_limits;
    QByteArray m_buffer;
    qsizetype m_scanned = 0; // bytes of m_buffer already known to hold no line break
    QString m_answer;
    QString m_think;
    QJsonObject m_final;
    bool m_gotFinal = false;
    Overflow m_overflow = Overflow::None;
    qint64 m_events = 0;
};
