/*
 * Splits HTML into tokens that are views into the input. HtmlTokenizer::next scans from its
 * position to each "<" and asks markupAt whether a comment, declaration or tag starts there. It
 * returns that token, or the text before it while holding the found token as pending for the
 * following call. Tags are read by tagAt, which follows attribute quoting through AttributeReader,
 * or by bracketedTagAt under the pattern syntax; htmlAttributes reruns the same reader over a
 * tag's attribute text. setPosition and skipRawText drop any pending token.
 */
#include "framework/HtmlTokens.h"

#include <QString>

namespace {

// Html blanks are the five listed ASCII characters; Unicode defers to QChar::isSpace, which also
// accepts vertical tab and the Unicode separators.
bool isBlank(QChar c, HtmlSyntax::Blanks blanks)
{
    if (blanks == HtmlSyntax::Blanks::Unicode)
        return c.isSpace();
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// The blanks of a bracketed tag: a pattern's \s.
bool isPatternBlank(QChar c)
{
    // The range from tab to carriage return includes vertical tab, which the Html blanks leave
    // out.
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isNameChar(QChar c)
{
    // Unicode letters and digits plus '-', ':' and '_'; tagAt checks the first character of a name
    // separately with isLetter.
    return c.isLetterOrNumber() || c == u'-' || c == u':' || c == u'_';
}

// Walks the attributes from text[at] up to a ">" outside quotes or the end of the text.
class AttributeReader
{
public:
    AttributeReader(QStringView text, qsizetype at, const HtmlSyntax &syntax)
        : m_text(text)
        , m_syntax(syntax)
        , m_at(at)
    {}

    // False at the ">" (position() then points at it) or at the end.
    bool next(HtmlAttribute &attribute)
    {
        const qsizetype n = m_text.size();
        // Slashes are skipped like blanks, and each skipped character overwrites m_selfClosing, so
        // it stays true only when a '/' is the last character before '>' or the end: "br/>" is
        // self-closing, "br / >" is not.
        while (m_at < n && (blank(m_text[m_at]) || m_text[m_at] == u'/')) {
            m_selfClosing = m_text[m_at] == u'/';
            ++m_at;
        }
        if (m_at >= n || m_text[m_at] == u'>')
            return false;
        // Reaching another attribute means any slash skipped so far separated attributes rather
        // than closing the tag.
        m_selfClosing = false;
        const qsizetype nameStart = m_at;
        // With equalsStartsName, "=x" is read as the name "=x"; without it the name is empty and
        // the "=" starts a value.
        if (m_syntax.equalsStartsName && m_text[m_at] == u'=')
            ++m_at;
        // The name stops at a blank, '=', '>' or, unless slashInNames, '/'; quotes do not stop it.
        while (m_at < n && !blank(m_text[m_at]) && m_text[m_at] != u'=' && m_text[m_at] != u'>' &&
               (m_syntax.slashInNames || m_text[m_at] != u'/'))
            ++m_at;
        attribute.name = m_text.mid(nameStart, m_at - nameStart);
        attribute.value = QStringView();
        attribute.hasValue = false;
        skipBlanks();
        // Blanks may stand between the name and '='; without an '=' the attribute has no value and
        // the reader stays on the next name.
        if (m_at >= n || m_text[m_at] != u'=')
            return true;
        attribute.hasValue = true;
        ++m_at;
        skipBlanks();
        if (m_at < n && (m_text[m_at] == u'"' || m_text[m_at] == u'\'')) {
            const qsizetype valueStart = m_at + 1;
            // The value runs to the next matching quote, so a '>' inside quotes does not end the
            // tag; an unclosed quote takes the rest of the text and leaves the reader at the end.
            qsizetype valueEnd = m_text.indexOf(m_text[m_at], valueStart);
            m_at = valueEnd < 0 ? n : valueEnd + 1;
            if (valueEnd < 0)
                valueEnd = n;
            attribute.value = m_text.mid(valueStart, valueEnd - valueStart);
            return true;
        }
        const qsizetype valueStart = m_at;
        // An unquoted value ends only at a blank or '>', so it may contain '/', '=' and quotes.
        while (m_at < n && !blank(m_text[m_at]) && m_text[m_at] != u'>')
            ++m_at;
        attribute.value = m_text.mid(valueStart, m_at - valueStart);
        return true;
    }

    qsizetype position() const { return m_at; }
    bool selfClosing() const { return m_selfClosing; }

private:
    bool blank(QChar c) const { return isBlank(c, m_syntax.blanks); }
    void skipBlanks()
    {
        while (m_at < m_text.size() && blank(m_text[m_at]))
            ++m_at;
    }

    QStringView m_text;
    const HtmlSyntax &m_syntax;
    qsizetype m_at;
    bool m_selfClosing = false;
};

// Offset just past the token within html; this works because each token's text is a view into that
// same html.
qsizetype endOf(QStringView html, const HtmlToken &token)
{
    return token.text.data() - html.data() + token.text.size();
}

} // namespace

HtmlTokenizer::HtmlTokenizer(QStringView html, HtmlSyntax syntax)
    : m_html(html)
    , m_syntax(syntax)
{}

HtmlToken HtmlTokenizer::next()
{
    // A token found while measuring the previous text is returned as it is, so its '<' is not
    // parsed twice.
    if (m_hasPending) {
        m_hasPending = false;
        m_at = endOf(m_html, m_pending);
        return m_pending;
    }
    const qsizetype start = m_at;
    // Each '<' is tried in turn; one that starts no markup stays inside the text run.
    for (qsizetype at = m_html.indexOf(u'<', m_at); at >= 0; at = m_html.indexOf(u'<', at + 1)) {
        const HtmlToken token = markupAt(at);
        if (token.kind == HtmlToken::Kind::Text)
            continue;
        // Markup right at the position is returned directly; otherwise the text before it goes out
        // first and the markup waits as pending, with m_at on its '<'.
        if (at == start) {
            m_at = endOf(m_html, token);
            return token;
        }
        m_pending = token;
        m_hasPending = true;
        m_at = at;
        HtmlToken text;
        text.text = m_html.mid(start, at - start);
        return text;
    }
    // No markup remains, so the rest of the input is one text token.
    m_at = m_html.size();
    HtmlToken text;
    text.text = m_html.mid(start);
    return text;
}

void HtmlTokenizer::skipRawText(QStringView name)
{
    // Finds "</" plus the name in any case after the position, e.g. "</SCRIPT" for script; with no
    // match the rest of the input is skipped.
    const qsizetype end = m_html.indexOf(QStringLiteral("</") + name.toString(), m_at, Qt::CaseInsensitive);
    setPosition(end < 0 ? m_html.size() : end);
}

void HtmlTokenizer::setPosition(qsizetype at)
{
    // Clamped into 0..size; a pending token belongs to the old position, so it is dropped.
    m_at = qBound(qsizetype(0), at, m_html.size());
    m_hasPending = false;
}

HtmlToken HtmlTokenizer::markupAt(qsizetype at) const
{
    const qsizetype n = m_html.size();
    HtmlToken token;
    // The "-->" is searched for only after "<!--", so "<!-->" does not close itself; an unclosed
    // comment is incomplete and runs to the end.
    if (m_syntax.declarations && m_html.mid(at, 4) == u"<!--") {
        const qsizetype end = m_html.indexOf(u"-->", at + 4);
        token.kind = HtmlToken::Kind::Comment;
        token.complete = end >= 0;
        token.text = m_html.mid(at, (end < 0 ? n : end + 3) - at);
        return token;
    }
    // Other "<!" and "<?" forms end at the first '>', even inside quotes; with declarations off
    // they reach the tag readers, which return text because '!' and '?' start no name.
    if (m_syntax.declarations && at + 1 < n && (m_html[at + 1] == u'!' || m_html[at + 1] == u'?')) {
        const qsizetype end = m_html.indexOf(u'>', at + 1);
        token.kind = HtmlToken::Kind::Declaration;
        token.complete = end >= 0;
        token.text = m_html.mid(at, (end < 0 ? n : end + 1) - at);
        return token;
    }
    return m_syntax.bracketedTags ? bracketedTagAt(at) : tagAt(at);
}

HtmlToken HtmlTokenizer::tagAt(qsizetype at) const
{
    const qsizetype n = m_html.size();
    HtmlToken token;
    qsizetype i = at + 1;
    // A '/' right after '<' makes an end tag; the name must then start with a Unicode letter,
    // otherwise the '<' is text (the default token).
    const bool closing = i < n && m_html[i] == u'/';
    if (closing)
        ++i;
    if (i >= n || !m_html[i].isLetter())
        return token;
    const qsizetype nameStart = i;
    while (i < n && isNameChar(m_html[i]))
        ++i;
    // The attributes are read here only to find the closing '>' outside quotes and whether a '/'
    // stood before it; htmlAttributes parses them again.
    AttributeReader reader(m_html, i, m_syntax);
    HtmlAttribute attribute;
    while (reader.next(attribute)) {
    }
    const qsizetype end = reader.position();
    token.kind = closing ? HtmlToken::Kind::EndTag : HtmlToken::Kind::StartTag;
    token.name = m_html.mid(nameStart, i - nameStart);
    token.attributes = m_html.mid(i, end - i);
    token.selfClosing = reader.selfClosing();
    // Without a '>' the tag and its attributes view run to the end of the input, and the tag is
    // marked incomplete.
    token.complete = end < n;
    token.text = m_html.mid(at, (end < n ? end + 1 : n) - at);
    return token;
}

HtmlToken HtmlTokenizer::bracketedTagAt(qsizetype at) const
{
    const qsizetype n = m_html.size();
    HtmlToken token;
    qsizetype i = at + 1;
    // Blanks may stand before and after the end tag's '/', so "< / b >" is an end tag named b.
    while (i < n && isPatternBlank(m_html[i]))
        ++i;
    const bool closing = i < n && m_html[i] == u'/';
    if (closing)
        ++i;
    while (i < n && isPatternBlank(m_html[i]))
        ++i;
    if (i >= n || !isAsciiLetter(m_html[i]))
        return token;
    const qsizetype nameStart = i;
    while (i < n && (isAsciiLetter(m_html[i]) || (m_html[i] >= u'0' && m_html[i] <= u'9')))
        ++i;
    qsizetype end = i;
    // The tag ends at the first '>' whatever the quotes; meeting '<' or the end first makes the
    // '<' text.
    while (end < n && m_html[end] != u'<' && m_html[end] != u'>')
        ++end;
    if (end >= n || m_html[end] == u'<')
        return token;
    const QStringView rest = m_html.mid(i, end - i);
    // After the name only nothing, a blank, or '/' followed by blanks is accepted: "<br/>" and
    // "<br />" are tags, "<a-b>" and "<br/x>" are text.
    if (!rest.isEmpty() && !isPatternBlank(rest[0])) {
        if (rest[0] != u'/')
            return token;
        for (const QChar c : rest.mid(1)) {
            if (!isPatternBlank(c))
                return token;
        }
    }
    token.kind = closing ? HtmlToken::Kind::EndTag : HtmlToken::Kind::StartTag;
    token.name = m_html.mid(nameStart, i - nameStart);
    // A rest starting with '/' holds no attributes and becomes an empty view of rest; a rest
    // starting with a blank is kept whole.
    token.attributes = rest.isEmpty() || rest[0] == u'/' ? rest.left(0) : rest;
    // Run only to set selfClosing; complete keeps its default true because a '>' was found.
    AttributeReader reader(rest, 0, m_syntax);
    HtmlAttribute attribute;
    while (reader.next(attribute)) {
    }
    token.selfClosing = reader.selfClosing();
    token.text = m_html.mid(at, end + 1 - at);
    return token;
}

QList<HtmlAttribute> htmlAttributes(QStringView attributes, const HtmlSyntax &syntax)
{
    QList<HtmlAttribute> list;
    // The same reader as tagAt, so names, values and quotes split the same way; it stops at the
    // end of the view or at a '>'.
    AttributeReader reader(attributes, 0, syntax);
    HtmlAttribute attribute;
    while (reader.next(attribute))
        list.append(attribute);
    return list;
}
