#include "webview/HtmlSanitizer.h"

#include "framework/HtmlTokens.h"
#include "webview/MarkdownInline.h"
#include "webview/MarkdownRenderer.h"
#include "webview/SafeAddress.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringView>

#include <algorithm>
#include <vector>

namespace {

const QRegularExpression &eventHandlerExpression()
{
    static const QRegularExpression expression(QStringLiteral("\\bon[a-z]+\\s*="));
    return expression;
}

const QSet<QString> &allowedTags()
{
    static const QSet<QString> tags{
        QStringLiteral("br"),    QStringLiteral("div"),        QStringLiteral("a"),      QStringLiteral("img"),
        QStringLiteral("p"),     QStringLiteral("span"),       QStringLiteral("b"),      QStringLiteral("strong"),
        QStringLiteral("i"),     QStringLiteral("em"),         QStringLiteral("u"),      QStringLiteral("del"),
        QStringLiteral("table"), QStringLiteral("thead"),      QStringLiteral("tbody"),  QStringLiteral("tr"),
        QStringLiteral("td"),    QStringLiteral("th"),         QStringLiteral("ul"),     QStringLiteral("ol"),
        QStringLiteral("li"),    QStringLiteral("blockquote"), QStringLiteral("hr"),     QStringLiteral("h1"),
        QStringLiteral("h2"),    QStringLiteral("h3"),         QStringLiteral("h4"),     QStringLiteral("h5"),
        QStringLiteral("h6"),    QStringLiteral("font"),       QStringLiteral("center"), QStringLiteral("sub"),
        QStringLiteral("sup"),
    };
    return tags;
}

// Attributes that only describe look and content: no event handlers, no style, no background,
// nothing that names another resource except href and src, whose addresses are checked.
const QSet<QString> &allowedAttributes()
{
    static const QSet<QString> names{
        QStringLiteral("alt"),     QStringLiteral("align"), QStringLiteral("border"),  QStringLiteral("color"),
        QStringLiteral("colspan"), QStringLiteral("dir"),   QStringLiteral("face"),    QStringLiteral("height"),
        QStringLiteral("href"),    QStringLiteral("lang"),  QStringLiteral("rowspan"), QStringLiteral("size"),
        QStringLiteral("src"),     QStringLiteral("start"), QStringLiteral("title"),   QStringLiteral("valign"),
        QStringLiteral("width"),
    };
    return names;
}

bool isVoidTag(const QString &name)
{
    return name == u"br" || name == u"hr" || name == u"img";
}

// A tag never holds "<" or ">", so a quote left open cannot carry the rest of the line into an
// attribute; comments are text. Attributes split as a browser's tokenizer splits them ("=" may
// start a name; an unclosed quote runs to the tag's end).
const HtmlSyntax &answerSyntax()
{
    static const HtmlSyntax syntax = [] {
        HtmlSyntax syntax;
        syntax.declarations = false;
        syntax.equalsStartsName = true;
        syntax.bracketedTags = true;
        return syntax;
    }();
    return syntax;
}

struct Attribute
{
    QString name; // lower case
    QStringView value;
};

bool keepsAttribute(const Attribute &attribute, const QString &tagName)
{
    if (!allowedAttributes().contains(attribute.name))
        return false;
    if (attribute.name == u"href")
        return isAllowedLinkAddress(attribute.value);
    if (attribute.name == u"src")
        return tagName == u"img" && isAllowedImageAddress(attribute.value);
    return true;
}

// The tag as the browser would have read it, with only the attributes worth keeping, each value
// double-quoted (entities stay as written, so the value means what it meant before).
QString rebuildTag(const HtmlToken &token, const QString &tagName)
{
    if (token.kind == HtmlToken::Kind::EndTag)
        return QStringLiteral("</") + tagName + QLatin1Char('>');

    QString tag = QLatin1Char('<') + tagName;
    QSet<QString> seen;
    for (const HtmlAttribute &written : htmlAttributes(token.attributes, answerSyntax())) {
        const Attribute attribute{written.name.toString().toLower(), written.value};
        if (seen.contains(attribute.name))
            continue; // the browser keeps the first of two equal names
        seen.insert(attribute.name);
        if (!keepsAttribute(attribute, tagName))
            continue;
        QString value = attribute.value.toString();
        value.replace(QLatin1Char('"'), QLatin1String("&quot;"));
        // A remote image waits for the reader: the page shows a placeholder until a click.
        const bool heldBack = attribute.name == u"src" && isRemoteImageAddress(attribute.value);
        tag += QLatin1Char(' ') + (heldBack ? QStringLiteral("data-remote-src") : attribute.name) +
               QStringLiteral("=\"") + value + QLatin1Char('"');
    }
    tag += token.text.endsWith(u"/>") ? QStringLiteral("/>") : QStringLiteral(">");
    return tag;
}

bool isCell(const QString &name)
{
    return name == u"td" || name == u"th";
}

// The columns a cell takes: its colspan, as the engine reads it (1 to 1000).
int cellWidth(const HtmlToken &token)
{
    for (const HtmlAttribute &written : htmlAttributes(token.attributes, answerSyntax())) {
        if (written.name.compare(QLatin1String("colspan"), Qt::CaseInsensitive) != 0)
            continue;
        QStringView digits = written.value.trimmed();
        qsizetype end = 0;
        while (end < digits.size() && end < 5 && digits[end] >= u'0' && digits[end] <= u'9')
            ++end;
        const int width = end > 0 ? digits.left(end).toInt() : 1;
        return std::clamp(width, 1, 1000);
    }
    return 1;
}

// The src a browser would load for this image: the first one, when it is kept.
QStringView imageSource(const HtmlToken &token)
{
    for (const HtmlAttribute &written : htmlAttributes(token.attributes, answerSyntax())) {
        if (written.name.compare(QLatin1String("src"), Qt::CaseInsensitive) == 0)
            return isAllowedImageAddress(written.value) ? written.value : QStringView();
    }
    return {};
}

// An element the text opened: flattened ones wrote no tag and close none.
struct OpenElement
{
    QString name;
    bool written = true;
};

// A table the text opened: its cells so far and the columns of its current row.
struct OpenTable
{
    int cells = 0;
    int columns = 0;
};

} // namespace

