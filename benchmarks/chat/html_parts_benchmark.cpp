// Times partsFromHtml, the conversion of a stored question's HTML, over nesting depths and sizes on
// both sides of the limits where it stops using a QTextDocument. Run by hand on a release build:
//   html_parts_benchmark
#include "chat/ContentPart.h"
#include "chat/LinearHtmlParts.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextStream>

namespace {

QString nestedDivs(int depth)
{
    return QStringLiteral("<div>").repeated(depth) + QStringLiteral("问题") + QStringLiteral("</div>").repeated(depth);
}

QString flatParagraphs(int count)
{
    return QStringLiteral("<p>一行文字</p>").repeated(count);
}

void time(QTextStream &out, const QString &label, const QString &html)
{
    const HtmlShape shape = measureHtml(html);
    QElapsedTimer timer;
    timer.start();
    const QList<ContentPart> parts = partsFromHtml(html);
    out << label << ": " << html.size() << " chars, depth " << shape.depth << ", " << shape.tags << " tags, "
        << (shape.fitsTextDocument() ? "document" : "one pass") << ", " << parts.size() << " parts, "
        << timer.nsecsElapsed() / 1000000.0 << " ms\n";
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    for (int depth : {64, 128, 256, 257, 1000, 10000, 40000})
        time(out, QStringLiteral("nested divs %1").arg(depth), nestedDivs(depth));
    for (int count : {1000, 5000, 10000, 10001, 50000})
        time(out, QStringLiteral("flat paragraphs %1").arg(count), flatParagraphs(count));
    return 0;
}
