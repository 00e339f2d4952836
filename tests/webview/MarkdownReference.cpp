#include "tests/webview/MarkdownReference.h"

#include "framework/Disclaimer.h"
#include "framework/HtmlEscape.h"
#include "webview/BlockHtml.h"
#include "webview/HtmlSanitizer.h"
#include "webview/MarkdownMath.h"
#include "webview/MarkdownRenderer.h"
#include "webview/SafeAddress.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace MarkdownReference {

namespace {

// & goes first. Replacing it later would turn the & of &lt; into &amp;lt;.
QString escape(QString text)
{
    text.replace(QLatin1String("&"), QLatin1String("&amp;"));
    text.replace(QLatin1String("<"), QLatin1String("&lt;"));
    text.replace(QLatin1String(">"), QLatin1String("&gt;"));
    text.replace(QLatin1String("\""), QLatin1String("&quot;"));
    text.replace(QLatin1String("'"), QLatin1String("&#39;"));
    return text;
}

// A formula of a line: its source with and without delimiters.
struct Formula
{
    // Offset of the match in the text formulasOf searched. inlineToHtml uses it, together with
    // source's length, to cut the formula out.
    qsizetype begin;
    QString source;
    QString content;
    // True for the $$ and \[ forms, false for \( and single $.
    bool display;
};

// Code spans and the four kinds of formula in one expression, leftmost match first; a code span
// is kept as it is.
QList<Formula> formulasOf(const QString &text)
{
    // Alternatives are tried left to right at each position, so a code span claims its backticks
    // before a dollar inside it can open a formula. The single-dollar form allows no space just
    // inside either delimiter and no digit after the closing one. In "$5 and $10", the second $
    // follows a space and cannot close, and as an opener it has no partner, so nothing matches.
    static const QRegularExpression expression(
        QStringLiteral("(`[^`]+`)"
                       "|\\$\\$(?!\\s*\\$\\$)([^\\n]+?)\\$\\$"
                       "|\\\\\\((?!\\s*\\\\\\))([^\\n]+?)\\\\\\)"
                       "|\\\\\\[(?!\\s*\\\\\\])([^\\n]+?)\\\\\\]"
                       "|(?<![\\\\$])\\$(?![\\s$])([^\\n]+?)(?<![\\s\\\\$])\\$(?![\\d$])"));
    QList<Formula> formulas;
    for (const char32_t c : text.toUcs4()) {
        if (c >= 0xF0000 && c <= 0xFFFFF)
            return formulas;
    }
    auto it = expression.globalMatch(text);
    // At most maxInlineFormulas formulas are taken; any later ones stay in the text and are
    // escaped like the rest.
    while (it.hasNext() && formulas.size() < maxInlineFormulas) {
        const QRegularExpressionMatch match = it.next();
        // A code span is skipped here, which leaves its text for the code rule.
        if (match.capturedLength(1) > 0)
            continue;
        for (int group = 2; group <= 5; ++group) {
            // Exactly one of groups 2 to 5 takes part in a non-code match, so each match appends
            // one formula.
            if (match.capturedStart(group) >= 0)
                formulas.append(
                    {match.capturedStart(), match.captured(0), match.captured(group), group != 5 && group != 3});
        }
    }
    return formulas;
}

// The text with each stand-in replaced by what `replacement` gives for its formula.
QString replaceStandIns(const QString &text, const QList<Formula> &formulas,
                        const std::function<QString(const Formula &)> &replacement)
{
    QString out;
    for (const char32_t c : text.toUcs4()) {
        if (c >= 0xF0000 && c < 0xF0000 + char32_t(formulas.size()))
            out += replacement(formulas[int(c - 0xF0000)]);
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

struct Span
{
    qsizetype begin;
    qsizetype end;
};

// Spans are half-open: begin counts as inside, end does not.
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
                         Guard guard, const QList<Formula> &formulas)
{
    // Escaped because the text it goes back into has already been escaped.
    const auto source = [](const Formula &f) { return escape(f.source); };
    QString out;
    qsizetype last = 0;
    qsizetype offset = 0;
    while (true) {
        // offset can run ahead of last after a skipped link; the text between them is copied
        // unchanged at the next copy.
        const QRegularExpressionMatch match = expression.match(text, offset);
        if (!match.hasMatch())
            break;
        // Addresses and image labels hold a formula's source, never its markup.
        const QString label = image ? replaceStandIns(match.captured(1), formulas, source) : match.captured(1);
        const QString address = replaceStandIns(match.captured(2), formulas, source);
        const bool allowed = !address.contains(QLatin1Char('"')) &&
                             (image ? isAllowedImageAddress(address) : isAllowedLinkAddress(address));
        // Only an allowed link is checked against the image spans. A refused one is copied as
        // written in either case.
        if (allowed && !image && guard == Guard::LinksOutsideImageTags && insideAny(imageTags, match.capturedStart())) {
            // Moving offset but not last keeps the skipped text for the next copy. The search
            // resumes one character on, so a later bracket inside the same tag is still tried and
            // skipped.
            offset = match.capturedStart() + 1;
            continue;
        }
        out += text.mid(last, match.capturedStart() - last);
        if (!allowed) {
            out += match.captured(0);
        } else if (image) {
            // Recorded in out's coordinates, which are the coordinates of the text the link pass
            // receives. The image pass must therefore run first, and both passes must use the same
            // list.
            const qsizetype begin = out.size();
            // Addresses that isRemoteImageAddress accepts go into data-remote-src instead of src.
            const QString attribute =
                isRemoteImageAddress(address) ? QStringLiteral("data-remote-src") : QStringLiteral("src");
            out += QStringLiteral("<img %1=\"%2\" alt=\"%3\"/>").arg(attribute, address, label);
            imageTags.append({begin, out.size()});
        } else {
            out += QStringLiteral("<a href=\"%1\">%2</a>").arg(address, label);
        }
        // The next search starts after the replaced match, so no text is rewritten twice in one
        // pass.
        offset = last = match.capturedEnd();
    }
    return out + text.mid(last);
}

bool containsImg(const QString &line)
{
    // "<img" must be followed by whitespace, > or /, so "<imgx" does not count. Case is ignored.
    static const QRegularExpression image(QStringLiteral("<img(\\s|>|/)"), QRegularExpression::CaseInsensitiveOption);
    return image.match(line).hasMatch();
}

QString tableRow(const QString &line, bool header)
{
    // Outer pipes are dropped before splitting, so "| a | b |" gives the cells a and b. A pipe
    // inside a cell splits it as well.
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

// A line starting with "$$" or "\\[" that is a whole block formula, or opens one that a later line
// closes (ends with "$$" or "\\]") before a blank line: the closing line, else -1.
int blockFormulaEnd(const QStringList &lines, int i)
{
    // For "$$x$$", the rest is "x$$" and the inner part is "x", so the line closes itself. "$$ $$"
    // has a blank inner part and "$$a$$b" holds the closer mid-line; both return -1.
    const QString t = lines[i].trimmed();
    QString closer;
    if (t.startsWith(QLatin1String("$$")))
        closer = QStringLiteral("$$");
    else if (t.startsWith(QLatin1String("\\[")))
        closer = QStringLiteral("\\]");
    else
        return -1;
    const QString rest = t.mid(2);
    // The min keeps chopped within the rest's length, so a bare "$$" gives an empty inner part.
    const QString inner = rest.chopped(std::min<qsizetype>(2, rest.size()));
    if (rest.endsWith(closer) && !inner.trimmed().isEmpty() && !inner.contains(closer))
        return i;
    if (rest.contains(closer))
        return -1;
    // A bare opener scans the following lines. A blank line before any closer means the line does
    // not start a block.
    for (int j = i + 1; j < lines.size(); ++j) {
        const QString tj = lines[j].trimmed();
        if (tj.isEmpty())
            return -1;
        if (tj.endsWith(closer))
            return j;
    }
    return -1;
}

QString lines(const QString &markdown)
{
    // inFence, ulOpen, olOpen and tableOpen carry block state from line to line. Each branch below
    // is tried in order, and the first one that fits handles the line.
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
                // The first word of the info string, when it reads as a language name.
                static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9+\\-_#.]+$"));
                // For "```js onclick=x" the first word is js, which becomes the class. A first
                // word holding quotes or angle brackets fails the pattern, and the block gets no
                // class.
                const QString first = t.mid(3).trimmed().section(
                    QRegularExpression(QStringLiteral("\\s"), QRegularExpression::UseUnicodePropertiesOption), 0, 0);
                const QString language = word.match(first).hasMatch() ? first : QString();
                if (!language.isEmpty())
                    out += QLatin1String(" class=\"language-") + escape(language) + QLatin1Char('"');
                out += QLatin1Char('>');
            }
        } else if (inFence) {
            // Fence lines keep their indentation (l, not t). They are escaped and never passed to
            // inlineToHtml.
            out += escape(l) + QLatin1Char('\n');
        } else if (const int closer = blockFormulaEnd(lines, i); closer >= 0) {
            if (ulOpen)
                out += QLatin1String("</ul>\n");
            if (olOpen)
                out += QLatin1String("</ol>\n");
            ulOpen = olOpen = false;
            // Built from the opener's rest and every following line up to the closer, joined with
            // newlines. chop(2) removes the closer, which is two characters in both forms. For the
            // lines "$$", "a+b", "$$" this yields a newline, a+b and a newline.
            QString source = t.mid(2);
            for (int k = i + 1; k <= closer; ++k)
                source += QLatin1Char('\n') + lines[k].trimmed();
            source.chop(2);
            out += QLatin1String("<div class=\"math-block\">") + escape(source) + QLatin1String("</div>\n");
            // Skips the lines the block consumed.
            i = closer;
        } else if (t.isEmpty()) {
            if (ulOpen)
                out += QLatin1String("</ul>\n");
            if (olOpen)
                out += QLatin1String("</ol>\n");
            // A blank line only resets tableOpen; the table element was already closed by the
            // look-ahead below.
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
            // Separator rows are dropped but still leave the table marked open.
            if (t.contains(QLatin1String("---")))
                continue;
            // A first row followed by another piped line is the header, and a separator after it
            // is consumed too. For "|a|b|", "|---|---|", "|1|2|" this gives a th row, skips the
            // separator, then gives a td row.
            if (!wasOpen && i + 1 < lines.size() && lines[i + 1].trimmed().contains(QLatin1Char('|'))) {
                out += QLatin1String("<table>\n") + tableRow(l, true);
                if (lines[i + 1].trimmed().contains(QLatin1String("---")))
                    ++i;
            } else {
                out += tableRow(l, false);
            }
            // The table closes as soon as the next line has no pipe or the input ends.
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
            // A paragraph line holding an img tag goes through sanitizeHtmlTags whole, not through
            // the inline rules.
            if (containsImg(l))
                out += sanitizeHtmlTags(l) + QLatin1Char('\n');
            else
                out += QLatin1String("<p>") + inlineToHtml(l) + QLatin1String("</p>\n");
        }
    }
    // Closes what the input left open. A table needs nothing here because its look-ahead has
    // already closed it.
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
    // Formulas are found in the raw text, so their offsets match it.
    const QList<Formula> formulas = formulasOf(text);
    QString standIns = text;
    if (!formulas.isEmpty()) {
        // Each formula stands in as one character of plane 15 while the rules run.
        QString rebuilt;
        qsizetype from = 0;
        int index = 0;
        for (const Formula &f : formulas) {
            rebuilt += text.mid(from, f.begin - from) + formulaStandIn(index++);
            from = f.begin + f.source.size();
        }
        standIns = rebuilt + text.mid(from);
    }
    QString html = escape(standIns);
    // Bold runs before italic, so a doubled star pair is not read as two single ones.
    html.replace(bold, QStringLiteral("<strong>\\1</strong>"));
    html.replace(italic, QStringLiteral("<em>\\1</em>"));
    html.replace(code, QStringLiteral("<code>\\1</code>"));
    html.replace(strike, QStringLiteral("<del>\\1</del>"));
    QList<Span> imageTags;
    // Images run first, so the link rule cannot take the bracketed part of "![a](b)".
    html = replaceAddresses(html, image, true, imageTags, guard, formulas);
    html = replaceAddresses(html, link, false, imageTags, guard, formulas);
    return replaceStandIns(html, formulas, [](const Formula &f) {
        return QStringLiteral("<span class=\"%1\">%2</span>")
            .arg(f.display ? QStringLiteral("math-display") : QStringLiteral("math-inline"), escape(f.content));
    });
}

QString body(const QString &markdown)
{
    // Input that isBlockHtml accepts skips the markdown rules entirely and is sanitized as a
    // whole.
    if (isBlockHtml(markdown))
        return sanitizeHtmlTags(markdown);
    return lines(markdown);
}

} // namespace MarkdownReference
