/*
 * Turns Markdown into plain text one line at a time. markdownToPlainText keeps three flags (inside
 * a fence, inside a table, just after paragraph text) and sends each line to the raw-code path,
 * the table-row path, a skip, or plainLine. plainLine takes off the block markers and hands the
 * rest to plainInline. plainInline first swaps code spans for kCodeMark so that no later pattern
 * can touch them, then strips images, links, emphasis and escapes, and finally puts the code back
 * in order. PlainWriter gathers the output lines and tracks the length so the loop can stop once
 * the limit is passed.
 */
#include "chat/PlainAnswer.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Stands for a code span while the markers around it are taken away.
constexpr QChar kCodeMark(0xFFFC);
// Nested emphasis ("***a***", "**a _b_**") needs a pass per level.
constexpr int kEmphasisPasses = 4;
// The longest emphasis or link text and link address looked for: an opening marker that is never
// closed costs a look this far ahead, not to the end of the line.
constexpr int kSpanLimit = 300;
constexpr int kAddressLimit = 2000;

// Every pattern gets Unicode properties, so \w, \s and \S also match beyond ASCII. For example, a
// Chinese letter next to "_" counts as a word character.
QRegularExpression pattern(const QString &text, QRegularExpression::PatternOptions options = {})
{
    return QRegularExpression(text, options | QRegularExpression::UseUnicodePropertiesOption);
}

QRegularExpression pattern(const char *text, QRegularExpression::PatternOptions options = {})
{
    return pattern(QString::fromUtf8(text), options);
}

// The pattern with "SPAN" and "ADDRESS" standing for the limits above.
QRegularExpression boundedPattern(const char *text)
{
    // The words are replaced as plain text, so "{0,SPAN}" becomes "{0,300}". Any other "SPAN" or
    // "ADDRESS" in a pattern would be replaced too.
    return pattern(QString::fromUtf8(text)
                       .replace(QLatin1String("SPAN"), QString::number(kSpanLimit))
                       .replace(QLatin1String("ADDRESS"), QString::number(kAddressLimit)));
}

// mark is the fence character, '`' or '~', and length is the size of the opening run. A fence
// closes only on a run of the same character that is at least that long.
struct Fence
{
    QChar mark;
    qsizetype length = 0;
};

bool opensFence(const QString &line, Fence *fence)
{
    // Up to three spaces of indent, then three or more backticks or tildes; captured(2) is the
    // info text after them.
    static const QRegularExpression opening = pattern(R"(^ {0,3}(`{3,}|~{3,})(.*)$)");
    const QRegularExpressionMatch match = opening.match(line);
    if (!match.hasMatch())
        return false;
    const QString marks = match.captured(1);
    // A backtick fence's info text holds no backtick (else the line is inline code).
    if (marks.front() == u'`' && match.captured(2).contains(u'`'))
        return false;
    *fence = {marks.front(), marks.size()};
    return true;
}

bool closesFence(const QString &line, const Fence &fence)
{
    qsizetype at = 0;
    while (at < line.size() && line[at] == u' ')
        ++at;
    if (at > 3)
        return false;
    qsizetype marks = 0;
    while (at < line.size() && line[at] == fence.mark) {
        ++at;
        ++marks;
    }
    // Only whitespace may follow the run. A fence opened with "````" is not closed by "```" but is
    // closed by "`````", and tildes never close a backtick fence.
    return marks >= fence.length && line.mid(at).trimmed().isEmpty();
}

bool isThematicBreak(const QString &line)
{
    // The backreference requires one repeated character. "- - -" and "***" match, but "-*-" does
    // not.
    static const QRegularExpression rule = pattern(R"(^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$)");
    return rule.match(line).hasMatch();
}

bool isLinkDefinition(const QString &line)
{
    // A reference definition such as "[id]: address" has nothing to show, so the caller drops the
    // whole line.
    static const QRegularExpression definition = pattern(R"(^ {0,3}\[[^\]]+\]:[ \t]*\S+)");
    return definition.match(line).hasMatch();
}

// Splits on the "|" that are not escaped; the outer pipes of the row are dropped first.
QStringList splitRow(const QString &line)
{
    // A trailing "\|" is kept as cell content. For example, "| a | b\|c |" becomes " a | b\|c "
    // and then the cells "a" and "b|c".
    QString row = line.trimmed();
    if (row.startsWith(u'|'))
        row.remove(0, 1);
    if (row.endsWith(u'|') && !row.endsWith(QLatin1String("\\|")))
        row.chop(1);
    QStringList cells;
    QString cell;
    for (qsizetype i = 0; i < row.size(); ++i) {
        if (row[i] == u'\\' && i + 1 < row.size() && row[i + 1] == u'|') {
            cell += u'|';
            ++i;
        } else if (row[i] == u'|') {
            cells << cell.trimmed();
            cell.clear();
        } else {
            cell += row[i];
        }
    }
    cells << cell.trimmed();
    return cells;
}

