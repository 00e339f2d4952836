/*
 * Finds TeX-style formulas in Markdown text and writes them as escaped HTML containers.
 * findInlineFormulas scans one line left to right, skipping code spans. It uses lazy NextWhere
 * searchers, so each closer and line-feed search covers the line at most once. formulaStandIn and
 * formulaStandInAt map a formula index to and from one plane-15 character. blockFormulaStart and
 * closesBlockFormula classify trimmed lines for formulas that span lines.
 */
#include "webview/MarkdownMath.h"

#include "webview/MarkdownInline.h"

#include <algorithm>
#include <functional>

namespace {

constexpr char32_t standInBase = 0xF0000;

// White space as "\s" of a regular expression reads it (ASCII only).
bool isFormulaBlank(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool isStandInHalf(char16_t c)
{
    return c >= 0xDB80 && c <= 0xDBBF; // high surrogates of U+F0000 to U+FFFFF
}

// The first position at or after `from` that satisfies a test, for positions that never decrease:
// each position is tested once.
class NextWhere
{
public:
    NextWhere(QStringView text, std::function<bool(qsizetype)> test)
        : m_text(text)
        , m_test(std::move(test))
    {}

    // -1 when there is none.
    qsizetype at(qsizetype from)
    {
        // A cached hit still at or after `from` is reused. A cached -1 means the scan reached the
        // end, which stays true for any later `from`. The initial -2 is below any `from`, so it
        // forces a scan.
        if (m_found >= from || m_found == -1)
            return m_found;
        // Resuming at m_scanned keeps positions already rejected from being tested again.
        for (qsizetype i = std::max(from, m_scanned); i < m_text.size(); ++i) {
            if (m_test(i)) {
                m_scanned = i + 1;
                return m_found = i;
            }
        }
        m_scanned = m_text.size();
        return m_found = -1;
    }

private:
    QStringView m_text;
    std::function<bool(qsizetype)> m_test;
    qsizetype m_found = -2; // -2: not asked yet
    qsizetype m_scanned = 0;
};

} // namespace

std::vector<InlineFormula> findInlineFormulas(QStringView text)
{
    std::vector<InlineFormula> found;
    // Every opener starts with "$" or "\", so a line with neither has no formula.
    if (!text.contains(u'$') && !text.contains(u'\\'))
        return found;
    for (const QChar c : text) {
        if (isStandInHalf(c.unicode()))
            return found;
    }
    const qsizetype n = text.size();
    // Positions outside the line read as 0, which matches no delimiter or blank, so tests at i - 1
    // or i + 1 need no bounds checks.
    auto at = [&](qsizetype i) { return i >= 0 && i < n ? text[i].unicode() : char16_t(0); };
    auto pairAt = [&](qsizetype i, char16_t a, char16_t b) { return at(i) == a && at(i + 1) == b; };

    NextWhere lineFeed(text, [&](qsizetype i) { return at(i) == u'\n'; });
    NextWhere doubleDollar(text, [&](qsizetype i) { return pairAt(i, u'$', u'$'); });
    NextWhere parenCloser(text, [&](qsizetype i) { return pairAt(i, u'\\', u')'); });
    NextWhere bracketCloser(text, [&](qsizetype i) { return pairAt(i, u'\\', u']'); });
    // For "$5 and $10", the "$" at 7 follows a blank and the "$" in "$10" has no closer, so both
    // stay text.
    NextWhere dollarCloser(text, [&](qsizetype i) {
        const char16_t before = at(i - 1);
        const char16_t after = at(i + 1);
        return at(i) == u'$' && !isFormulaBlank(before) && before != u'\\' && before != u'$' &&
               !(after >= u'0' && after <= u'9') && after != u'$';
    });

    // A two-character opener at p whose closer is found by `closer`: the formula's end, or -1.
    auto delimited = [&](qsizetype p, char16_t closeA, char16_t closeB, NextWhere &closer) -> qsizetype {
        // Skips the blanks after the opener. If the closer follows at once, as in "$$  $$", the
        // formula would hold only white space.
        qsizetype run = p + 2;
        while (run < n && isFormulaBlank(at(run)))
            ++run;
        if (pairAt(run, closeA, closeB))
            return -1; // only white space
        // The content is non-empty here, so the closer cannot start before p + 3. For "$$x$$" it
        // is found at 3.
        const qsizetype end = closer.at(p + 3);
        const qsizetype feed = lineFeed.at(p + 2);
        if (end < 0 || (feed >= 0 && feed < end))
            return -1;
        return end;
    };

    qsizetype p = 0;
    while (p < n && found.size() < size_t(maxInlineFormulas)) {
        const char16_t c = at(p);
        if (c == u'`') {
            // An unclosed backtick, or an empty "``", skips only itself.
            const qsizetype closer = text.indexOf(u'`', p + 1);
            p = closer > p + 1 ? closer + 1 : p + 1;
            continue;
        }
        // When "$$" fails, p advances by one. The second "$" then follows a "$", so it cannot open
        // a single-dollar formula.
        if (c == u'$' && at(p + 1) == u'$') {
            const qsizetype closer = delimited(p, u'$', u'$', doubleDollar);
            if (closer >= 0) {
                found.push_back({p, closer + 2, p + 2, closer, true});
                p = closer + 2;
                continue;
            }
        } else if (c == u'$') {
            const char16_t before = at(p - 1);
            const char16_t next = at(p + 1);
            if (before != u'\\' && before != u'$' && p + 1 < n && !isFormulaBlank(next) && next != u'$') {
                // The opener's next character is non-blank content, so the closer is searched from
                // p + 2.
                const qsizetype closer = dollarCloser.at(p + 2);
                const qsizetype feed = lineFeed.at(p + 1);
                if (closer >= 0 && (feed < 0 || feed > closer)) {
                    found.push_back({p, closer + 1, p + 1, closer, false});
                    p = closer + 1;
                    continue;
                }
            }
        } else if (c == u'\\' && (at(p + 1) == u'(' || at(p + 1) == u'[')) {
            const bool display = at(p + 1) == u'[';
            const qsizetype closer =
                display ? delimited(p, u'\\', u']', bracketCloser) : delimited(p, u'\\', u')', parenCloser);
            if (closer >= 0) {
                found.push_back({p, closer + 2, p + 2, closer, display});
                p = closer + 2;
                continue;
            }
        }
        ++p;
    }
    return found;
}

QString formulaStandIn(int index)
{
    // Index 3 gives U+F0003, written as the two units 0xDB80 0xDC03.
    const char32_t code = standInBase + char32_t(index);
    return QString::fromUcs4(&code, 1);
}

int formulaStandInAt(QStringView text, qsizetype at)
{
    // Both halves must be present. A lone high half at the end of the text gives -1.
    if (at + 1 >= text.size() || !isStandInHalf(text[at].unicode()) || !text[at + 1].isLowSurrogate())
        return -1;
    return int(QChar::surrogateToUcs4(text[at], text[at + 1]) - standInBase);
}

void appendInlineFormula(QString &out, QStringView source, bool display)
{
    out += display ? QLatin1String("<span class=\"math-display\">") : QLatin1String("<span class=\"math-inline\">");
    appendMarkdownEscaped(out, source);
    out += QLatin1String("</span>");
}

void appendBlockFormula(QString &out, QStringView source)
{
    out += QLatin1String("<div class=\"math-block\">");
    appendMarkdownEscaped(out, source);
    out += QLatin1String("</div>\n");
}

namespace {

QStringView closerOf(BlockFormulaKind kind)
{
    // Both closers are two units long, which the chopped(2) calls rely on.
    return kind == BlockFormulaKind::Dollars ? QStringView(u"$$") : QStringView(u"\\]");
}

} // namespace

BlockFormulaStart blockFormulaStart(QStringView trimmedLine)
{
    BlockFormulaStart start;
    if (trimmedLine.startsWith(u"$$"))
        start.kind = BlockFormulaKind::Dollars;
    else if (trimmedLine.startsWith(u"\\["))
        start.kind = BlockFormulaKind::Brackets;
    else
        return start;
    const QStringView closer = closerOf(start.kind);
    const QStringView rest = trimmedLine.mid(2);
    // "$$x$$" gives rest "x$$" and content "x". For "$$a$$b$$", the inner "a$$b" still holds a
    // closer, so it is not closed on the line.
    if (rest.endsWith(closer)) {
        const QStringView inner = rest.chopped(2);
        if (!inner.trimmed().isEmpty() && !inner.contains(closer)) {
            start.closedOnLine = true;
            start.content = inner;
            return start;
        }
    }
    // A closer elsewhere on the line, as in "$$ $$" or "$$a$$b$$", means no block starts here.
    if (rest.contains(closer))
        return {};
    start.content = rest;
    return start;
}

bool closesBlockFormula(QStringView trimmedLine, BlockFormulaKind kind, QStringView *content)
{
    // A line that is exactly "$$" closes a Dollars block with empty content.
    if (kind == BlockFormulaKind::None || !trimmedLine.endsWith(closerOf(kind)))
        return false;
    if (content)
        *content = trimmedLine.chopped(2);
    return true;
}
