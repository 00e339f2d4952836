// Throughput of the answer-stream parser: an event stream of 1 MB and 10 MB fed in pieces of
// 1 byte, 64 bytes and 64 KiB, and one long line fed in 64-byte pieces.
//   bench_eventstream [repeats]

#include "services/EventStreamParser.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <algorithm>

namespace {

QByteArray makeStream(qsizetype bytes)
{
    const QString piece = QStringLiteral("快速排序是一种分治算法, quick sort splits the array around a pivot. ");
    QByteArray out;
    out.reserve(bytes + 256);
    int n = 0;
    while (out.size() < bytes) {
        const QString text = piece.mid(n % 10, 30 + n % 20);
        const QString key = n % 5 == 0 ? QStringLiteral("ReasonContent") : QStringLiteral("Content");
        out += "data: " +
               QJsonDocument(QJsonObject{{QStringLiteral("Data"), QJsonObject{{key, text}}}})
                   .toJson(QJsonDocument::Compact) +
               "\n\n";
        ++n;
    }
    out += "data: {\"state\":0,\"data\":{\"Message\":\"\"}}\n\ndata: [DONE]\n\n";
    return out;
}

QByteArray makeLongLine(qsizetype bytes)
{
    const QString text(bytes / 3, QChar(0x6587));
    return "data: " +
           QJsonDocument(QJsonObject{{QStringLiteral("Data"), QJsonObject{{QStringLiteral("Content"), text}}}})
               .toJson(QJsonDocument::Compact) +
           "\n";
}

// Best of `repeats` runs, in seconds.
double timeFeed(const QByteArray &stream, qsizetype piece, int repeats, qsizetype *answerChars)
{
    double best = 1e9;
    for (int r = 0; r < repeats; ++r) {
        qsizetype chars = 0;
        EventStreamParser parser([&chars](const QString &c, const QString &t) { chars += c.size() + t.size(); }, {});
        QElapsedTimer clock;
        clock.start();
        for (qsizetype i = 0; i < stream.size(); i += piece)
            parser.feed(QByteArray::fromRawData(stream.constData() + i, std::min(piece, stream.size() - i)));
        parser.finish();
        best = std::min(best, clock.nsecsElapsed() / 1e9);
        *answerChars = chars;
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    QTextStream out(stdout);
    const QByteArray small = makeStream(1 << 20);
    const QByteArray large = makeStream(10 << 20);

    out << "piece      1 MB (MB/s)   10 MB (MB/s)   time 10 MB / 1 MB\n";
    for (qsizetype piece : {qsizetype(1), qsizetype(64), qsizetype(64 * 1024)}) {
        qsizetype chars = 0;
        const double t1 = timeFeed(small, piece, repeats, &chars);
        const double t10 = timeFeed(large, piece, repeats, &chars);
        out << QStringLiteral("%1 %2 %3 %4\n")
                   .arg(piece, 6)
                   .arg(small.size() / t1 / 1e6, 15, 'f', 1)
                   .arg(large.size() / t10 / 1e6, 14, 'f', 1)
                   .arg(t10 / t1, 19, 'f', 2);
        out.flush();
    }

    // One line of 1, 10 and 40 MB: the scan for line ends only looks at new bytes, so time grows
    // linearly (the 1 MB line still fits in the processor caches, the larger ones do not).
    double previous = 0;
    for (int mb : {1, 10, 40}) {
        const QByteArray line = makeLongLine(qsizetype(mb) << 20);
        qsizetype chars = 0;
        const double t = timeFeed(line, 64, repeats, &chars);
        out << QStringLiteral("one %1 MB line in 64-byte pieces: %2 MB/s%3\n")
                   .arg(mb, 2)
                   .arg(line.size() / t / 1e6, 0, 'f', 1)
                   .arg(previous > 0 ? QStringLiteral(", time %1x the previous").arg(t / previous, 0, 'f', 2)
                                     : QString());
        out.flush();
        previous = t;
    }
    return 0;
}
