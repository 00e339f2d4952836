#include "webview/MarkdownRenderer.h"

#include "framework/Disclaimer.h"
#include "framework/HtmlEscape.h"
#include "webview/BlockHtml.h"
#include "toolkitui/DesignTokens.h"
#include "webview/MarkdownInline.h"
#include "webview/MarkdownMath.h"

#include <QStringView>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

struct LineState
{
    bool inFence = false;
    bool ulOpen = false;
    bool olOpen = false;
    bool tableOpen = false;
    // The cells the open table holds, and whether it was closed early for holding the most.
    int tableCells = 0;
    bool tableFull = false;

    bool isReset() const { return !inFence && !ulOpen && !olOpen && !tableOpen; }
};

// A fence's language: the first word of its info string when each of its characters may name one
// (ASCII letters and digits, "+", "-", "_", "#", "."), else none.
QStringView fenceLanguage(QStringView info)
{
    qsizetype end = 0;
    while (end < info.size() && !info[end].isSpace())
        ++end;
    const QStringView word = info.first(end);
    for (const QChar c : word) {
        const char16_t u = c.unicode();
        const bool named = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                           u == u'+' || u == u'-' || u == u'_' || u == u'#' || u == u'.';
        if (!named)
            return {};
    }
    return word;
}

bool isRegexBlank(QChar c)
{
    // ASCII white space as the ordered-item expression reads it.
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

// "^\d+\.\s+(.*)" on a trimmed line: the item text, or a null view.
QStringView orderedItemText(QStringView t)
{
    qsizetype i = 0;
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9')
        ++i;
    if (i == 0 || i >= t.size() || t[i] != u'.')
        return {};
    ++i;
    const qsizetype blanks = i;
    while (i < t.size() && isRegexBlank(t[i]))
        ++i;
    if (i == blanks)
        return {};
    const qsizetype lineFeed = t.indexOf(u'\n', i);
    return t.mid(i, (lineFeed < 0 ? t.size() : lineFeed) - i);
}

bool isRule(QStringView t)
{
    return t == u"---" || t == u"***" || t == u"___";
}

// The cells appendMarkdownTableRow writes for the line.
int markdownTableRowCells(QStringView line)
{
    QStringView row = line.trimmed();
    if (row.startsWith(u'|'))
        row = row.mid(1);
    if (row.endsWith(u'|'))
        row.chop(1);
    return int(std::min<qsizetype>(row.count(u'|') + 1, kMaxTableColumns));
}

void appendMarkdownTableRow(QString &out, QStringView line, bool header)
{
    QStringView row = line.trimmed();
    if (row.startsWith(u'|'))
        row = row.mid(1);
    if (row.endsWith(u'|'))
        row.chop(1);
    const QLatin1String open = header ? QLatin1String("    <th>") : QLatin1String("    <td>");
    const QLatin1String close = header ? QLatin1String("</th>\n") : QLatin1String("</td>\n");
    out += QLatin1String("<tr>\n");
    qsizetype from = 0;
    // A row of more cells than a table may hold keeps the rest, bars and all, in its last cell.
    for (int column = 1;; ++column) {
        const qsizetype bar = column < kMaxTableColumns ? row.indexOf(u'|', from) : -1;
        const QStringView cell = row.mid(from, (bar < 0 ? row.size() : bar) - from);
        out += open;
        appendMarkdownInline(out, cell.trimmed());
        out += close;
        if (bar < 0)
            break;
        from = bar + 1;
    }
    out += QLatin1String("</tr>\n");
}

// Writes to the body, or nowhere when only the stable cut is wanted.
class Emitter
{
public:
    explicit Emitter(QString *out)
        : m_out(out)
    {}

    Emitter &operator+=(QLatin1String text)
    {
        if (m_out)
            *m_out += text;
        return *this;
    }
    Emitter &operator+=(QChar c)
    {
        if (m_out)
            *m_out += c;
        return *this;
    }
    void escaped(QStringView text)
    {
        if (m_out)
            appendMarkdownEscaped(*m_out, text);
    }
    void inlined(QStringView text)
    {
        if (m_out)
            appendMarkdownInline(*m_out, text);
    }
    void tableRow(QStringView line, bool header)
    {
        if (m_out)
            appendMarkdownTableRow(*m_out, line, header);
    }
    void blockFormula(QStringView source)
    {
        if (m_out)
            appendBlockFormula(*m_out, source);
    }
    void rawHtmlOrParagraph(QStringView line)
    {
        if (!m_out)
            return;
        if (containsImgTag(line)) {
            *m_out += sanitizeHtmlTags(line.toString());
            *m_out += QLatin1Char('\n');
        } else {
            *m_out += QLatin1String("<p>");
            appendMarkdownInline(*m_out, line);
            *m_out += QLatin1String("</p>\n");
        }
    }

private:
    QString *m_out;
};

void closeLists(Emitter &out, LineState &state)
{
    if (state.ulOpen)
        out += QLatin1String("</ul>\n");
    if (state.olOpen)
        out += QLatin1String("</ol>\n");
    state.ulOpen = false;
    state.olOpen = false;
}

// The line rules over `text`. Writes the body to `out` when given, and the position of the last
// stable cut to `stable` when given: a line start where nothing is open and every line that was
// looked at is finished (ends in a line feed), so the lines before it render the same whatever
// follows.
void renderLines(QStringView text, QString *out, int *stable)
{
    std::vector<qsizetype> starts;
    starts.push_back(0);
    for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1))
        starts.push_back(at + 1);
    const qsizetype lineCount = qsizetype(starts.size());
    const qsizetype lastLine = lineCount - 1; // the only line that may still grow
    auto line = [&](qsizetype i) {
        const qsizetype end = i + 1 < lineCount ? starts[size_t(i + 1)] - 1 : text.size();
        return text.mid(starts[size_t(i)], end - starts[size_t(i)]);
    };

    Emitter o(out);
    LineState state;
    qsizetype lookedAt = -1;
    if (stable)
        *stable = 0;
    // Per kind of block formula: openers before this line find no closer (the search from an
    // earlier opener ended here without one), so the search is not made again.
    qsizetype noCloserBefore[3] = {0, 0, 0};
    QString formula;

    for (qsizetype i = 0; i < lineCount; ++i) {
        // A cut needs every line looked at to be finished: only the last line may still grow.
        if (stable && i > 0 && state.isReset() && lookedAt < lastLine)
            *stable = int(starts[size_t(i)]);
        const QStringView l = line(i);
        const QStringView t = l.trimmed();

        if (t.startsWith(u"```")) {
            if (state.inFence) {
                o += QLatin1String("</code></pre>\n");
                state.inFence = false;
            } else {
                state.inFence = true;
                o += QLatin1String("<pre><code");
                const QStringView language = fenceLanguage(t.mid(3).trimmed());
                if (!language.isEmpty()) {
                    o += QLatin1String(" class=\"language-");
                    o.escaped(language);
                    o += QLatin1Char('"');
                }
                o += QLatin1Char('>');
            }
            continue;
        }
        if (state.inFence) {
            o.escaped(l);
            o += QLatin1Char('\n');
            continue;
        }
        // A block formula: on this line, or up to a later line that closes it before any blank
        // line. Until such a line or a finished blank line comes, the opener is ordinary text.
        if (const BlockFormulaStart opening = blockFormulaStart(t); opening.kind != BlockFormulaKind::None) {
            qsizetype closer = opening.closedOnLine ? i : -1;
            const int kind = int(opening.kind);
            if (closer < 0 && i >= noCloserBefore[kind]) {
                qsizetype j = i + 1;
                for (; j < lineCount; ++j) {
                    const QStringView tj = line(j).trimmed();
                    if (tj.isEmpty() || closesBlockFormula(tj, opening.kind, nullptr))
                        break;
                }
                const bool closes = j < lineCount && !line(j).trimmed().isEmpty();
                if (closes) {
                    closer = j;
                } else {
                    // A blank last line may still grow into text.
                    lookedAt = std::max(lookedAt, std::min(j, lastLine));
                    noCloserBefore[kind] = j;
                }
            } else if (closer < 0) {
                lookedAt = std::max(lookedAt, std::min(noCloserBefore[kind], lastLine));
            }
            if (closer >= 0) {
                lookedAt = std::max(lookedAt, closer);
                closeLists(o, state);
                if (out) {
                    formula = opening.content.toString();
                    for (qsizetype k = i + 1; k <= closer; ++k) {
                        QStringView piece = line(k).trimmed();
                        if (k == closer)
                            closesBlockFormula(piece, opening.kind, &piece);
                        formula += QLatin1Char('\n');
                        formula += piece;
                    }
                    o.blockFormula(formula);
                }
                i = closer;
                continue;
            }
        }
        if (t.isEmpty()) {
            closeLists(o, state);
            state.tableOpen = false;
            state.tableFull = false;
            state.tableCells = 0;
            continue;
        }
        if (t.startsWith(u"### ")) {
            o += QLatin1String("<h3>");
            o.inlined(t.mid(4));
            o += QLatin1String("</h3>\n");
            continue;
        }
        if (t.startsWith(u"## ")) {
            o += QLatin1String("<h2>");
            o.inlined(t.mid(3));
            o += QLatin1String("</h2>\n");
            continue;
        }
        if (t.startsWith(u"# ")) {
            o += QLatin1String("<h1>");
            o.inlined(t.mid(2));
            o += QLatin1String("</h1>\n");
            continue;
        }
        if (isRule(t)) {
            o += QLatin1String("<hr>\n");
            continue;
        }
        if (t.count(u'|') >= 2) {
            const bool wasOpen = state.tableOpen;
            state.tableOpen = true;
            if (t.contains(u"---"))
                continue;
            qsizetype next = i + 1;
            if (next < lineCount)
                lookedAt = std::max(lookedAt, next);
            if (!wasOpen && next < lineCount && line(next).trimmed().contains(u'|')) {
                o += QLatin1String("<table>\n");
                o.tableRow(l, true);
                state.tableCells = markdownTableRowCells(l);
                if (line(next).trimmed().contains(u"---")) {
                    i = next;
                    ++next;
                    if (next < lineCount)
                        lookedAt = std::max(lookedAt, next);
                }
            } else if (state.tableFull || state.tableCells + markdownTableRowCells(l) > kMaxTableCells) {
                // Past the most cells a table holds, the rows follow it as lines of text.
                if (!std::exchange(state.tableFull, true))
                    o += QLatin1String("</table>\n");
                o += QLatin1String("<p>");
                o.inlined(t);
                o += QLatin1String("</p>\n");
            } else {
                o.tableRow(l, false);
                state.tableCells += markdownTableRowCells(l);
            }
            if (next >= lineCount || !line(next).trimmed().contains(u'|')) {
                if (!std::exchange(state.tableFull, false))
                    o += QLatin1String("</table>\n");
                state.tableOpen = false;
                state.tableCells = 0;
            }
            continue;
        }
        if (t.startsWith(u'>')) {
            o += QLatin1String("<blockquote>");
            o.inlined(t.mid(1).trimmed());
            o += QLatin1String("</blockquote>\n");
            continue;
        }
        if (t.startsWith(u"- ") || t.startsWith(u"* ")) {
            if (!state.ulOpen) {
                o += QLatin1String("<ul>\n");
                state.ulOpen = true;
            }
            o += QLatin1String("  <li>");
            o.inlined(t.mid(2));
            o += QLatin1String("</li>\n");
            continue;
        }
        const QStringView item = orderedItemText(t);
        if (!item.isNull()) {
            if (!state.olOpen) {
                o += QLatin1String("<ol>\n");
                state.olOpen = true;
            }
            o += QLatin1String("  <li>");
            o.inlined(item);
            o += QLatin1String("</li>\n");
            continue;
        }
        closeLists(o, state);
        o.rawHtmlOrParagraph(l);
    }
    if (state.inFence)
        o += QLatin1String("</code></pre>\n");
    if (state.ulOpen)
        o += QLatin1String("</ul>\n");
    if (state.olOpen)
        o += QLatin1String("</ol>\n");
}

