#include "webview/MarkdownInline.h"

#include "webview/HtmlSanitizer.h"
#include "webview/MarkdownMath.h"
#include "webview/SafeAddress.h"

#include <utility>
#include <vector>

// The six inline rules are hand-written scanners, one pass each, in the rules' order. Each pass
// does what a global replacement with its regular expression would do:
//   1 "\*\*(.+?)\*\*"  2 "\*(.+?)\*"  3 "`([^`]+)`"  4 "~~(.+?)~~"
//   5 "!\[([^\]]*)\]\(([^)]+)\)"  6 "\[([^\]]+)\]\(([^)]+)\)"
// Matches are found left to right and never overlap; "." stops at a line feed while the
// bracketed classes do not. A pass that finds nothing leaves its input as it is.
// One exception keeps tags whole: the link pass runs over image tags that the image pass wrote,
// and a link starting inside one of them would put its markup into the image's src or alt value
// (its quote would end that value, and what follows would become attributes). Such a start is
// not taken; the link pass looks for the next "[" instead.
// Formulas never reach the rules: each stands in as one character of plane 15 while they run.
// In an address or an image's label, where markup cannot go, a stand-in becomes the formula's
// escaped source again (before the address is checked); everywhere else its container.

namespace {

// The next position of `c` at or after `from`, remembering the last answer: the callers ask
// with positions that never decrease, so each character is looked at once.
class NextOf
{
public:
    NextOf(QStringView text, char16_t c)
        : m_text(text)
        , m_c(c)
    {}

    qsizetype at(qsizetype from)
    {
        if (!m_known || (m_found >= 0 && m_found < from)) {
            m_found = m_text.indexOf(QChar(m_c), from);
            m_known = true;
        }
        return m_found;
    }

private:
    QStringView m_text;
    char16_t m_c;
    qsizetype m_found = -1;
    bool m_known = false;
};

// Rules 1, 2 and 4: a delimiter, the shortest run of at least one character without a line
// feed, the same delimiter.
bool replaceDelimited(QStringView in, QString &out, QStringView delimiter, QLatin1String open, QLatin1String close)
{
    const qsizetype n = in.size();
    const qsizetype width = delimiter.size();
    NextOf nextLineFeed(in, u'\n');
    qsizetype copied = 0;
    qsizetype from = 0;
    bool matched = false;
    while (true) {
        const qsizetype start = in.indexOf(delimiter, from);
        if (start < 0)
            break;
        const qsizetype lineFeed = nextLineFeed.at(start);
        const qsizetype lineEnd = lineFeed < 0 ? n : lineFeed;
        const qsizetype closer = in.indexOf(delimiter, start + width + 1);
        if (closer < 0 || closer + width > lineEnd) {
            // No later start on this line can find a closer either.
            if (lineEnd >= n)
                break;
            from = lineEnd + 1;
            continue;
        }
        out += in.mid(copied, start - copied);
        out += open;
        out += in.mid(start + width, closer - start - width);
        out += close;
        from = copied = closer + width;
        matched = true;
    }
    if (matched)
        out += in.mid(copied);
    return matched;
}

// Rule 3: a backtick, one or more characters other than a backtick, a backtick.
bool replaceCode(QStringView in, QString &out)
{
    qsizetype copied = 0;
    qsizetype start = in.indexOf(u'`');
    bool matched = false;
    while (start >= 0) {
        const qsizetype closer = in.indexOf(u'`', start + 1);
        if (closer < 0)
            break;
        if (closer == start + 1) {
            start = closer;
            continue;
        }
        out += in.mid(copied, start - copied);
        out += QLatin1String("<code>");
        out += in.mid(start + 1, closer - start - 1);
        out += QLatin1String("</code>");
        copied = closer + 1;
        matched = true;
        start = in.indexOf(u'`', copied);
    }
    if (matched)
        out += in.mid(copied);
    return matched;
}

// The formulas of the text the rules run over, by the index of their stand-ins.
struct Formulas
{
    QStringView source;
    const std::vector<InlineFormula> &found;

    // The text with every stand-in turned back into its formula's escaped source.
    QString expanded(QStringView text) const
    {
        QString out;
        qsizetype copied = 0;
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            const int index = formulaStandInAt(text, i);
            if (index < 0 || size_t(index) >= found.size())
                continue;
            out += text.mid(copied, i - copied);
            const InlineFormula &f = found[size_t(index)];
            appendMarkdownEscaped(out, source.mid(f.begin, f.end - f.begin));
            copied = i + 2;
            ++i;
        }
        if (copied == 0)
            return text.toString();
        out += text.mid(copied);
        return out;
    }

