#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkReply;
class QTimer;

// Holds one reply to the client's bounds. The network is read no faster than the reply is; any
// redirect is refused (nothing is followed, so no credential or body leaves the configured
// server); as asked, so is a body beyond a size, a reply beyond a duration or a silence without
// progress. A refused reply is aborted at once and keeps why: its finished signal, emitted by the
// abort, reads the refusal. Lives as a child of the reply.
class ReplyGuard : public QObject
{
    Q_OBJECT
public:
    enum class Breach { None, Redirect, TooLarge, TooLong, Silent };
    struct Refusal
    {
        Breach breach = Breach::None;
        QString message; // for the person
        QString reason;  // for the log
    };

    explicit ReplyGuard(QNetworkReply *reply);

    // Plain replies: the body is collected here as it arrives, at most maxBytes of it.
    void collectBody(qint64 maxBytes);
    // The body collected, with whatever is still unread; a refused reply gives none.
    QByteArray takeBody();

    // Refuses the reply when it has not ended within ms.
    void limitDuration(int ms, const QString &message);
    // Refuses the reply when noteProgress() is not called for ms (counted from now).
    void limitSilence(int ms, const QString &message);
    void noteProgress();

    // Checks the status line (a redirect is refused); also done as soon as the headers arrive.
    void inspectHeaders();
    // A compressed body that inflated beyond NetworkLimits::kDecompressionCheckBytes and its ratio,
    // which the network layer reports as an error of content, is refused as too large; checked as
    // soon as the error is reported.
    void inspectContent();
    // On a finished reply: inspectHeaders and inspectContent.
    void inspectEnding();
    void refuse(Breach breach, const QString &message, const QString &reason);

    bool isRefused() const { return m_refusal.breach != Breach::None; }
    const Refusal &refusal() const { return m_refusal; }

private:
    void collect();

    QPointer<QNetworkReply> m_reply;
    QByteArray m_body;
    qint64 m_maxBodyBytes = -1; // -1: the body is not collected here
    QTimer *m_silence = nullptr;
    Refusal m_refusal;
};
