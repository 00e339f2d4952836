/*
 * Reads HTML in one pass with HtmlTokenizer instead of QTextDocument. measureHtml counts tags and
 * nesting depth so callers can check whether QTextDocument can take the input, and
 * partsFromHtmlInOnePass turns the same token stream into content parts. scanHtml passes text runs
 * and parsed Tag values to callbacks and skips raw-text elements. PartsBuilder keeps the current
 * line, the open table row and cell, and whether the current paragraph is marked empty. Blanks
 * collapse to single spaces, block tags end lines, br gives EmptyLine, img gives Image, and each
 * tr gives one tab-joined TableRow.
 */
#include "chat/LinearHtmlParts.h"

#include "framework/HtmlTokens.h"

#include <QSet>
#include <QStringList>
#include <QStringView>

namespace {

// src and emptyParagraph are filled only for opening img and p tags.
struct Tag
{
    QString name; // lower case
    bool closing = false;
    bool selfClosing = false;
    QString src; // of an img, entities decoded
    // A paragraph that Qt's rich text marks as empty: its one line break stands for no text.
    bool emptyParagraph = false;
};

// Elements that never contain others, and those that the next sibling closes implicitly: neither
// deepens the nesting.
bool keepsDepth(const QString &name)
{
    static const QSet<QString> names{
        QStringLiteral("area"),  QStringLiteral("base"),  QStringLiteral("br"),    QStringLiteral("col"),
        QStringLiteral("embed"), QStringLiteral("hr"),    QStringLiteral("img"),   QStringLiteral("input"),
        QStringLiteral("link"),  QStringLiteral("meta"),  QStringLiteral("param"), QStringLiteral("source"),
        QStringLiteral("track"), QStringLiteral("wbr"),   QStringLiteral("p"),     QStringLiteral("li"),
        QStringLiteral("dt"),    QStringLiteral("dd"),    QStringLiteral("tr"),    QStringLiteral("td"),
        QStringLiteral("th"),    QStringLiteral("option")};
    return names.contains(name);
}

bool endsLine(const QString &name)
{
    static const QSet<QString> names{
        QStringLiteral("address"), QStringLiteral("article"), QStringLiteral("aside"),  QStringLiteral("blockquote"),
        QStringLiteral("body"),    QStringLiteral("center"),  QStringLiteral("dd"),     QStringLiteral("div"),
        QStringLiteral("dl"),      QStringLiteral("dt"),      QStringLiteral("figure"), QStringLiteral("footer"),
        QStringLiteral("form"),    QStringLiteral("h1"),      QStringLiteral("h2"),     QStringLiteral("h3"),
        QStringLiteral("h4"),      QStringLiteral("h5"),      QStringLiteral("h6"),     QStringLiteral("header"),
        QStringLiteral("hr"),      QStringLiteral("html"),    QStringLiteral("li"),     QStringLiteral("main"),
        QStringLiteral("nav"),     QStringLiteral("ol"),      QStringLiteral("p"),      QStringLiteral("pre"),
        QStringLiteral("section"), QStringLiteral("ul")};
    return names.contains(name);
}

// Elements whose content is not text of the page.
bool holdsRawText(const QString &name)
{
    return name == QLatin1String("style") || name == QLatin1String("script") || name == QLatin1String("title");
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\f');
}

// The common entities; any other stays as written. An entity is looked for only a few characters
// ahead, so text full of ampersands stays linear.
QString decodeEntities(QStringView text)
{
    if (!text.contains(QLatin1Char('&')))
        return text.toString();
    constexpr qsizetype kLongestEntity = 10;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) {
            out += text[i];
            continue;
        }
        // Looks at most ten characters past the '&'; a semicolon further away is not seen, and the
        // '&' stays literal.
        const QStringView ahead = text.mid(i + 1, kLongestEntity);
        const qsizetype semicolon = ahead.indexOf(QLatin1Char(';'));
        // A lone "&;" or a missing semicolon gives an empty name, which matches nothing.
        const QStringView name = semicolon > 0 ? ahead.left(semicolon) : QStringView();
        char32_t code = 0;
        if (name == QLatin1String("amp"))
            code = '&';
        else if (name == QLatin1String("lt"))
            code = '<';
        else if (name == QLatin1String("gt"))
            code = '>';
        else if (name == QLatin1String("quot"))
            code = '"';
        else if (name == QLatin1String("apos"))
            code = '\'';
        else if (name == QLatin1String("nbsp"))
            code = 0xA0;
        else if (name.size() > 1 && name[0] == QLatin1Char('#')) {
            bool ok = false;
            // "&#x41;" reads hex 0x41 and "&#65;" reads decimal 65, both giving 'A'. Zero,
            // surrogates and values above 0x10FFFF stay as written.
            const bool hex = name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X');
            const uint value = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            if (ok && value > 0 && value <= 0x10FFFF && !QChar::isSurrogate(value))
                code = value;
        }
        // For an unknown entity only the '&' is copied here; its name is copied by the next
        // iterations.
        if (code == 0) {
            out += text[i];
            continue;
        }
        // fromUcs4 gives a surrogate pair for code points above U+FFFF.
        const char32_t one[] = {code};
        out += QString::fromUcs4(one, 1);
        // For "&lt;" at i=0, the semicolon is at 2, so i becomes 3; the loop's ++i then moves past
        // the entity.
        i += semicolon + 1;
    }
    return out;
}