QString refusedPictureHtml(const QString &reason)
{
    QString out = QStringLiteral("<span class=\"picture-refused\">");
    appendMarkdownEscaped(out, reason);
    out += QLatin1String("</span>");
    return out;
}

bool isAllowedHtmlTag(const QString &tagName, const QString &attributes)
{
    if (!allowedTags().contains(tagName))
        return false;
    const QString lowered = attributes.toLower();
    return !eventHandlerExpression().match(lowered).hasMatch() && !lowered.contains(QLatin1String("javascript:"));
}

QString sanitizeHtmlTags(const QString &line)
{
    QString out;
    out.reserve(line.size() + line.size() / 4);
    // The elements this text opened and has not closed, innermost last; the tables among them.
    std::vector<OpenElement> open;
    std::vector<OpenTable> tables;
    int depth = 0;                 // the written elements in open
    QHash<QString, int> openCount; // by name, so a stray closing tag costs no search
    // Text that is not valid UTF-16 keeps no tag: all of it is escaped.
    const bool readsTags = QStringView(line).isValidUtf16();
    HtmlTokenizer tokens(line, answerSyntax());
    const auto close = [&]() {
        const OpenElement &element = open.back();
        if (element.written) {
            out += QLatin1String("</") + element.name + QLatin1Char('>');
            --depth;
            if (element.name == u"table")
                tables.pop_back();
        }
        --openCount[element.name];
        open.pop_back();
    };
    while (!tokens.atEnd()) {
        const HtmlToken token = tokens.next();
        if (!token.isTag() || !readsTags) {
            appendMarkdownEscaped(out, token.text);
            continue;
        }
        const QString name = token.name.toString().toLower();
        if (!isAllowedHtmlTag(name, token.attributes.toString())) {
            appendMarkdownEscaped(out, token.text);
            continue;
        }
        if (token.kind == HtmlToken::Kind::StartTag) {
            if (name == u"img") {
                if (const QString refused = refusedDataPicture(imageSource(token)); !refused.isEmpty()) {
                    out += refusedPictureHtml(refused);
                    continue;
                }
            }
            // "/>" does not close an HTML element that is not void.
            const bool isVoid = isVoidTag(name);
            bool written = isVoid || depth < kMaxHtmlDepth;
            if (written && !tables.empty()) {
                OpenTable &table = tables.back();
                if (name == u"tr") {
                    written = table.cells < kMaxTableCells;
                    if (written)
                        table.columns = 0;
                } else if (isCell(name)) {
                    const int width = cellWidth(token);
                    written = table.cells < kMaxTableCells && table.columns + width <= kMaxTableColumns;
                    if (written) {
                        ++table.cells;
                        table.columns += width;
                    }
                }
            }
            if (written)
                out += rebuildTag(token, name);
            if (isVoid)
                continue;
            open.push_back({name, written});
            ++openCount[name];
            if (written) {
                ++depth;
                if (name == u"table")
                    tables.push_back({});
            }
            continue;
        }
        // A closing tag closes what was opened inside it as well; one that closes nothing this
        // text opened is left out.
        if (openCount.value(name) == 0)
            continue;
        const auto opened =
            std::find_if(open.rbegin(), open.rend(), [&](const OpenElement &element) { return element.name == name; });
        if (opened == open.rend())
            continue;
        const size_t keep = size_t(open.rend() - opened) - 1;
        while (open.size() > keep)
            close();
    }
    while (!open.empty())
        close();
    return out;
}

bool containsImgTag(const QString &line)
{
    return containsImgTag(QStringView(line));
}

bool containsImgTag(QStringView line)
{
    // "<img" in any case, then ASCII white space, ">" or "/".
    const qsizetype size = line.size();
    for (qsizetype at = line.indexOf(QLatin1String("<img"), 0, Qt::CaseInsensitive); at >= 0;
         at = line.indexOf(QLatin1String("<img"), at + 1, Qt::CaseInsensitive)) {
        if (at + 4 >= size)
            return false;
        const char16_t next = line[at + 4].unicode();
        if (next == u'>' || next == u'/' || next == u' ' || (next >= u'\t' && next <= u'\r'))
            return true;
    }
    return false;
}