    // The text with every stand-in turned into its formula's container.
    void appendWithContainers(QString &out, QStringView text) const
    {
        qsizetype copied = 0;
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            const int index = formulaStandInAt(text, i);
            if (index < 0 || size_t(index) >= found.size())
                continue;
            out += text.mid(copied, i - copied);
            const InlineFormula &f = found[size_t(index)];
            appendInlineFormula(out, source.mid(f.contentBegin, f.contentEnd - f.contentBegin), f.display);
            copied = i + 2;
            ++i;
        }
        out += text.mid(copied);
    }
};

// A markdown address is escaped text; a raw double quote in it can only come from an image
// converted inside a link's parentheses and would end the attribute early.
bool keepsAddress(QStringView address, bool image)
{
    if (address.contains(u'"'))
        return false;
    return image ? isAllowedImageAddress(address) : isAllowedLinkAddress(address);
}

// Where a tag written by an earlier pass lies in that pass's output: [begin, end).
struct TagSpan
{
    qsizetype begin;
    qsizetype end;
};

// Answers whether positions lie inside one of the tags, for positions that never decrease.
class InsideTags
{
public:
    explicit InsideTags(const std::vector<TagSpan> &tags)
        : m_tags(tags)
    {}

    bool contains(qsizetype at)
    {
        while (m_next < m_tags.size() && m_tags[m_next].end <= at)
            ++m_next;
        return m_next < m_tags.size() && m_tags[m_next].begin <= at;
    }

private:
    const std::vector<TagSpan> &m_tags;
    size_t m_next = 0;
};

// Rules 5 and 6: "![label](address)" and "[label](address)". The label may be empty only for
// an image; the address never. A refused address leaves the match as the text it was. The image
// pass notes the tags it writes in `imageTags`; the link pass takes no start inside them.
bool replaceBracketed(QStringView in, QString &out, bool image, std::vector<TagSpan> &imageTags,
                      const Formulas *formulas)
{
    const qsizetype n = in.size();
    const char16_t lead = image ? u'!' : u'[';
    const qsizetype labelOffset = image ? 2 : 1;
    NextOf closeBracket(in, u']');
    NextOf closeParen(in, u')');
    InsideTags insideImageTag(imageTags);
    qsizetype copied = 0;
    bool matched = false;
    for (qsizetype start = in.indexOf(QChar(lead)); start >= 0; start = in.indexOf(QChar(lead), start + 1)) {
        if (image && (start + 1 >= n || in[start + 1] != u'['))
            continue;
        const qsizetype labelStart = start + labelOffset;
        const qsizetype bracket = closeBracket.at(labelStart);
        if (bracket < 0)
            break; // no later start finds a "]" either
        if ((!image && bracket == labelStart) || bracket + 1 >= n || in[bracket + 1] != u'(')
            continue;
        const qsizetype paren = closeParen.at(bracket + 2);
        if (paren < 0)
            break;
        if (paren == bracket + 2)
            continue;
        QStringView label = in.mid(labelStart, bracket - labelStart);
        QStringView address = in.mid(bracket + 2, paren - bracket - 2);
        QString expandedLabel;
        QString expandedAddress;
        if (formulas) {
            expandedAddress = formulas->expanded(address);
            address = expandedAddress;
            if (image) {
                expandedLabel = formulas->expanded(label);
                label = expandedLabel;
            }
        }
        const bool keep = keepsAddress(address, image);
        // A refused match inside a tag is copied as it was and leaves the tag whole.
        if (keep && !image && insideImageTag.contains(start))
            continue;
        out += in.mid(copied, start - copied);
        if (!keep) {
            out += in.mid(start, paren + 1 - start);
        } else if (const QString refused = image ? refusedDataPicture(address) : QString(); !refused.isEmpty()) {
            // A data: picture that would cost the page too much shows why instead.
            const qsizetype tagBegin = out.size();
            out += refusedPictureHtml(refused);
            imageTags.push_back({tagBegin, out.size()});
        } else if (image) {
            const qsizetype tagBegin = out.size();
            // A remote image waits for the reader: the page shows a placeholder until a click.
            out +=
                isRemoteImageAddress(address) ? QLatin1String("<img data-remote-src=\"") : QLatin1String("<img src=\"");
            out += address;
            out += QLatin1String("\" alt=\"");
            out += label;
            out += QLatin1String("\"/>");
            imageTags.push_back({tagBegin, out.size()});
        } else {
            out += QLatin1String("<a href=\"");
            out += address;
            out += QLatin1String("\">");
            out += label;
            out += QLatin1String("</a>");
        }
        copied = paren + 1;
        matched = true;
        start = paren;
    }
    if (matched)
        out += in.mid(copied);
    return matched;
}

