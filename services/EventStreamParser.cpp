/*
 * Splits the answer stream into lines and parses each one as JSON. An object with a Data member is
 * a streamed piece of reasoning or answer; one without it is a candidate final payload. feed()
 * keeps unfinished bytes in m_buffer, and m_scanned makes sure each byte is searched for a line
 * break only once. finish() handles the last, unterminated line. Pieces pass through admit(),
 * which enforces the text bounds and records in m_overflow which one was hit. Once m_overflow is
 * set, all later data is ignored. Only the first final payload is kept, and deltas after it are
 * dropped.
 */
#include "services/EventStreamParser.h"

#include <QByteArrayView>
#include <QJsonDocument>
#include <QJsonValue>

#include <cstring>

namespace {

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Trims white space at both ends; non-ASCII blanks (such as U+3000) are trimmed too.
QByteArray trimmedLine(QByteArrayView view)
{
    qsizetype begin = 0;
    qsizetype end = view.size();
    while (begin < end && isAsciiSpace(view[begin]))
        ++begin;
    while (end > begin && isAsciiSpace(view[end - 1]))
        --end;
    view = view.sliced(begin, end - begin);
    // Decoding runs only when an end byte is non-ASCII, so the common path stays on bytes.
    // QString::trimmed then also removes Unicode spaces.
    if (!view.isEmpty() &&
        (static_cast<unsigned char>(view.front()) >= 0x80 || static_cast<unsigned char>(view.back()) >= 0x80))
        return QString::fromUtf8(view).trimmed().toUtf8();
    return view.toByteArray();
}

QJsonObject parseObject(const QByteArray &text, bool *ok)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        // The JSON reader refuses malformed UTF-8 outright; decoded text would carry U+FFFD
        // instead, so the event is read as that rather than lost.
        const QByteArray decoded = QString::fromUtf8(text).toUtf8();
        if (decoded != text)
            document = QJsonDocument::fromJson(decoded, &error);
    }
    *ok = error.error == QJsonParseError::NoError && document.isObject();
    return *ok ? document.object() : QJsonObject();
}

} // namespace

EventStreamParser::EventStreamParser(DeltaHandler onDelta, RevokeHandler onRevoked, Limits limits)
    : m_onDelta(std::move(onDelta))
    , m_onRevoked(std::move(onRevoked))
    , m_limits(limits)
{}

void EventStreamParser::feed(const QByteArray &bytes)
{
    if (bytes.isEmpty() || m_overflow != Overflow::None)
        return;
    m_buffer.append(bytes);
    const char *data = m_buffer.constData();
    qsizetype lineStart = 0;
    // lineStart starts at 0 because the buffer always begins at an unfinished line. Scanning
    // resumes after the bytes already searched.
    qsizetype from = m_scanned;
    while (const void *hit = std::memchr(data + from, '\n', static_cast<size_t>(m_buffer.size() - from))) {
        const qsizetype at = static_cast<const char *>(hit) - data;
        // A line longer than lineBytes, not counting its break, is refused unparsed.
        if (at - lineStart > m_limits.lineBytes)
            m_overflow = Overflow::Line;
        else
            handleLine(data + lineStart, at - lineStart);
        // handleLine can set m_overflow through admit. The rest of the buffer is then dropped,
        // even complete lines.
        if (m_overflow != Overflow::None) {
            m_buffer.clear();
            m_scanned = 0;
            return;
        }
        lineStart = at + 1;
        from = lineStart;
    }
    // Consumed lines are removed in one step, not per line, so each feed shifts the buffer at most
    // once.
    if (lineStart > 0)
        m_buffer.remove(0, lineStart);
    m_scanned = m_buffer.size();
    // A line already longer than the bound is refused before its end arrives.
    if (m_buffer.size() > m_limits.lineBytes) {
        m_overflow = Overflow::Line;
        m_buffer.clear();
        m_scanned = 0;
    }
}

void EventStreamParser::finish()
{
    if (!m_buffer.isEmpty() && m_overflow == Overflow::None)
        handleLine(m_buffer.constData(), m_buffer.size());
    m_buffer.clear();
    m_scanned = 0;
}

void EventStreamParser::handleLine(const char *begin, qsizetype size)
{
    const QByteArray line = trimmedLine(QByteArrayView(begin, size));
    if (line.isEmpty())
        return;
    bool ok = false;
    if (line.startsWith("data:")) {
        const QByteArray payload = trimmedLine(QByteArrayView(line).sliced(5));
        // "[DONE]" counts as an event but carries nothing.
        if (payload == "[DONE]") {
            ++m_events;
            return;
        }
        const QJsonObject object = parseObject(payload, &ok);
        if (ok) {
            ++m_events;
            handleObject(object);
        }
    } else if (line.startsWith('{')) {
        const QJsonObject object = parseObject(line, &ok);
        if (ok) {
            ++m_events;
            storeFinal(object); // bare lines never yield pieces
        }
    }
}

void EventStreamParser::handleObject(const QJsonObject &object)
{
    const auto dataIt = object.constFind(QLatin1String("Data"));
    if (dataIt == object.constEnd()) {
        storeFinal(object);
        return;
    }
    // After the final payload, later deltas are ignored, so the streamed text stops growing.
    if (m_gotFinal)
        return;
    const QJsonObject delta = dataIt->toObject();
    // A revoked event hands over its reason, or a fixed text, and adds nothing to the answer.
    if (delta.value(QLatin1String("Revoke")).toBool()) {
        const QJsonValue reason = delta.value(QLatin1String("Reason"));
        if (m_onRevoked)
            m_onRevoked(reason.isString() ? reason.toString() : QStringLiteral("内容不当，不能处理"));
        return;
    }
    const QJsonValue think = delta.value(QLatin1String("ReasonContent"));
    if (think.isString() && !think.toString().isEmpty()) {
        const QString piece = admit(think.toString(), m_think, m_limits.thinkChars, Overflow::Think);
        if (!piece.isEmpty() && m_onDelta)
            m_onDelta(QString(), piece);
        // When reasoning hits its bound, the content of the same event is dropped too.
        if (m_overflow != Overflow::None)
            return;
    }
    const QJsonValue content = delta.value(QLatin1String("Content"));
    if (content.isString() && !content.toString().isEmpty()) {
        const QString piece = admit(content.toString(), m_answer, m_limits.answerChars, Overflow::Answer);
        if (!piece.isEmpty() && m_onDelta)
            m_onDelta(piece, QString());
    }
}

QString EventStreamParser::admit(QString piece, QString &text, qsizetype bound, Overflow kind)
{
    // Example: bound 10, text 8, piece "abcd" gives room 2, so "ab" is kept and m_overflow is set.
    // Once the bound is reached, room is 0 or less and nothing is kept.
    const qsizetype room = bound - text.size();
    if (piece.size() > room) {
        qsizetype keep = qMax<qsizetype>(room, 0);
        // Dropping a trailing high surrogate keeps a pair from being split.
        if (keep > 0 && piece.at(keep - 1).isHighSurrogate())
            --keep; // a character is kept whole or not at all
        piece.truncate(keep);
        m_overflow = kind;
    }
    text += piece;
    return piece;
}

void EventStreamParser::storeFinal(const QJsonObject &object)
{
    if (m_gotFinal)
        return;
    // An object without lowercase "state" or "data" is not taken as final, so a later one still
    // can be.
    if (!object.contains(QLatin1String("state")) && !object.contains(QLatin1String("data")))
        return;
    m_final = object;
    m_gotFinal = true;
}
