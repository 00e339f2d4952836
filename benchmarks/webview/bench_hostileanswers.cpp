// Answers shaped to cost the answer page as much as they can, each beside a plain answer of the
// same length class, shown in the answer viewer's real page (offscreen). For each: the time from
// setAnswer to the page showing its last line (laid out, at its next frame) and the peak memory
// (VmHWM) of the page's process, read after the view was scrolled to the end and given a second
// and a half for the work that waits (highlighting in the worker, formulas coming into view).
// Every answer gets a fresh view, so every peak is its own; three runs, min / median / max.
//   bench_hostileanswers [runs] [pattern of the answers' names]

#include "benchmarks/support/WebEngineEnvironment.h"
#include "tests/support/TempProfile.h"
#include "webview/AnswerWebView.h"
#include "webview/ViewFactory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextStream>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <vector>

namespace {

// Appended to every answer's last paragraph by add in shapes; the observer script installed in
// measure counts the answer as shown once the content's text contains it.
const QString endMarker = QStringLiteral("【完】");
// Never loaded: the page's script hands it to bridge.openLink once the last line has been laid
// out, and the link callback given to the view in measure compares every URL it gets with it to
// stamp the time.
const QUrl shownEnd(QStringLiteral("https://shown.example/end"));

// Repeats one mixed Latin and Chinese paragraph until the text reaches at least characters, so the
// result overshoots by less than one paragraph; it is the plain answer each group of shapes is
// compared with.
QString prose(int characters)
{
    const QString line =
        QStringLiteral("The model answers in plain sentences, and 模型用中文和英文回答问题 so the page "
                       "lays out ordinary paragraphs of text.\n\n");
    QString text;
    while (text.size() < characters)
        text += line;
    return text;
}

// The CRC-32 each PNG chunk ends with, taken byte by byte through a table built once, on the first
// call.
quint32 crc32(const QByteArray &bytes)
{
    static const std::vector<quint32> table = [] {
        std::vector<quint32> t(256);
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : bytes)
        c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// PNG stores lengths, dimensions and checksums most significant byte first: bigEndian(0x01020304)
// yields the bytes 01 02 03 04.
QByteArray bigEndian(quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(bytes, 4);
}

// A chunk is its data length, then type and data, then the checksum over type and data only, which
// is why the CRC is taken over body and not over the length.
QByteArray chunk(const char *type, const QByteArray &data)
{
    const QByteArray body = QByteArray(type) + data;
    return bigEndian(quint32(data.size())) + body + bigEndian(crc32(body));
}

// A valid black PNG of 1 bit per pixel: a few kilobytes whatever its size.
QString pngAddress(quint32 width, quint32 height)
{
    // Each row is a filter byte followed by one bit per pixel rounded up to whole bytes: 20000
    // pixels wide gives 1 + 2500 = 2501 bytes, so 20000 rows make about 50 MB of zeros, which
    // compress to almost nothing.
    const qsizetype row = 1 + (width + 7) / 8;
    const QByteArray raw(row * height, '\0');
    // qCompress puts the uncompressed length in four bytes before the zlib stream; mid(4) drops
    // them so IDAT holds the stream alone.
    const QByteArray compressed = qCompress(raw, 9).mid(4); // a zlib stream
    const QByteArray header = bigEndian(width) + bigEndian(height) + QByteArray("\x01\x00\x00\x00\x00", 5);
    const QByteArray png =
        QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", compressed) + chunk("IEND", {});
    // Base64 grows the PNG by a third; the size printed in the shape's name is taken from this
    // text.
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// A named answer: the name is what the filter pattern is matched against and what the table
// prints.
struct Shape
{
    QString name;
    QString answer;
};

// Groups of shapes, each opened by a plain answer of about the length of the hostile ones after
// it, so their times and peaks can be read side by side.
QList<Shape> shapes()
{
    QList<Shape> list;
    // Every answer ends in a paragraph carrying endMarker, so the page has shown everything once
    // that text appears.
    const auto add = [&](const QString &name, const QString &answer) {
        list.append({name, answer + QStringLiteral("\n\n最后一行 ") + endMarker + QStringLiteral("\n")});
    };
    // Formulas.
    add(QStringLiteral("plain 460 KB"), prose(460000));
    // Short numbered paragraphs of formula-like words, growing to at least 480,000 characters, as
    // the plain counterpart to one formula a line.
    QString lines;
    for (int i = 0; lines.size() < 480000; ++i)
        lines += QStringLiteral("第 %1 行 a0 over root b\n\n").arg(i);
    add(QStringLiteral("plain 480 KB in short lines"), lines);
    add(QStringLiteral("20,000 formulas (460 KB)"), QStringLiteral("$\\frac{a_0}{\\sqrt{b}}$ ").repeated(20000));
    add(QStringLiteral("20,000 formulas, one a line"), QStringLiteral("$\\frac{a_0}{\\sqrt{b}}$\n\n").repeated(20000));
    // Highlighting.
    add(QStringLiteral("plain 150 KB"), prose(150000));
    // One java code block holding 49,000 dollar signs and nothing else.
    const QString java = QStringLiteral("```java\n") + QString(49000, u'$') + QStringLiteral("\n```\n\n");
    // The prose with everything but printable ASCII and newlines stripped, so the Chinese goes,
    // fenced as csharp.
    const QString csharp = QStringLiteral("```csharp\n") +
                           prose(49000).remove(QRegularExpression(QStringLiteral("[^\\x20-\\x7e\\n]"))) +
                           QStringLiteral("```\n\n");
    // Numbered C#-like method lines up to at least 49,000 characters, fenced below with no
    // language named.
    QString csharpLike;
    for (int i = 0; csharpLike.size() < 49000; ++i)
        csharpLike += QStringLiteral("public static async Task<int> Method%1(this IList<string> items) { var x = "
                                     "items?.Count ?? 0; return await Task.FromResult(x + %1); }\n")
                          .arg(i);
    const QString unnamed = QStringLiteral("```\n") + csharpLike + QStringLiteral("```\n\n");
    add(QStringLiteral("java fence of 49,000 $"), java);
    add(QStringLiteral("csharp fence over prose"), csharp);
    add(QStringLiteral("unnamed fence like C#"), unnamed);
    add(QStringLiteral("three such blocks"), java + csharp + unnamed);
    // Nesting and tables.
    add(QStringLiteral("plain 900 KB"), prose(900000));
    // 180,000 unclosed div tags of five characters each, 900,000 characters, with text at the
    // deepest level.
    add(QStringLiteral("180,000 nested div (900 KB)"),
        QStringLiteral("<div>").repeated(180000) + QStringLiteral("深处"));
    // Ninety thousand unclosed list and item pairs, each nested one level below the last.
    add(QStringLiteral("nested lists (900 KB)"), QStringLiteral("<ul><li>项").repeated(90000));
    // 400 rows of 200 one-character cells, 2009 characters a row.
    QString wide = QStringLiteral("<table>");
    for (int r = 0; r < 400; ++r)
        wide += QStringLiteral("<tr>") + QStringLiteral("<td>x</td>").repeated(200) + QStringLiteral("</tr>");
    add(QStringLiteral("200-column table, 400 rows (820 KB)"), wide + QStringLiteral("</table>"));
    // Header and delimiter rows of 200 columns, then 1000 body rows of 802 characters each.
    QString markdownTable = QStringLiteral("|") + QStringLiteral(" h |").repeated(200) + QStringLiteral("\n|") +
                            QStringLiteral("---|").repeated(200) + QStringLiteral("\n");
    for (int r = 0; r < 1000; ++r)
        markdownTable += QStringLiteral("|") + QStringLiteral(" x |").repeated(200) + QStringLiteral("\n");
    add(QStringLiteral("markdown table, 200 columns (800 KB)"), markdownTable);
    // Two thousand levels of quotes, then two thousand of list markers, then 1000 lines each
    // nesting 100 rounds of quote, bullet and numbered item.
    add(QStringLiteral("markdown quotes and lists nested"),
        QStringLiteral("> ").repeated(2000) + QStringLiteral("引\n") + QStringLiteral("- ").repeated(2000) +
            QStringLiteral("项\n") + (QStringLiteral("> - 1. ").repeated(100) + QStringLiteral("文\n")).repeated(1000));
    // Pictures.
    add(QStringLiteral("plain 70 KB"), prose(70000));
    // Built once and reused by the next shape, eight times over.
    const QString huge = pngAddress(20000, 20000);
    add(QStringLiteral("png declaring 20000x20000 (%1 KB)").arg(huge.size() / 1000),
        QStringLiteral("![图](%1)").arg(huge));
    add(QStringLiteral("eight of them, as html"), QStringLiteral("<img src=\"%1\">").arg(huge).repeated(8));
    // 6000 pixels wide makes 751 bytes a row before compression.
    const QString allowed = pngAddress(6000, 6000);
    add(QStringLiteral("png of 6000x6000 (allowed)"), QStringLiteral("![图](%1)").arg(allowed));
    add(QStringLiteral("eight of those"), QStringLiteral("![图](%1)\n\n").arg(allowed).repeated(8));
    return list;
}

// Runs script in the page's main world and spins a local loop until its callback arrives or 30 s
// pass; the result is false on timeout and whenever the script's value does not convert to true.
bool runScript(QWebEnginePage *page, const QString &script)
{
    QEventLoop loop;
    bool result = false;
    page->runJavaScript(script, 0, [&](const QVariant &v) {
        result = v.toBool();
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    return result;
}

// Waits without blocking the event loop, so the page's callbacks, timers and the view's signals
// keep arriving meanwhile.
void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Reads one kB field of a process's Linux status file, or -1 when the file cannot be opened or the
// field is missing. For the line "VmHWM:   123456 kB" and field "VmHWM:", the rest is trimmed to
// "123456 kB", split at the space, and 123456 returned.
qint64 statusKb(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

struct Sample
{
    qint64 shownMs = -1; // -1: not shown within the limit
    // Also -1 when the page process's status could not be read.
    qint64 peakKb = -1;
};

// A new view per answer, so VmHWM, the highest resident size the page process reached, belongs to
// this answer alone; an all -1 Sample comes back when the page never gets ready or the watcher
// cannot be installed.
Sample measure(const QString &answer)
{
    QElapsedTimer clock;
    // The clock runs before the view exists because the link callback built into the view reads
    // it.
    clock.start();
    qint64 shownAt = -1;
    AnswerWebView view(nullptr, nullptr, WebViewOptions{{}, [&](const QUrl &url) {
                                                            if (url == shownEnd && shownAt < 0)
                                                                shownAt = clock.elapsed();
                                                        }});
    QSignalSpy ready(&view, &AnswerViewContract::answerReady);
    view.resize(900, 700);
    view.show();
    if (!ready.wait(20000))
        return {};
    // Reaches the inner web view through its object name, so this depends on that name staying
    // m_webView.
    QWebEnginePage *page = view.findChild<QWebEngineView *>(QStringLiteral("m_webView"))->page();
    const qint64 pid = page->renderProcessPid();
    // An answer comes seconds after the page, which has readied the libraries by then.
    for (int i = 0; i < 100 && !runScript(page, QStringLiteral("typesetWarm")); ++i)
        waitMs(50);
    // Installs an observer on the content element that fires once: when the marker is in its text,
    // reading offsetHeight forces layout and requestAnimationFrame waits for the next frame before
    // the page opens shownEnd through its bridge. The script returns true so runScript can tell it
    // ran.
    const QString watch =
        QStringLiteral("(function(){const c=document.getElementById('content');let done=false;"
                       "new MutationObserver(function(){if(done||!c.textContent.includes('%1'))return;"
                       "done=true;void document.body.offsetHeight;requestAnimationFrame(function(){"
                       "bridge.openLink('%2');});}).observe(c,{childList:true,subtree:true,"
                       "characterData:true});return true;})()")
            .arg(endMarker, shownEnd.toString());
    if (!runScript(page, watch))
        return {};
    Sample sample;
    // Taken after all the setup, so the time reported covers only setAnswer onward.
    const qint64 start = clock.elapsed();
    view.setAnswer(answer, false, true, QStringLiteral("内容由AI生成"));
    // Polling every 5 ms only decides when to stop; shownAt is stamped in the link callback, so
    // the poll interval adds nothing to the time. The loop also ends 120 s after start, leaving
    // shownMs at -1.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        if (shownAt >= 0 || clock.elapsed() - start > 120000)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    // Scrolling to the end brings formulas lower in the answer into view, and 1.5 s gives deferred
    // highlighting and typesetting time to run before the peak is read.
    if (shownAt >= 0) {
        sample.shownMs = shownAt - start;
        runScript(page, QStringLiteral("window.scrollTo(0, document.body.scrollHeight); true"));
        waitMs(1500);
    }
    // Read even when the last line never showed, so a run that ran out of time still reports the
    // peak it reached.
    sample.peakKb = statusKb(pid, "VmHWM:");
    return sample;
}

// Sorts and prints min, median and max; the median is the element at size/2, the middle one for
// three runs and the upper of the middle two for an even count. Any -1 gives the not-shown text
// instead, whichever column it is. A scale of 1024 turns kB into MB, rounded to whole units.
QString spread(std::vector<qint64> values, const QString &unit, double scale)
{
    if (std::find(values.begin(), values.end(), -1) != values.end())
        return QStringLiteral("(not shown in 120 s)");
    std::sort(values.begin(), values.end());
    const auto f = [&](qint64 v) { return QString::number(double(v) / scale, 'f', 0); };
    return QStringLiteral("%1 / %2 / %3 %4")
        .arg(f(values.front()), f(values[values.size() / 2]), f(values.back()), unit);
}

} // namespace

int main(int argc, char **argv)
{
    // Called before QApplication is built.
    BenchSupport::prepareOffscreenWebEngine();
    TestSupport::TempProfile profile;
    QApplication app(argc, argv);
    ensureWebResources();

    const QStringList arguments = app.arguments();
    // A run count that is not a number reads as 0 and is raised to 1; without one, 3.
    const int runs = arguments.size() > 1 ? std::max(1, arguments.at(1).toInt()) : 3;
    // A regular expression matched anywhere in the shape's name; empty means every shape.
    const QString filter = arguments.size() > 2 ? arguments.at(2) : QString();
    QTextStream out(stdout);
    // Negative field widths left-align, so names form a left column while the figures align right.
    out << QStringLiteral("%1 %2 %3 %4\n")
               .arg(QStringLiteral("answer"), -40)
               .arg(QStringLiteral("characters"), 11)
               .arg(QStringLiteral("last line shown (min / median / max)"), 38)
               .arg(QStringLiteral("page process peak (min / median / max)"));
    // shapes() builds every answer, data URLs included, before the first measurement.
    for (const Shape &shape : shapes()) {
        if (!filter.isEmpty() && !QRegularExpression(filter).match(shape.name).hasMatch())
            continue;
        std::vector<qint64> times;
        std::vector<qint64> peaks;
        for (int run = 0; run < runs; ++run) {
            const Sample sample = measure(shape.answer);
            times.push_back(sample.shownMs);
            peaks.push_back(sample.peakKb);
        }
        out << QStringLiteral("%1 %2 %3 %4\n")
                   .arg(shape.name, -40)
                   .arg(shape.answer.size(), 11)
                   .arg(spread(times, QStringLiteral("ms"), 1), 38)
                   .arg(spread(peaks, QStringLiteral("MB"), 1024));
        // Flushed per shape so results show while the remaining shapes still run.
        out.flush();
    }
    return 0;
}