QString renderLines(QStringView text)
{
    QString out;
    out.reserve(text.size() + text.size() / 2 + 64);
    renderLines(text, &out, nullptr);
    return out;
}

// Whether a text that starts like this one can still turn out to start with a block-level tag
// (or stop doing so) once more text follows. The block test reads at most the first twelve
// characters of the trimmed text ("<blockquote" and one more), so a character that is not white
// space beyond them settles it.
bool blockHtmlSettled(QStringView text)
{
    const QStringView left = text.trimmed();
    if (left.isEmpty())
        return false;
    if (left[0] != u'<')
        return true;
    return left.size() > 12;
}

} // namespace

QString markdownEscapeHtml(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    appendMarkdownEscaped(out, text);
    return out;
}

QString markdownInlineToHtml(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    appendMarkdownInline(out, text);
    return out;
}

QString markdownTableRow(const QString &line, bool header)
{
    QString out;
    appendMarkdownTableRow(out, line, header);
    return out;
}

QString markdownDocumentHead(bool dark)
{
    using ToolkitUI::DesignTokens::value;
    const QString surface = value(QStringLiteral("bg.surface"), dark);
    const QString subtle = value(QStringLiteral("bg.subtle"), dark);
    const QString window = value(QStringLiteral("bg.window"), dark);
    const QString primary = value(QStringLiteral("text.primary"), dark);
    const QString secondary = value(QStringLiteral("text.secondary"), dark);
    const QString border = value(QStringLiteral("border"), dark);
    const QString borderStrong = value(QStringLiteral("border.strong"), dark);
    const QString accent = value(QStringLiteral("accent"), dark);

    QString head;
    head += QLatin1String("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<style>\n");
    head +=
        QLatin1String(
            "body { font-family: 'Segoe UI', Roboto, Arial, sans-serif; font-size: calc(14px * var(--font-scale, 1)); "
            "line-height: 1.6; background-color: ") +
        surface + QLatin1String("; color: ") + primary + QLatin1String("; padding: 10px; }\n");
    head += QLatin1String("pre { background: ") + subtle + QLatin1String("; border: 1px solid ") + border +
            QLatin1String("; border-radius: 4px; padding: 10px; overflow-x: auto; }\n");
    head += QLatin1String(
        "code { font-family: 'Consolas', 'Courier New', monospace; font-size: calc(13px * var(--font-scale, 1)); }\n");
    head += QLatin1String("pre code { background: none; padding: 0; }\n");
    head += QLatin1String("table { border-collapse: collapse; width: 100%; margin: 8px 0; }\n");
    head += QLatin1String("th, td { border: 1px solid ") + border +
            QLatin1String("; padding: 6px 10px; text-align: left; }\n");
    head += QLatin1String("th { background: ") + subtle + QLatin1String("; font-weight: bold; }\n");
    head += QLatin1String("tr:nth-child(even) { background: ") + window + QLatin1String("; }\n");
    head += QLatin1String("tr:hover { background: ") + subtle + QLatin1String("; }\n");
    head += QLatin1String("blockquote { border-left: 4px solid ") + borderStrong +
            QLatin1String("; margin: 0; padding: 4px 12px; color: ") + secondary + QLatin1String("; }\n");
    head += QLatin1String("img { max-width: 100%; }\n");
    head += QLatin1String("a { color: ") + accent + QLatin1String("; }\n");
    head += QLatin1String(".model-statement { margin-top: 12px; padding-top: 6px; border-top: 1px solid ") + border +
            QLatin1String("; color: ") + secondary +
            QLatin1String("; font-size: calc(12px * var(--font-scale, 1)); }\n");
    head += QLatin1String("h1, h2, h3, h4, h5, h6 { margin: 10px 0 6px 0; }\n");
    head += QLatin1String("</style>\n</head>\n<body>\n<div id=\"content\">\n");
    return head;
}