const HtmlSyntax &questionSyntax()
{
    static const HtmlSyntax syntax = [] {
        HtmlSyntax syntax;
        syntax.slashInNames = true; // "a/b=c" names one attribute "a/b"
        return syntax;
    }();
    return syntax;
}

// Reads the tag's name and, for an img or p, what of its attributes matters here.
Tag readTag(const HtmlToken &token)
{
    Tag tag;
    tag.name = token.name.toString().toLower();
    tag.closing = token.kind == HtmlToken::Kind::EndTag;
    tag.selfClosing = token.selfClosing;
    const bool wantsSource = tag.name == QLatin1String("img") && !tag.closing;
    const bool wantsStyle = tag.name == QLatin1String("p") && !tag.closing;
    // Attributes of other tags are not parsed at all.
    if (!wantsSource && !wantsStyle)
        return tag;
    for (const HtmlAttribute &attribute : htmlAttributes(token.attributes, questionSyntax())) {
        // Attributes without a value are ignored. If src appears twice, the last one wins.
        if (!attribute.hasValue)
            continue;
        if (wantsSource && attribute.name.compare(QLatin1String("src"), Qt::CaseInsensitive) == 0)
            tag.src = decodeEntities(attribute.value);
        if (wantsStyle && attribute.name.compare(QLatin1String("style"), Qt::CaseInsensitive) == 0)
            tag.emptyParagraph = attribute.value.contains(QLatin1String("-qt-paragraph-type:empty"));
    }
    return tag;
}

// Calls onText for each run of text and onTag for each tag, skipping comments, declarations and
// the content of style, script and title elements.
template<typename OnText, typename OnTag> void scanHtml(const QString &html, OnText onText, OnTag onTag)
{
    HtmlTokenizer tokens(html, questionSyntax());
    while (!tokens.atEnd()) {
        const HtmlToken token = tokens.next();
        if (token.kind == HtmlToken::Kind::Text)
            onText(token.text);
        if (!token.isTag())
            continue;
        const Tag tag = readTag(token);
        onTag(tag);
        // After an opening style, script or title, its content is skipped so it never reaches
        // onText; a self-closing one skips nothing.
        if (!tag.closing && !tag.selfClosing && holdsRawText(tag.name))
            tokens.skipRawText(tag.name);
    }
}

class PartsBuilder
{
public:
    // Inside a row, text outside any cell is dropped and text in a cell goes to m_cell.
    void text(QStringView raw)
    {
        QString *target = &m_line;
        if (m_inRow) {
            if (!m_inCell)
                return;
            target = &m_cell;
        }
        for (const QChar c : decodeEntities(raw)) {
            // Runs of blanks become one space: "a \n b" gives "a b". Spaces at the ends are
            // trimmed later.
            if (isBlank(c)) {
                if (!target->endsWith(QLatin1Char(' ')))
                    *target += QLatin1Char(' ');
            } else {
                *target += c;
            }
        }
    }

