/*
 * Builds ScriptedReply objects that misbehave on purpose, for testing how a client copes: endless
 * or huge lines and bodies, a byte-by-byte trickle, a token that carries extra header lines, and a
 * deflate stream that inflates without end. Large payloads are described as one small write plus a
 * Repeat ending with a repeat count, so the server plays them piece by piece instead of holding
 * them. Several builders begin with the partial answer pieces so the client is already mid-answer
 * when the reply goes wrong. The deflate bytes are assembled bit by bit by a small writer class.
 */
#include "tools/standin/HostileReplies.h"

#include "tools/standin/StreamScenarios.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace StandIn::Hostile {
namespace {

// Upper bound on one filler write, so a huge body is played as repeats of a piece no larger than
// this.
constexpr qsizetype kPieceBytes = 64 * 1024;

// Turns the scenario's partial pieces into answer delta events, one write each, before the
// misbehaving part begins.
QList<QByteArray> partialDeltas()
{
    QList<QByteArray> writes;
    for (const QString &piece : StreamScenarios::partialPieces())
        writes << Events::delta(piece, QString());
    return writes;
}

// Adds about `filler` bytes of 'x' (whole pieces of up to 64 KiB), repeated without end when filler < 0.
void appendFiller(ScriptedReply &reply, qint64 filler)
{
    // Example: filler 150000 gives a piece of 65536 and repeatTimes ceil(150000 / 65536) = 3, so
    // 196608 bytes are sent, rounded up to whole pieces; filler 0 still sends one byte, since the
    // piece is at least 1 and repeatTimes at least 1.
    const qsizetype piece = filler < 0 ? kPieceBytes : qsizetype(qMin<qint64>(filler, kPieceBytes));
    // Only the filler write repeats; every write before it is played once.
    reply.repeatFrom = int(reply.writes.size());
    reply.writes.append({QByteArray(qMax<qsizetype>(piece, 1), 'x'), 0});
    reply.ending = ScriptedReply::Ending::Repeat;
    // Zero means repeat until the client goes away, which is what a negative filler asks for.
    reply.repeatTimes = filler < 0 ? 0 : int(qMax<qint64>(1, (filler + piece - 1) / qMax<qsizetype>(piece, 1)));
}

// Same shape as the server's own login reply, so a client that accepts this body proceeds as if
// logged in.
QByteArray loginSuccess(const QString &token)
{
    const QJsonObject data{{QStringLiteral("token"), token},
                           {QStringLiteral("think"), 80},
                           {QStringLiteral("limit"), 2000},
                           {QStringLiteral("userName"), QStringLiteral("demo")}};
    return QJsonDocument(QJsonObject{{QStringLiteral("state"), 0},
                                     {QStringLiteral("message"), QStringLiteral("登录成功")},
                                     {QStringLiteral("data"), data}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

ScriptedReply redirect(int status, const QByteArray &location)
{
    return ScriptedReply::redirect(status, location, loginSuccess(QString::fromLatin1(kRedirectToken)));
}

ScriptedReply loginWithToken(const QString &token)
{
    return ScriptedReply::raw(loginSuccess(token));
}

QString injectingToken()
{
    // The CR LF pairs end the header line early: the name after the first one forms a header of
    // its own, a blank line ends the headers, and the rest reads as a new request line followed by
    // an unterminated header.
    return QStringLiteral("t0k\r\n%1: yes\r\n\r\nGET /%2 HTTP/1.1\r\nX-Tail: x")
        .arg(QLatin1String(kInjectedHeader), QLatin1String(kSmuggledApi));
}

ScriptedReply hugeLine(qint64 bytes)
{
    // Opens an event line and a JSON string that the filler never closes, so no newline ends the
    // line before the reply does.
    const QByteArray head = "data: {\"Data\":{\"Content\":\"";
    // The opening is appended to the partial events as one more write of its own.
    ScriptedReply reply = ScriptedReply::eventStream(partialDeltas() << head);
    appendFiller(reply, qMax<qint64>(0, bytes - head.size()));
    return reply;
}

ScriptedReply flood(int chars, bool reasoning)
{
    // At least one character; the single event repeats with no pause and no repeat count, so it
    // stops only when the client goes.
    const QString text(qMax(1, chars), QLatin1Char('a'));
    ScriptedReply reply =
        ScriptedReply::eventStream({reasoning ? Events::delta(QString(), text) : Events::delta(text, QString())}, 0,
                                   ScriptedReply::Ending::Repeat);
    return reply;
}

ScriptedReply byteDrip(int intervalMs)
{
    ScriptedReply reply = ScriptedReply::eventStream(partialDeltas() << QByteArray("data: {\"Data\":{\"Content\":\""));
    reply.repeatFrom = int(reply.writes.size());
    // The one-byte write carries its own delay, so every repeat waits intervalMs before writing.
    reply.writes.append({"x", intervalMs});
    reply.ending = ScriptedReply::Ending::Repeat;
    return reply;
}

ScriptedReply hugeBody(qint64 bytes, bool declaredLength)
{
    const QByteArray head = "{\"state\":0,\"data\":\"";
    ScriptedReply reply = ScriptedReply::raw(head);
    // Without declaredLength the body is chunked; with it, play derives Content-Length from the
    // repeat count, and a negative size gives neither, so the body ends only when the connection
    // does.
    reply.chunked = !declaredLength;
    appendFiller(reply, bytes < 0 ? -1 : qMax<qint64>(0, bytes - head.size()));
    return reply;
}

namespace {

// Deflate's bits: header fields and extra bits from the least significant bit, Huffman codes from
// the most significant.
class DeflateBits
{
public:
    // Puts count bits above those already held in a 32-bit accumulator and moves each whole byte
    // out, low byte first; value must fit in count bits and the held bits must stay within 32.
    void bits(quint32 value, int count)
    {
        m_held |= value << m_count;
        m_count += count;
        for (; m_count >= 8; m_count -= 8, m_held >>= 8)
            m_bytes += char(m_held & 0xff);
    }
    // Reverses the code before writing it, e.g. code 0b110 of length 3 becomes 0b011, so that
    // bits(), which emits from the low end, sends its most significant bit first.
    void code(quint32 code, int length)
    {
        quint32 reversed = 0;
        for (int i = 0; i < length; ++i)
            reversed |= ((code >> i) & 1) << (length - 1 - i);
        bits(reversed, length);
    }
    // Hands over the whole bytes written so far and empties the buffer; bits short of a byte stay
    // held for whatever is written next.
    QByteArray take() { return std::exchange(m_bytes, QByteArray()); }

private:
    QByteArray m_bytes;
    quint32 m_held = 0;
    int m_count = 0;
};

// A block of fixed codes, not the last: `copies` copies of 258 bytes at distance 1, and the end of
// block. With 6 copies more than a multiple of 8 (and with or without a leading literal) the block
// ends on a byte boundary, so it can be sent again as it is.
void copyBlock(DeflateBits &out, int copies, int literal)
{
    out.bits(0, 1); // not the last block
    out.bits(1, 2); // fixed codes
    if (literal >= 0)
        out.code(0x30 + quint32(literal), 8);
    for (int i = 0; i < copies; ++i) {
        out.code(0xc0 + (285 - 280), 8); // length 258
        out.code(0, 5);                  // distance 1
    }
    out.code(0, 7); // end of block
}

} // namespace

ScriptedReply compressionBomb(char byte, const QByteArray &contentType)
{
    // 1022 copies: without the literal a block is 10 + 13 × 1022 = 13296 bits (1662 bytes) and
    // with it 13304 bits, both whole bytes; each block inflates to 1022 × 258 = 263676 bytes,
    // about 159 times its size.
    constexpr int kCopies = 8 * 127 + 6;
    DeflateBits out;
    out.bits(0x78, 8); // zlib: deflate with a 32 KiB window
    out.bits(0x01, 8);
    // The first block starts with one literal so the distance-1 copies have a byte to repeat.
    copyBlock(out, kCopies, uchar(byte));
    ScriptedReply reply = ScriptedReply::raw(out.take(), 200, contentType);
    // The second block has no literal and copies the same last byte again; being byte-aligned and
    // never marked last, it can be replayed as it is indefinitely.
    copyBlock(out, kCopies, -1);
    reply.writes.append({out.take(), 0});
    reply.headers.append({QByteArray("Content-Encoding"), QByteArray("deflate")});
    reply.chunked = true;
    // Only the second write repeats; the first, with the zlib header and the literal, is sent
    // once, and repeatTimes 0 repeats until the client goes.
    reply.repeatFrom = 1;
    reply.ending = ScriptedReply::Ending::Repeat;
    return reply;
}

ScriptedReply hugeCatalogue(int services, qint64 nameBytes)
{
    const QByteArray models =
        R"("modelInfos":[{"name":"m","showName":"模型","description":"","isViewer":false,"isPainter":false,)"
        R"("withReason":false,"priceRate":1}]})";
    QByteArray body = R"({"state":0,"message":"","data":[)";
    // The first service name is nameBytes copies of 'n', so the catalogue's size is driven mainly
    // by nameBytes.
    body.reserve(nameBytes + qsizetype(services) * 200);
    body += R"({"name":")" + QByteArray(nameBytes, 'n') + R"(","description":"","basePromptPrice":1,)" +
            R"("baseCompletionPrice":1,)" + models;
    // Services after the first get short numbered names; a count of 0 or 1 still yields the single
    // long-named service.
    for (int i = 1; i < services; ++i)
        body += R"(,{"name":"服务)" + QByteArray::number(i) + R"(","description":"","basePromptPrice":1,)" +
                R"("baseCompletionPrice":1,)" + models;
    body += "]}";
    return ScriptedReply::raw(body);
}

} // namespace StandIn::Hostile
