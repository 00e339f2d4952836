// The answer stream's line handling, fed in arbitrary pieces: whatever the cut, the text, the
// reasoning and the final payload equal those of the same bytes fed in one piece.
#include "services/EventStreamParser.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QJsonDocument>

struct Outcome
{
    QString answer, think, deltas, revoked;
    bool hasFinal = false;
    QByteArray final;
};

static Outcome run(const QByteArray &stream, const QList<qsizetype> &cuts)
{
    Outcome out;
    EventStreamParser parser([&](const QString &content, const QString &think) { out.deltas += content + think; },
                             [&](const QString &reason) { out.revoked += reason + QLatin1Char('\n'); });
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        parser.feed(stream.mid(from, cut - from));
        from = cut;
    }
    parser.feed(stream.mid(from));
    parser.finish();
    out.answer = parser.answer();
    out.think = parser.think();
    out.hasFinal = parser.hasFinal();
    out.final = QJsonDocument(parser.finalPayload()).toJson(QJsonDocument::Compact);
    return out;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initProcess(argc, argv, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte chooses the cuts: a step between them from 1 to 64 bytes.
    const int step = 1 + (data[0] % 64);
    const QByteArray stream = FuzzSupport::bytes(data + 1, size - 1);
    QList<qsizetype> cuts;
    for (qsizetype at = step; at < stream.size(); at += step + (at % 3))
        cuts.append(at);

    const Outcome whole = run(stream, {});
    const Outcome pieces = run(stream, cuts);
    if (whole.answer != pieces.answer || whole.think != pieces.think || whole.deltas != pieces.deltas ||
        whole.revoked != pieces.revoked || whole.hasFinal != pieces.hasFinal || whole.final != pieces.final)
        FuzzSupport::fail("the stream reads differently in pieces", stream);
    return 0;
}