    void tag(const Tag &tag)
    {
        const QString &name = tag.name;
        // A closing p has no parsed style, so it clears the flag.
        if (name == QLatin1String("p"))
            m_inEmptyParagraph = tag.emptyParagraph;
        if (name == QLatin1String("br")) {
            // The single br of a paragraph marked empty adds no EmptyLine.
            if (!m_inEmptyParagraph)
                lineBreak();
        } else if (name == QLatin1String("img")) {
            // Images inside a table row are dropped.
            if (!tag.closing && !m_inRow) {
                endLine();
                m_parts.append({ContentPartType::Image, tag.src});
            }
        } else if (name == QLatin1String("table")) {
            // Opening or closing a table ends any open row and the current line.
            finishRow();
            endLine();
        } else if (name == QLatin1String("tr")) {
            // Both tags end the previous row, so a missing </tr> is handled by the next <tr>.
            finishRow();
            if (!tag.closing) {
                endLine();
                m_inRow = true;
            }
        } else if (name == QLatin1String("td") || name == QLatin1String("th")) {
            // Each new cell tag closes the previous cell, so </td> is not needed:
            // <tr><td>a<td>b</tr> gives "a\tb". Cell tags outside a row are ignored.
            if (!tag.closing && m_inRow) {
                if (m_inCell)
                    m_cells.append(m_cell.trimmed());
                m_cell.clear();
                m_inCell = true;
            }
        } else if (endsLine(name) && !m_inRow) {
            endLine();
        }
    }

    QList<ContentPart> finish()
    {
        // Flushes a row and a line left open at the end of the input.
        finishRow();
        endLine();
        return std::move(m_parts);
    }

private:
    void endLine()
    {
        // Blank lines add nothing; only br adds an EmptyLine.
        const QString line = m_line.trimmed();
        if (!line.isEmpty())
            m_parts.append({ContentPartType::Text, line});
        m_line.clear();
    }

    void lineBreak()
    {
        if (m_inRow) {
            // A break inside a row becomes a space in the cell.
            m_cell += QLatin1Char(' ');
            return;
        }
        endLine();
        m_parts.append({ContentPartType::EmptyLine, QString()});
    }

    void finishRow()
    {
        if (!m_inRow)
            return;
        // A row with no cell still gives a TableRow, with empty content.
        if (m_inCell)
            m_cells.append(m_cell.trimmed());
        m_parts.append({ContentPartType::TableRow, m_cells.join(QLatin1Char('\t'))});
        m_cells.clear();
        m_cell.clear();
        m_inRow = false;
        m_inCell = false;
    }

    QList<ContentPart> m_parts;
    QString m_line;
    bool m_inRow = false;
    bool m_inCell = false;
    bool m_inEmptyParagraph = false;
    QStringList m_cells;
    QString m_cell;
};

} // namespace

HtmlShape measureHtml(const QString &html)
{
    HtmlShape shape;
    int depth = 0;
    scanHtml(
        html, [](QStringView) {},
        [&](const Tag &tag) {
            ++shape.tags;
            // Self-closing tags and the listed elements do not change depth.
            if (tag.selfClosing || keepsDepth(tag.name))
                return;
            if (tag.closing) {
                // Stray closing tags cannot push depth below zero. "<div><b></b></div>" gives 4
                // tags and depth 2.
                depth = qMax(0, depth - 1);
            } else {
                ++depth;
                shape.depth = qMax(shape.depth, depth);
            }
        });
    return shape;
}

QList<ContentPart> partsFromHtmlInOnePass(const QString &html)
{
    PartsBuilder builder;
    scanHtml(
        html, [&](QStringView text) { builder.text(text); }, [&](const Tag &tag) { builder.tag(tag); });
    return builder.finish();
}