bool isTableDelimiter(const QString &line)
{
    // The line must contain a pipe, so a bare "---" is never taken as a table delimiter. Each cell
    // must be dashes with optional outer colons, as in ":--" or "--:".
    static const QRegularExpression alignment = pattern(R"(^:?-+:?$)");
    if (!line.contains(u'|'))
        return false;
    const QStringList cells = splitRow(line);
    for (const QString &cell : cells) {
        if (!alignment.match(cell).hasMatch())
            return false;
    }
    return true;
}

// Takes code spans out of the line, each replaced by kCodeMark; their texts go to codes in order.
QString takeOutCode(const QString &line, QStringList *codes)
{
    QString out;
    out.reserve(line.size());
    qsizetype i = 0;
    while (i < line.size()) {
        const QChar c = line[i];
        // An escaped pair is copied whole, so an escaped backtick opens no span. The backslash
        // stays for plainInline's unescape pass.
        if (c == u'\\' && i + 1 < line.size()) {
            out += c;
            out += line[i + 1];
            i += 2;
            continue;
        }
        // A kCodeMark already in the text gets its own entry, so that every mark in the output
        // lines up, in order, with one entry in codes.
        if (c == kCodeMark) {
            codes->append(QString(kCodeMark));
            out += kCodeMark;
            ++i;
            continue;
        }
        if (c != u'`') {
            out += c;
            ++i;
            continue;
        }
        qsizetype run = 0;
        while (i + run < line.size() && line[i + run] == u'`')
            ++run;
        // The closing run has exactly as many backticks.
        qsizetype close = i + run;
        qsizetype closeRun = 0;
        while (close < line.size()) {
            close = line.indexOf(u'`', close);
            if (close < 0)
                break;
            closeRun = 0;
            while (close + closeRun < line.size() && line[close + closeRun] == u'`')
                ++closeRun;
            if (closeRun == run)
                break;
            close += closeRun;
        }
        // With no matching close, the opening backticks stay as literal text and the scan goes on
        // after them.
        if (close < 0 || close >= line.size() || closeRun != run) {
            out += line.mid(i, run);
            i += run;
            continue;
        }
        QString code = line.mid(i + run, close - i - run);
        // One space comes off each side only when both are there and the code is not all spaces,
        // so "`` `x` ``" gives "`x`".
        if (code.size() > 2 && code.startsWith(u' ') && code.endsWith(u' ') && !code.trimmed().isEmpty())
            code = code.mid(1, code.size() - 2);
        codes->append(code);
        out += kCodeMark;
        i = close + run;
    }
    return out;
}

QString putBackCode(const QString &line, const QStringList &codes)
{
    QString out;
    qsizetype next = 0;
    for (QChar c : line) {
        if (c == kCodeMark && next < codes.size())
            out += codes.at(next++);
        else
            out += c;
    }
    return out;
}

QString replaceAll(QString text, const QRegularExpression &expression, const QString &with)
{
    return text.replace(expression, with);
}

