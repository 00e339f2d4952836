/*
 * Turns record contents into the plain texts that are searched, finds a query in them ignoring
 * case, and cuts a one-line snippet around a hit. SearchNeedle prepares the query once: text
 * without cased letters is searched exactly, otherwise the search jumps between places of the
 * first character's case forms.
 */
#include "chat/search/SearchText.h"

#include "chat/LinearHtmlParts.h"
#include "chat/PlainAnswer.h"
#include "framework/HtmlEscape.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace {

bool hasCase(QChar c)
{
    // A character has case when any of Qt's four case mappings changes it; digits and Chinese
    // characters change under none.
    return c.toLower() != c || c.toUpper() != c || c.toTitleCase() != c || c.toCaseFolded() != c;
}

// Qt looks for needles of two to five characters with a rolling hash, several times slower than
// the vector search for one character that this runs first.
constexpr qsizetype kShortNeedle = 5;

qsizetype findShort(QStringView text, QStringView needle)
{
    const QChar first = needle.front();
    const QStringView rest = needle.mid(1);
    // The last start that still leaves room for the whole needle; with a text of 10 and a needle
    // of 3, starts run up to 7.
    const qsizetype last = text.size() - needle.size();
    for (qsizetype at = 0; at <= last; ++at) {
        at = text.indexOf(first, at);
        // Past last a match cannot fit, so the search ends; after a failed comparison the loop's
        // ++at resumes just after that start.
        if (at < 0 || at > last)
            return -1;
        if (text.mid(at + 1, rest.size()) == rest)
            return at;
    }
    return -1;
}

// Moves a cut off the second half of a surrogate pair.
qsizetype cutBefore(QStringView text, qsizetype at)
{
    return at > 0 && at < text.size() && text.at(at).isLowSurrogate() ? at - 1 : at;
}

QString oneLine(QStringView text)
{
    QString line = text.toString();
    for (QChar &c : line) {
        if (c == u'\n' || c == u'\r' || c == u'\t')
            c = u' ';
    }
    return line;
}

} // namespace

QString questionSearchText(const QList<ContentPart> &parts, const QString &ask)
{
    const QList<ContentPart> read = parts.isEmpty() && !ask.isEmpty() ? partsFromHtmlInOnePass(ask) : parts;
    QStringList lines;
    for (const ContentPart &part : read) {
        if (part.type == ContentPartType::Text || part.type == ContentPartType::TableRow)
            lines << part.content;
    }
    // The usual question of one line costs no copy.
    return lines.size() == 1 ? lines.first() : lines.join(u'\n');
}

QString markdownSearchText(const QString &markdown)
{
    const QString plain = markdownToPlainText(markdown);
    // Returning the input itself when nothing was stripped keeps one shared string instead of two
    // equal copies.
    return plain == markdown ? markdown : plain;
}

SearchNeedle::SearchNeedle(const QString &query)
    : m_text(query.trimmed().left(kMaxLength))
{
    // Cutting to kMaxLength can leave the first half of a surrogate pair at the end; it is
    // dropped.
    if (!m_text.isEmpty() && m_text.back().isHighSurrogate())
        m_text.chop(1);
    m_caseless = std::none_of(m_text.cbegin(), m_text.cend(), hasCase);
    // A surrogate first character has no single-QChar case forms, so m_firstForms stays empty and
    // findIn falls back to Qt's case-insensitive search.
    if (m_caseless || m_text.front().isSurrogate())
        return;
    const QChar first = m_text.front();
    // For 'a' the five forms are a, A, A, A, a and the loop keeps "aA"; there are at most five,
    // which sizes findIn's array.
    for (const QChar form : {first, first.toLower(), first.toUpper(), first.toTitleCase(), first.toCaseFolded()}) {
        if (!m_firstForms.contains(form))
            m_firstForms += form;
    }
}

qsizetype SearchNeedle::findIn(QStringView text) const
{
    const qsizetype length = m_text.size();
    if (length == 0 || text.size() < length)
        return -1;
    if (m_caseless)
        return length <= kShortNeedle ? findShort(text, m_text) : text.indexOf(m_text);
    if (m_firstForms.isEmpty())
        return text.indexOf(m_text, 0, Qt::CaseInsensitive);
    // The next place of each form of the first character; a form not in the text is looked for once.
    std::array<qsizetype, 5> next{};
    const qsizetype forms = m_firstForms.size();
    for (qsizetype i = 0; i < forms; ++i)
        next[i] = text.indexOf(m_firstForms.at(i));
    const qsizetype last = text.size() - length;
    while (true) {
        qsizetype at = -1;
        for (qsizetype i = 0; i < forms; ++i) {
            if (next[i] >= 0 && (at < 0 || next[i] < at))
                at = next[i];
        }
        if (at < 0 || at > last)
            return -1;
        if (text.mid(at, length).compare(m_text, Qt::CaseInsensitive) == 0)
            return at;
        // Only forms that stood at the failed place move on; the others keep their later places,
        // so the text is scanned once per form.
        for (qsizetype i = 0; i < forms; ++i) {
            if (next[i] == at)
                next[i] = text.indexOf(m_firstForms.at(i), at + 1);
        }
    }
}

SearchSnippet makeSnippet(QStringView text, qsizetype matchStart, qsizetype matchLength)
{
    const qsizetype matchEnd = std::min(text.size(), matchStart + matchLength);
    // With a match at 30, start is 18 and the 12 characters before it are kept; with a match at 5,
    // start clamps to 0.
    const qsizetype start = cutBefore(text, std::max<qsizetype>(0, matchStart - SearchSnippet::kBefore));
    const qsizetype end = cutBefore(text, std::min(text.size(), matchEnd + SearchSnippet::kAfter));
    SearchSnippet snippet;
    snippet.before = oneLine(text.mid(start, matchStart - start));
    qsizetype leading = 0;
    while (leading < snippet.before.size() && snippet.before.at(leading) == u' ')
        ++leading;
    snippet.before.remove(0, leading);
    if (start > 0)
        snippet.before.prepend(u'…');
    snippet.match = oneLine(text.mid(matchStart, matchEnd - matchStart));
    snippet.after = oneLine(text.mid(matchEnd, end - matchEnd));
    if (end < text.size())
        snippet.after += u'…';
    return snippet;
}

QString snippetHtml(const SearchSnippet &snippet, const QString &markStart, const QString &markEnd)
{
    return escapeHtml(snippet.before) + markStart + escapeHtml(snippet.match) + markEnd + escapeHtml(snippet.after);
}
