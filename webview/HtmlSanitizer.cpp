#include "webview/HtmlSanitizer.h"

#include "framework/HtmlTokens.h"
#include "webview/MarkdownInline.h"
#include "webview/MarkdownRenderer.h"
#include "webview/SafeAddress.h"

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

} // namespace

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
    // The elements this text opened and has not closed, innermost last.
    std::vector<QString> open;
    // Text that is not valid UTF-16 keeps no tag: all of it is escaped.
    const bool readsTags = QStringView(line).isValidUtf16();
    HtmlTokenizer tokens(line, answerSyntax());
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
        const QString tag = rebuildTag(token, name);
        if (token.kind == HtmlToken::Kind::StartTag) {
            out += tag;
            // "/>" does not close an HTML element that is not void.
            if (!isVoidTag(name))
                open.push_back(name);
            continue;
        }
        // A closing tag closes what was opened inside it as well; one that closes nothing this
        // text opened is left out.
        const auto opened = std::find(open.rbegin(), open.rend(), name);
        if (opened == open.rend())
            continue;
        const size_t keep = size_t(open.rend() - opened) - 1;
        while (open.size() > keep) {
            out += QLatin1String("</") + open.back() + QLatin1Char('>');
            open.pop_back();
        }
    }
    while (!open.empty()) {
        out += QLatin1String("</") + open.back() + QLatin1Char('>');
        open.pop_back();
    }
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
