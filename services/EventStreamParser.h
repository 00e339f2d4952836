#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>

// Reads the answer stream's server-sent events. Lines are split on bytes, so a UTF-8 character
// split across two network reads is decoded whole, and only newly arrived bytes are scanned for
// line ends.
class EventStreamParser
{
public:
    using DeltaHandler = std::function<void(const QString &content, const QString &think)>;
    using RevokeHandler = std::function<void(const QString &reason)>;

    EventStreamParser(DeltaHandler onDelta, RevokeHandler onRevoked);

    // Handles every complete line in the data received so far.
    void feed(const QByteArray &bytes);
    // The reply has ended: what is left without a closing line break is the last line.
    void finish();

    const QString &answer() const { return m_answer; }
    const QString &think() const { return m_think; }
    bool hasFinal() const { return m_gotFinal; }
    const QJsonObject &finalPayload() const { return m_final; }

private:
    void handleLine(const char *begin, qsizetype size);
    void handleObject(const QJsonObject &object);
    void storeFinal(const QJsonObject &object);

    DeltaHandler m_onDelta;
    RevokeHandler m_onRevoked;
    QByteArray m_buffer;
    qsizetype m_scanned = 0; // bytes of m_buffer already known to hold no line break
    QString m_answer;
    QString m_think;
    QJsonObject m_final;
    bool m_gotFinal = false;
};