// The order matters. Images go before links because "![a](b)" contains link syntax: if links went
// first, "!a" would be left. Code spans are out of the text throughout, and escapes are removed
// last so that the (?<!\\) guards still see them.
QString plainInline(const QString &line)
{
    // An address may hold one pair of parentheses, as in "https://e.com/a_(b)".
    static const QRegularExpression image = boundedPattern(
        R"(!\[([^\]]{0,SPAN})\]\([^()\s]{0,ADDRESS}(?:\([^()\s]{0,SPAN}\)[^()\s]{0,SPAN})?(?:\s+"[^"]{0,SPAN}")?\))");
    static const QRegularExpression link = boundedPattern(
        R"(\[([^\]]{1,SPAN})\]\([^()\s]{0,ADDRESS}(?:\([^()\s]{0,SPAN}\)[^()\s]{0,SPAN})?(?:\s+"[^"]{0,SPAN}")?\))");
    static const QRegularExpression referenceLink = boundedPattern(R"(\[([^\]]{1,SPAN})\]\[[^\]]{0,SPAN}\])");
    static const QRegularExpression autoLink = boundedPattern(R"(<((?:https?|ftp|mailto):[^<>\s]{1,ADDRESS})>)");
    static const QRegularExpression emphasis[] = {
        boundedPattern(R"((?<!\\)\*\*(?=\S)(.{1,SPAN}?)(?<=[^\s\\])\*\*)"),
        boundedPattern(R"((?<![\\\w])__(?=\S)(.{1,SPAN}?)(?<=[^\s\\])__(?!\w))"),
        boundedPattern(R"((?<!\\)~~(?=\S)(.{1,SPAN}?)(?<=[^\s\\])~~)"),
        boundedPattern(R"((?<![\\*])\*(?=[^\s*])(.{1,SPAN}?)(?<=[^\s\\*])\*(?!\*))"),
        boundedPattern(R"((?<![\\\w])_(?=[^\s_])(.{1,SPAN}?)(?<=[^\s\\_])_(?!\w))"),
    };
    static const QRegularExpression escaped = pattern(R"(\\([!-/:-@\[-`{-~]))");

    QStringList codes;
    QString text = takeOutCode(line, &codes);
    QRegularExpressionMatch match;
    // Each image is replaced one at a time, because the replacement depends on whether its
    // description is empty.
    while ((match = image.match(text)).hasMatch()) {
        const QString alt = match.captured(1).trimmed();
        text.replace(match.capturedStart(), match.capturedLength(), alt.isEmpty() ? QStringLiteral("[图片]") : alt);
    }
    text = replaceAll(text, link, QStringLiteral("\\1"));
    text = replaceAll(text, referenceLink, QStringLiteral("\\1"));
    text = replaceAll(text, autoLink, QStringLiteral("\\1"));
    // Each pass runs all five emphasis patterns. The loop stops at the first pass that changes
    // nothing, or after kEmphasisPasses passes. The word-boundary guards on "_" and "__" leave
    // names such as "snake_case_name" alone.
    for (int pass = 0; pass < kEmphasisPasses; ++pass) {
        const QString before = text;
        for (const QRegularExpression &expression : emphasis)
            text = replaceAll(text, expression, QStringLiteral("\\1"));
        if (text == before)
            break;
    }
    // A single trailing backslash is a hard line break and is dropped. A trailing "\\" is an
    // escaped backslash, which the next step turns into one backslash.
    if (text.endsWith(u'\\') && !text.endsWith(QLatin1String("\\\\")))
        text.chop(1); // a hard line break
    // Removes the backslash in front of any ASCII punctuation character; the four ranges cover
    // exactly those characters.
    text = replaceAll(text, escaped, QStringLiteral("\\1"));
    return putBackCode(text, codes);
}

QString plainRow(const QString &line)
{
    // A <br> inside a cell becomes a space so that the row stays on one line. Each cell is then
    // made plain on its own, and the cells are joined with tabs.
    static const QRegularExpression lineBreak = pattern(R"(<br\s*/?>)", QRegularExpression::CaseInsensitiveOption);
    QStringList cells = splitRow(line);
    for (QString &cell : cells)
        cell = plainInline(cell.replace(lineBreak, QStringLiteral(" ")));
    return cells.join(u'\t');
}

// A line outside code and tables, its quote markers already gone.
QString plainLine(const QString &line)
{
    // The closing "#" run is dropped, so "## Title ##" gives "Title". A bare "#" gives an empty
    // line, which the caller treats as blank.
    static const QRegularExpression heading = pattern(R"(^ {0,3}#{1,6}(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$)");
    // The leading indentation is captured and put back in front of the marker, so nested items
    // stay indented.
    static const QRegularExpression bullet = pattern(R"(^([ \t]*)[-*+][ \t]+(.*)$)");
    static const QRegularExpression numbered = pattern(R"(^([ \t]*)(\d{1,9}[.)])[ \t]+(.*)$)");
    // Applied only to the text after a bullet marker: " " gives "☐ ", and "x" or "X" gives "☑ ".
    static const QRegularExpression task = pattern(R"(^\[([ xX])\][ \t]+)");

    QRegularExpressionMatch match = heading.match(line);
    if (match.hasMatch())
        return plainInline(match.captured(1));
    match = bullet.match(line);
    if (match.hasMatch()) {
        QString item = match.captured(2);
        const QRegularExpressionMatch box = task.match(item);
        QString marker = QStringLiteral("• ");
        if (box.hasMatch()) {
            marker = box.captured(1) == u" " ? QStringLiteral("☐ ") : QStringLiteral("☑ ");
            item.remove(0, box.capturedLength());
        }
        return match.captured(1) + marker + plainInline(item);
    }
    match = numbered.match(line);
    if (match.hasMatch())
        return match.captured(1) + match.captured(2) + u' ' + plainInline(match.captured(3));
    return plainInline(line);
}

