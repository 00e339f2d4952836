#include "tests/webview/MarkdownReference.h"

#include "chat/TextFormat.h"
#include "webview/HtmlSanitizer.h"
#include "webview/MarkdownRenderer.h"
#include "webview/SafeAddress.h"

#include <QRegularExpression>
#include <QStringList>

namespace MarkdownReference {

namespace {

QString escape(QString text)
{
    text.replace(QLatin1String("&"), QLatin1String("&amp;"));
    text.replace(QLatin1String("<"), QLatin1String("&lt;"));
    text.replace(QLatin1String(">"), QLatin1String("&gt;"));
    text.replace(QLatin1String("\""), QLatin1String("&quot;"));
    text.replace(QLatin1String("'"), QLatin1String("&#39;"));
    return text;
}

struct Span
{
    qsizetype begin;
    qsizetype end;
};

bool insideAny(const QList<Span> &spans, qsizetype at)
{
    for (const Span &span : spans) {
        if (span.begin <= at && at < span.end)
            return true;
    }
    return false;
}

// Rules 5 and 6, with a refused address leaving the match as it was. The image pass notes where
// its tags lie in its result; with `guard`, the link pass takes no match that starts inside one
// of them and searches on from the next character.
QString replaceAddresses(const QString &text, const QRegularExpression &expression, bool image, QList<Span> &imageTags,
                         Guard guard)
{
    QString out;
    qsizetype last = 0;
    qsizetype offset = 0;
    while (true) {
        const QRegularExpressionMatch match = expression.match(text, offset);
        if (!match.hasMatch())
            break;
        const QString label = match.captured(1);
        const QString address = match.captured(2);
        const bool allowed = !address.contains(QLatin1Char('"')) &&
                             (image ? isAllowedImageAddress(address) : isAllowedLinkAddress(address));
        if (allowed && !image && guard == Guard::LinksOutsideImageTags && insideAny(imageTags, match.capturedStart())) {
            offset = match.capturedStart() + 1;
            continue;
        }
        out += text.mid(last, match.capturedStart() - last);
        if (!allowed) {
            out += match.captured(0);
        } else if (image) {
            const qsizetype begin = out.size();
            out += QStringLiteral("<img src=\"%1\" alt=\"%2\"/>").arg(address, label);
            imageTags.append({begin, out.size()});
        } else {
            out += QStringLiteral("<a href=\"%1\">%2</a>").arg(address, label);
        }
        offset = last = match.capturedEnd();
    }
    return out + text.mid(last);
}

bool containsImg(const QString &line)
{
    static const QRegularExpression image(QStringLiteral("<img(\\s|>|/)"), QRegularExpression::CaseInsensitiveOption);
    return image.match(line).hasMatch();
}

QString tableRow(const QString &line, bool header)
{
    QString row = line.trimmed();
    if (row.startsWith(QLatin1Char('|')))
        row.remove(0, 1);
    if (row.endsWith(QLatin1Char('|')))
        row.chop(1);
    const QString cellTag = header ? QStringLiteral("th") : QStringLiteral("td");
    QString out = QStringLiteral("<tr>\n");
    for (const QString &cell : row.split(QLatin1Char('|')))
        out += QStringLiteral("    <%1>%2</%1>\n").arg(cellTag, inlineToHtml(cell.trimmed()));
    return out + QStringLiteral("</tr>\n");
}

QString lines(const QString &markdown)
{
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    QString out;
    bool inFence = false;
    bool ulOpen = false;
    bool olOpen = false;
    bool tableOpen = false;
    static const QRegularExpression orderedItem(QStringLiteral("^\\d+\\.\\s+(.*)"));
    for (int i = 0; i < lines.size(); ++i) {
        const QString &l = lines[i];
        const QString t = l.trimmed();
        if (t.startsWith(QLatin1String("```"))) {
            if (inFence) {
                out += QLatin1String("</code></pre>\n");
                inFence = false;
            } else {
                inFence = true;
                out += QLatin1String("<pre><code");
                const QString language = t.mid(3).trimmed();
                if (!language.isEmpty())
                    out += QLatin1String(" class=\"language-") + escape(language) + QLatin1Char('"');
                out += QLatin1Char('>');
            }
        } else if (inFence) {
            out += escape(l) + QLatin1Char('\n');
        } else if (t.isEmpty()) {
            if (ulOpen)
                out += QLatin1String("</ul>\n");
            if (olOpen)
                out += QLatin1String("</ol>\n");
            ulOpen = olOpen = tableOpen = false;
        } else if (t.startsWith(QLatin1String("### "))) {
            out += QLatin1String("<h3>") + inlineToHtml(t.mid(4)) + QLatin1String("</h3>\n");
        } else if (t.startsWith(QLatin1String("## "))) {
            out += QLatin1String("<h2>") + inlineToHtml(t.mid(3)) + QLatin1String("</h2>\n");
        } else if (t.startsWith(QLatin1String("# "))) {
            out += QLatin1String("<h1>") + inlineToHtml(t.mid(2)) + QLatin1String("</h1>\n");
        } else if (t == QLatin1String("---") || t == QLatin1String("***") || t == QLatin1String("___")) {
            out += QLatin1String("<hr>\n");
        } else if (t.count(QLatin1Char('|')) >= 2) {
            const bool wasOpen = tableOpen;
            tableOpen = true;
            if (t.contains(QLatin1String("---")))
                continue;
            if (!wasOpen && i + 1 < lines.size() && lines[i + 1].trimmed().contains(QLatin1Char('|'))) {
                out += QLatin1String("<table>\n") + tableRow(l, true);
                if (lines[i + 1].trimmed().contains(QLatin1String("---")))
                    ++i;
            } else {
                out += tableRow(l, false);
            }
            if (i + 1 >= lines.size() || !lines[i + 1].trimmed().contains(QLatin1Char('|'))) {
                out += QLatin1String("</table>\n");
                tableOpen = false;
            }
        } else if (t.startsWith(QLatin1Char('>'))) {
            out += QLatin1String("<blockquote>") + inlineToHtml(t.mid(1).trimmed()) + QLatin1String("</blockquote>\n");
        } else if (t.startsWith(QLatin1String("- ")) || t.startsWith(QLatin1String("* "))) {
            if (!ulOpen)
                out += QLatin1String("<ul>\n");
            ulOpen = true;
            out += QLatin1String("  <li>") + inlineToHtml(t.mid(2)) + QLatin1String("</li>\n");
        } else if (const QRegularExpressionMatch item = orderedItem.match(t); item.hasMatch()) {
            if (!olOpen)
                out += QLatin1String("<ol>\n");
            olOpen = true;
            out += QLatin1String("  <li>") + inlineToHtml(item.captured(1)) + QLatin1String("</li>\n");
        } else {
            if (ulOpen)
                out += QLatin1String("</ul>\n");
            if (olOpen)
                out += QLatin1String("</ol>\n");
            ulOpen = olOpen = false;
            if (containsImg(l))
                out += sanitizeHtmlTags(l) + QLatin1Char('\n');
            else
                out += QLatin1String("<p>") + inlineToHtml(l) + QLatin1String("</p>\n");
        }
    }
    if (inFence)
        out += QLatin1String("</code></pre>\n");
    if (ulOpen)
        out += QLatin1String("</ul>\n");
    if (olOpen)
        out += QLatin1String("</ol>\n");
    return out;
}

} // namespace

QString inlineToHtml(const QString &text, Guard guard)
{
    static const QRegularExpression bold(QStringLiteral("\\*\\*(.+?)\\*\\*"));
    static const QRegularExpression italic(QStringLiteral("\\*(.+?)\\*"));
    static const QRegularExpression code(QStringLiteral("`([^`]+)`"));
    static const QRegularExpression strike(QStringLiteral("~~(.+?)~~"));
    static const QRegularExpression image(QStringLiteral("!\\[([^\\]]*)\\]\\(([^)]+)\\)"));
    static const QRegularExpression link(QStringLiteral("\\[([^\\]]+)\\]\\(([^)]+)\\)"));
    QString html = escape(text);
    html.replace(bold, QStringLiteral("<strong>\\1</strong>"));
    html.replace(italic, QStringLiteral("<em>\\1</em>"));
    html.replace(code, QStringLiteral("<code>\\1</code>"));
    html.replace(strike, QStringLiteral("<del>\\1</del>"));
    QList<Span> imageTags;
    html = replaceAddresses(html, image, true, imageTags, guard);
    html = replaceAddresses(html, link, false, imageTags, guard);
    return html;
}

QString body(const QString &markdown)
{
    if (isBlockHtml(markdown))
        return sanitizeHtmlTags(markdown);
    return lines(markdown);
}

} // namespace MarkdownReference