QString markdownToHtmlBody(const QString &markdown)
{
    // Block-level HTML is taken as HTML, but only what the sanitiser lets through.
    if (isBlockHtml(markdown))
        return sanitizeHtmlTags(markdown);
    return renderLines(markdown);
}

QString markdownStatementHtml(const QString &statement)
{
    return QLatin1String("<div class=\"model-statement\">") + escapeHtml(textOrDisclaimer(statement)) +
           QLatin1String("</div>\n");
}

QString markdownDocumentEnd()
{
    return QStringLiteral("</div>\n</body>\n</html>\n");
}

QString markdownToHtmlDocument(const QString &markdown, bool dark, bool showStatement, const QString &statement)
{
    QString document = markdownDocumentHead(dark);
    document += markdownToHtmlBody(markdown);
    if (showStatement)
        document += markdownStatementHtml(statement);
    document += markdownDocumentEnd();
    return document;
}

int markdownStablePrefixLength(const QString &markdown, int from)
{
    if (!blockHtmlSettled(markdown) || isBlockHtml(markdown))
        return 0;
    if (from < 0 || from > markdown.size() || (from > 0 && markdown[from - 1] != u'\n'))
        from = 0;
    int stable = 0;
    renderLines(QStringView(markdown).mid(from), nullptr, &stable);
    return from + stable;
}

QString markdownBodyRange(const QString &markdown, int from, int to)
{
    from = std::clamp(from, 0, int(markdown.size()));
    to = std::clamp(to, from, int(markdown.size()));
    if (from == 0)
        return markdownToHtmlBody(to == markdown.size() ? markdown : markdown.left(to));
    return renderLines(QStringView(markdown).mid(from, to - from));
}