QString withoutQuoteMarkers(const QString &line)
{
    // Each ">" may have up to three spaces before it, and one space after it is eaten. So "> > a"
    // becomes "a", and ">  a" becomes " a".
    qsizetype start = 0;
    while (true) {
        qsizetype at = start;
        while (at < line.size() && at - start < 3 && line[at] == u' ')
            ++at;
        if (at >= line.size() || line[at] != u'>')
            break;
        start = at + 1;
        if (start < line.size() && line[start] == u' ')
            ++start;
    }
    return line.mid(start);
}

bool isBlank(const QString &line)
{
    return line.trimmed().isEmpty();
}

// Collects the lines and knows how long the text would be if it ended now.
class PlainWriter
{
public:
    explicit PlainWriter(qsizetype limit)
        : m_limit(limit)
    {}

    void add(const QString &line)
    {
        // Blank lines before the first line are dropped. m_joinedSize counts one "\n" before every
        // line but the first.
        if (line.isEmpty() && m_lines.isEmpty())
            return;
        m_joinedSize += (m_lines.isEmpty() ? 0 : 1) + line.size();
        m_lines << line;
        // m_textSize only moves on a non-empty line, so text() cuts off trailing blank lines. For
        // example, after "ab" then a blank line, the joined size is 3 but the text size stays 2.
        if (!line.isEmpty())
            m_textSize = m_joinedSize;
    }
    // Blank lines outside code: one between paragraphs.
    void addBlank()
    {
        if (!m_lines.isEmpty() && !m_lines.last().isEmpty())
            add(QString());
    }
    // A negative limit never fills. The text is full only once it is strictly longer than the
    // limit.
    bool full() const { return m_limit >= 0 && m_textSize > m_limit; }
    QString text() const { return m_lines.join(u'\n').left(m_textSize); }

private:
    QStringList m_lines;
    qsizetype m_joinedSize = 0;
    qsizetype m_textSize = 0; // up to the last line that is not empty
    qsizetype m_limit;
};

} // namespace

QString markdownToPlainText(const QString &markdown, qsizetype limit)
{
    static const QRegularExpression underline = pattern(R"(^ {0,3}=+[ \t]*$)");
    QString source = markdown;
    // CRLF is handled first so that it yields one break, not two; then any lone CR also counts as
    // a line end.
    source.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    source.replace(u'\r', u'\n');
    const QStringList lines = source.split(u'\n');
    // For example, a limit of 100 reads each line only to its first 656 characters.
    const qsizetype lineLimit = limit >= 0 ? 4 * limit + 256 : -1;

    PlainWriter out(limit);
    Fence fence;
    bool inFence = false;
    bool inTable = false;
    bool afterText = false; // the line before was a paragraph's
    for (qsizetype i = 0; i < lines.size() && !out.full(); ++i) {
        const QString raw = lines.at(i).left(lineLimit);
        // Inside a fence, lines go out raw, with their indent and quote markers, blank ones
        // included. Only the closing test looks through quote markers.
        if (inFence) {
            if (closesFence(withoutQuoteMarkers(raw), fence))
                inFence = false;
            else
                out.add(raw);
            continue;
        }
        QString line = withoutQuoteMarkers(raw);
        // Trailing blanks are cut before any test, which also removes Markdown's two-space hard
        // break.
        while (line.endsWith(u' ') || line.endsWith(u'\t'))
            line.chop(1);
        // A table ends at a blank line or at the first line without a pipe, and that line is then
        // handled as ordinary text.
        if (inTable && (isBlank(line) || !line.contains(u'|')))
            inTable = false;
        if (inTable) {
            out.add(plainRow(line));
            continue;
        }
        if (isBlank(line)) {
            out.addBlank();
            afterText = false;
            continue;
        }
        // The opening fence line, info text included, never reaches the output.
        if (opensFence(line, &fence)) {
            inFence = true;
            afterText = false;
            continue;
        }
        // A row with a pipe starts a table only when the next line is a delimiter. The delimiter
        // is skipped by the extra ++i.
        if (line.contains(u'|') && i + 1 < lines.size() && isTableDelimiter(withoutQuoteMarkers(lines.at(i + 1)))) {
            out.add(plainRow(line));
            inTable = true;
            ++i;
            continue;
        }
        // An "===" line right after paragraph text is a heading underline and is dropped. A "---"
        // underline is already dropped as a thematic break.
        if (isThematicBreak(line) || isLinkDefinition(line) || (afterText && underline.match(line).hasMatch())) {
            afterText = false;
            continue;
        }
        const QString plain = plainLine(line);
        // A line whose plain form is blank, such as a bare "#", counts as a paragraph gap.
        if (isBlank(plain))
            out.addBlank();
        else
            out.add(plain);
        afterText = true;
    }
    return out.text();
}
