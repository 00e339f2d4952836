// Throughput of the markdown renderer on a chat-style corpus of about 10 MB (UTF-8), one document
// per answer, beside md4c's HTML renderer on the same answers and the plain regular-expression
// transcription of the rules. Best of `repeats` runs. Then the renderer's share of streaming a
// 100 KB answer, whole and incrementally.
//   bench_markdown [megabytes] [repeats]

#include "tests/webview/MarkdownCorpus.h"
#include "tests/webview/MarkdownReference.h"
#include "webview/MarkdownRenderer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QTextStream>

#include <algorithm>
#include <functional>

#ifdef QM_HAVE_MD4C
#include "benchmarks/support/Md4cHtml.h"

#include <md4c.h>
#endif

namespace {

// Best of `repeats` runs of `work`, in seconds; `work` returns the size of what it produced.
double bestOf(int repeats, const std::function<qsizetype()> &work, qsizetype *produced)
{
    double best = 1e9;
    for (int r = 0; r < repeats; ++r) {
        QElapsedTimer clock;
        clock.start();
        *produced = work();
        best = std::min(best, clock.nsecsElapsed() / 1e9);
    }
    return best;
}

// A 100 KB answer arriving in 2,000 pieces: the renderer's share of each update, once rendering
// the whole body and once only the newly finished blocks and the tail.
void streaming(QTextStream &out)
{
    QString answer;
    for (quint32 seed = 100; answer.size() < 100 * 1000; ++seed)
        answer += MarkdownCorpus::answers(1, seed).constFirst();
    answer.truncate(100 * 1000);
    const int pieces = 2000;
    const qsizetype step = answer.size() / pieces;

    double wholeTotal = 0;
    double wholeLongest = 0;
    double partTotal = 0;
    double partLongest = 0;
    qsizetype sent = 0;
    int kept = 0;
    for (int p = 1; p <= pieces; ++p) {
        const QString text = answer.left(p == pieces ? answer.size() : p * step);
        QElapsedTimer clock;
        clock.start();
        sent += markdownToHtmlBody(text).size();
        const double whole = clock.nsecsElapsed() / 1e6;
        clock.restart();
        const int stable = markdownStablePrefixLength(text, kept);
        sent += markdownBodyRange(text, kept, stable).size() + markdownBodyRange(text, stable, int(text.size())).size();
        kept = stable;
        const double part = clock.nsecsElapsed() / 1e6;
        wholeTotal += whole;
        wholeLongest = std::max(wholeLongest, whole);
        partTotal += part;
        partLongest = std::max(partLongest, part);
    }
    out << "streaming 100 KB in " << pieces << " pieces (" << sent / 1000000 << " M units rendered)\n"
        << "  whole body each time:   total " << QString::number(wholeTotal, 'f', 1) << " ms, longest "
        << QString::number(wholeLongest, 'f', 2) << " ms\n"
        << "  stable blocks and tail: total " << QString::number(partTotal, 'f', 1) << " ms, longest "
        << QString::number(partLongest, 'f', 2) << " ms\n";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype megabytes = args.size() > 1 ? args[1].toLongLong() : 10;
    const int repeats = args.size() > 2 ? args[2].toInt() : 3;
    QTextStream out(stdout);

    QStringList answers;
    QList<QByteArray> utf8;
    qsizetype bytes = 0;
    for (quint32 seed = 1; bytes < megabytes * 1000 * 1000; ++seed) {
        const QString answer = MarkdownCorpus::answers(1, seed).constFirst();
        answers << answer;
        utf8 << answer.toUtf8();
        bytes += utf8.constLast().size();
    }
    out << "corpus: " << answers.size() << " answers, " << bytes / 1e6 << " MB UTF-8\n";

    auto report = [&](const char *name, double seconds, qsizetype produced) {
        out << qSetFieldWidth(24) << Qt::left << name << qSetFieldWidth(0) << QString::number(seconds * 1000, 'f', 1)
            << " ms  " << QString::number(bytes / 1e6 / seconds, 'f', 1) << " MB/s  output "
            << QString::number(produced / 1e6, 'f', 1) << " M units\n";
        out.flush();
    };

    qsizetype produced = 0;
    const double ours = bestOf(
        repeats,
        [&] {
            qsizetype size = 0;
            for (const QString &answer : std::as_const(answers))
                size += markdownToHtmlDocument(answer, false, true, {}).size();
            return size;
        },
        &produced);
    report("markdownToHtmlDocument", ours, produced);

#ifdef QM_HAVE_MD4C
    // md4c over every answer with the given flags: the HTML it wrote, in bytes.
    const auto md4cWith = [&utf8](unsigned flags) {
        return [&utf8, flags] {
            qsizetype size = 0;
            for (const QByteArray &answer : std::as_const(utf8))
                size += md4cHtml(answer, flags).size();
            return size;
        };
    };
    const unsigned md4cFlags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_NOHTML;
    const double md4c = bestOf(repeats, md4cWith(md4cFlags), &produced);
    report("md4c md_html", md4c, produced);
    out << "ratio to md4c: " << QString::number(ours / md4c, 'f', 2) << " (target at most 3)\n";
    // md4c reading "$...$" and "$$...$$" as formulas too.
    const double md4cMath = bestOf(repeats, md4cWith(md4cFlags | MD_FLAG_LATEXMATHSPANS), &produced);
    report("md4c with math spans", md4cMath, produced);
    out << "ratio to md4c with math spans: " << QString::number(ours / md4cMath, 'f', 2) << "\n";
#else
    out << "md4c: not built in (pkg-config found no md4c-html)\n";
#endif

    const double reference = bestOf(
        1,
        [&] {
            qsizetype size = 0;
            for (const QString &answer : std::as_const(answers))
                size += MarkdownReference::body(answer).size();
            return size;
        },
        &produced);
    report("regex chain (body only)", reference, produced);

    streaming(out);
    return 0;
}
