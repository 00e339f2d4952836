#pragma once

#include "chat/ContentPart.h"

#include <QList>
#include <QString>
#include <QStringView>

// The texts of a record as they are searched, and the matching of a query in them: a substring
// match that ignores case, with no word splitting, so Chinese text matches anywhere.

// A question as it reads: its text parts and table rows, one a line; pictures add nothing. A
// record without parts (an older file's) has only its text, which may be HTML.
QString questionSearchText(const QList<ContentPart> &parts, const QString &ask);
// An answer or reasoning without its markdown markers; the very same string when it has none.
QString markdownSearchText(const QString &markdown);

// What a person typed, ready to be found in many texts.
class SearchNeedle
{
public:
    // Longer queries are cut to this length.
    static constexpr int kMaxLength = 200;

    explicit SearchNeedle(const QString &query);

    bool isEmpty() const { return m_text.isEmpty(); }
    QString text() const { return m_text; }
    // Where the query first starts in the text, ignoring case, or -1; the match is length() long.
    qsizetype findIn(QStringView text) const;
    qsizetype length() const { return m_text.size(); }

private:
    QString m_text;
    // A query without letters that have a case (Chinese, digits) is looked for as it is.
    bool m_caseless = true;
    // Otherwise the forms its first character may take, each looked for with a vector search.
    QString m_firstForms;
};

// A short piece of a text around a match, on one line.
struct SearchSnippet
{
    // The characters of context kept before and after the match.
    static constexpr qsizetype kBefore = 12;
    static constexpr qsizetype kAfter = 40;

    QString before; // starts with "…" when the text goes on before it
    QString match;
    QString after; // ends with "…" when the text goes on after it
};

SearchSnippet makeSnippet(QStringView text, qsizetype matchStart, qsizetype matchLength);
// The snippet as HTML: every text escaped, the match between markStart and markEnd.
QString snippetHtml(const SearchSnippet &snippet, const QString &markStart = QStringLiteral("<b>"),
                    const QString &markEnd = QStringLiteral("</b>"));