struct Triggers
{
    bool star = false;
    bool backtick = false;
    bool tilde = false;
    bool bracket = false;

    bool any() const { return star || backtick || tilde || bracket; }
};

// Escapes `text` onto `out` and notes which rules could apply. Escaping adds none of the
// characters the rules look for.
Triggers escapeNoting(QString &out, QStringView text)
{
    Triggers triggers;
    const QChar *const begin = text.data();
    const qsizetype n = text.size();
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = begin[i].unicode();
        if (c > u'~')
            continue;
        QLatin1String entity;
        switch (c) {
        case u'&':
            entity = QLatin1String("&amp;");
            break;
        case u'<':
            entity = QLatin1String("&lt;");
            break;
        case u'>':
            entity = QLatin1String("&gt;");
            break;
        case u'"':
            entity = QLatin1String("&quot;");
            break;
        case u'\'':
            entity = QLatin1String("&#39;");
            break;
        case u'*':
            triggers.star = true;
            continue;
        case u'`':
            triggers.backtick = true;
            continue;
        case u'~':
            triggers.tilde = true;
            continue;
        case u'[':
            triggers.bracket = true;
            continue;
        default:
            continue;
        }
        out.append(begin + plainFrom, i - plainFrom);
        out += entity;
        plainFrom = i + 1;
    }
    out.append(begin + plainFrom, n - plainFrom);
    return triggers;
}

} // namespace

void appendMarkdownEscaped(QString &out, QStringView text)
{
    const QChar *const begin = text.data();
    const qsizetype n = text.size();
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (begin[i].unicode() > u'>')
            continue;
        QLatin1String entity;
        switch (begin[i].unicode()) {
        case u'&':
            entity = QLatin1String("&amp;");
            break;
        case u'<':
            entity = QLatin1String("&lt;");
            break;
        case u'>':
            entity = QLatin1String("&gt;");
            break;
        case u'"':
            entity = QLatin1String("&quot;");
            break;
        case u'\'':
            entity = QLatin1String("&#39;");
            break;
        default:
            continue;
        }
        out.append(begin + plainFrom, i - plainFrom);
        out += entity;
        plainFrom = i + 1;
    }
    out.append(begin + plainFrom, n - plainFrom);
}

namespace {

// The rules over `text`; with `formulas`, the text holds their stand-ins.
void appendInlineRules(QString &out, QStringView text, const Formulas *formulas)
{
    const qsizetype start = out.size();
    const Triggers triggers = escapeNoting(out, text);
    if (!triggers.any() && !formulas)
        return;

    // Work on the escaped text in two buffers that trade places after every pass that changed
    // something.
    QString current = QStringView(out).mid(start).toString();
    out.truncate(start);
    QString next;
    next.reserve(current.size() + 64);
    auto apply = [&](bool changed) {
        if (changed)
            std::swap(current, next);
        next.truncate(0);
    };
    if (triggers.star) {
        apply(replaceDelimited(current, next, u"**", QLatin1String("<strong>"), QLatin1String("</strong>")));
        apply(replaceDelimited(current, next, u"*", QLatin1String("<em>"), QLatin1String("</em>")));
    }
    if (triggers.backtick)
        apply(replaceCode(current, next));
    if (triggers.tilde)
        apply(replaceDelimited(current, next, u"~~", QLatin1String("<del>"), QLatin1String("</del>")));
    if (triggers.bracket) {
        std::vector<TagSpan> imageTags;
        apply(replaceBracketed(current, next, true, imageTags, formulas));
        apply(replaceBracketed(current, next, false, imageTags, formulas));
    }
    if (formulas)
        formulas->appendWithContainers(out, current);
    else
        out += current;
}

} // namespace

void appendMarkdownInline(QString &out, QStringView text)
{
    const std::vector<InlineFormula> found = findInlineFormulas(text);
    if (found.empty()) {
        appendInlineRules(out, text, nullptr);
        return;
    }
    QString withStandIns;
    withStandIns.reserve(text.size());
    qsizetype copied = 0;
    for (size_t i = 0; i < found.size(); ++i) {
        withStandIns += text.mid(copied, found[i].begin - copied);
        withStandIns += formulaStandIn(int(i));
        copied = found[i].end;
    }
    withStandIns += text.mid(copied);
    const Formulas formulas{text, found};
    appendInlineRules(out, withStandIns, &formulas);
}
