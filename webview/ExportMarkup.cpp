/*
 * Prepares answer markup for export. cleanExportMarkup tokenises the markup and rebuilds it from
 * allow-lists of elements and attributes, drops code-like elements together with their content,
 * escapes stray angle brackets in text, and replaces images that are not embedded raster data with
 * text or links. exportStyleSheet assembles the matching style: optionally KaTeX's sheet with only
 * the font faces the markup uses, embedded as base64 WOFF2, then the rules of the answer viewer's
 * own style element, the light design tokens as :root variables, and the caller's extra rules.
 * containsTypesetFormula tells whether the markup holds KaTeX output.
 */
#include "webview/ExportMarkup.h"

#include "framework/HtmlTokens.h"
#include "toolkitui/DesignTokens.h"
#include "webview/MarkdownRenderer.h"
#include "webview/SafeAddress.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUrl>

namespace {

// Names are lower case because readTag lowers every tag name before lookup; the set is built once.
const QSet<QString> &allowedElements()
{
    static const QSet<QString> names{
        // The answer viewer's markup (the renderer and its raw-HTML allow-list).
        QStringLiteral("a"),
        QStringLiteral("b"),
        QStringLiteral("blockquote"),
        QStringLiteral("br"),
        QStringLiteral("center"),
        QStringLiteral("code"),
        QStringLiteral("del"),
        QStringLiteral("div"),
        QStringLiteral("em"),
        QStringLiteral("font"),
        QStringLiteral("h1"),
        QStringLiteral("h2"),
        QStringLiteral("h3"),
        QStringLiteral("h4"),
        QStringLiteral("h5"),
        QStringLiteral("h6"),
        QStringLiteral("hr"),
        QStringLiteral("i"),
        QStringLiteral("img"),
        QStringLiteral("input"),
        QStringLiteral("li"),
        QStringLiteral("ol"),
        QStringLiteral("p"),
        QStringLiteral("pre"),
        QStringLiteral("s"),
        QStringLiteral("span"),
        QStringLiteral("strong"),
        QStringLiteral("section"),
        QStringLiteral("sub"),
        QStringLiteral("sup"),
        QStringLiteral("table"),
        QStringLiteral("tbody"),
        QStringLiteral("td"),
        QStringLiteral("th"),
        QStringLiteral("thead"),
        QStringLiteral("tr"),
        QStringLiteral("u"),
        QStringLiteral("ul"),
        // What KaTeX draws with.
        QStringLiteral("svg"),
        QStringLiteral("path"),
        QStringLiteral("line"),
    };
    return names;
}

// Elements whose content is code, another document or a resource: gone with everything in them.
const QSet<QString> &droppedWithContent()
{
    // Lower case throughout, so SVG's foreignObject is caught as "foreignobject".
    static const QSet<QString> names{
        QStringLiteral("script"),   QStringLiteral("style"),         QStringLiteral("template"),
        QStringLiteral("iframe"),   QStringLiteral("frame"),         QStringLiteral("frameset"),
        QStringLiteral("object"),   QStringLiteral("embed"),         QStringLiteral("noscript"),
        QStringLiteral("noembed"),  QStringLiteral("noframes"),      QStringLiteral("xmp"),
        QStringLiteral("textarea"), QStringLiteral("title"),         QStringLiteral("math"),
        QStringLiteral("select"),   QStringLiteral("audio"),         QStringLiteral("video"),
        QStringLiteral("picture"),  QStringLiteral("foreignobject"),
    };
    return names;
}

const QSet<QString> &allowedAttributes()
{
    // Names are lower case. style, href, src, xmlns and type are decided by value in rebuiltTag,
    // which overrides this list for them.
    static const QSet<QString> names{
        QStringLiteral("align"),
        QStringLiteral("alt"),
        QStringLiteral("aria-hidden"),
        QStringLiteral("class"),
        QStringLiteral("color"),
        QStringLiteral("colspan"),
        QStringLiteral("dir"),
        QStringLiteral("face"),
        QStringLiteral("height"),
        QStringLiteral("lang"),
        QStringLiteral("rowspan"),
        QStringLiteral("size"),
        QStringLiteral("start"),
        QStringLiteral("title"),
        QStringLiteral("valign"),
        QStringLiteral("width"),
        QStringLiteral("checked"),
        QStringLiteral("disabled"),
        QStringLiteral("type"),
        // KaTeX's svg.
        QStringLiteral("viewbox"),
        QStringLiteral("preserveaspectratio"),
        QStringLiteral("d"),
        QStringLiteral("x1"),
        QStringLiteral("x2"),
        QStringLiteral("y1"),
        QStringLiteral("y2"),
        QStringLiteral("stroke-width"),
    };
    return names;
}

// Their end tags are dropped by cleanExportMarkup, as these elements have no content to close.
bool isVoidElement(const QString &name)
{
    return name == u"br" || name == u"hr" || name == u"img" || name == u"input";
}

// The entities a serialiser writes into attribute values, and numeric ones.
QString decodeAttribute(const QString &value)
{
    // Without an "&" there is nothing to decode and the value is returned unchanged.
    if (!value.contains(u'&'))
        return value;
    // Only these entities are decoded; any other, such as a named one outside this list, stays as
    // written.
    static const QRegularExpression entity(QStringLiteral("&(#x[0-9a-fA-F]+|#[0-9]+|amp|quot|lt|gt|nbsp|apos);"));
    QString out;
    qsizetype at = 0;
    for (auto it = entity.globalMatch(value); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(value).mid(at, match.capturedStart() - at);
        const QString name = match.captured(1);
        if (name.startsWith(u'#')) {
            bool ok = false;
            const uint code =
                name.startsWith(QLatin1String("#x")) ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok);
            // Zero, values past U+10FFFF and unparsable numbers become U+FFFD; "&#x41;" and
            // "&#65;" both become "A".
            const char32_t point = ok && code > 0 && code <= 0x10FFFF ? char32_t(code) : char32_t(0xFFFD);
            out += QString::fromUcs4(&point, 1);
        } else {
            out += name == u"amp"    ? QStringLiteral("&")
                   : name == u"quot" ? QStringLiteral("\"")
                   : name == u"lt"   ? QStringLiteral("<")
                   : name == u"gt"   ? QStringLiteral(">")
                   : name == u"apos" ? QStringLiteral("'")
                                     : QString(QChar(0xA0));
        }
        at = match.capturedEnd();
    }
    // The text after the last entity, or all of it when no entity matched.
    out += QStringView(value).mid(at);
    return out;
}

bool isHarmlessStyle(const QString &style)
{
    // Rejects, ignoring case, any style that mentions url(, expression, @import, javascript: or
    // behavior, or that contains a backslash; any other style is kept as written.
    static const QRegularExpression unsafe(QStringLiteral("url\\s*\\(|expression|@import|\\\\|javascript:|behavior"),
                                           QRegularExpression::CaseInsensitiveOption);
    return !unsafe.match(style).hasMatch();
}

bool isExportLink(const QString &address)
{
    // A fragment link such as "#fn1" is kept only when it holds no colon.
    if (address.startsWith(u'#'))
        return !address.contains(u':');
    const QString scheme = QUrl(address.trimmed()).scheme().toLower();
    // The link must pass isAllowedLinkAddress and use http, https or mailto; the scheme is read
    // from the trimmed address and compared in lower case.
    return isAllowedLinkAddress(address) && (scheme == u"http" || scheme == u"https" || scheme == u"mailto");
}

bool isEmbeddedImage(const QString &address)
{
    // Raster pictures only: an SVG picture is a document of its own.
    static const QRegularExpression raster(QStringLiteral("^data:image/(png|jpeg|jpg|gif|webp|bmp|avif)[;,]"),
                                           QRegularExpression::CaseInsensitiveOption);
    // "data:image/png;base64,…" passes; "data:image/svg+xml,…" and any remote address do not.
    return isAllowedImageAddress(address) && !isRemoteImageAddress(address) && raster.match(address).hasMatch();
}

// Blanks are whatever Unicode calls space, a "/" ends an attribute name, a tag the input ends inside
// is unfinished.
const HtmlSyntax &exportSyntax()
{
    // Built once; everything except the blank rule keeps HtmlSyntax's defaults.
    static const HtmlSyntax syntax = [] {
        HtmlSyntax syntax;
        syntax.blanks = HtmlSyntax::Blanks::Unicode;
        return syntax;
    }();
    return syntax;
}

struct Tag
{
    QString name;
    struct Attribute
    {
        QString name;    // lower case
        QString written; // as written (SVG's names are mixed case)
        QString value;   // decoded
    };
    QList<Attribute> attributes;
};

Tag readTag(const HtmlToken &token)
{
    Tag tag;
    for (const QChar c : token.name)
        tag.name += c.toLower();
    for (const HtmlAttribute &attribute : htmlAttributes(token.attributes, exportSyntax())) {
        // Attributes with an empty name are skipped; the value is decoded here and escaped again
        // in rebuiltTag, so "&amp;" comes out as "&amp;".
        if (!attribute.name.isEmpty())
            tag.attributes.append({attribute.name.toString().toLower(), attribute.name.toString(),
                                   decodeAttribute(attribute.value.toString())});
    }
    return tag;
}

QString attributeValue(const Tag &tag, const QString &name)
{
    // With repeated attributes the first one wins.
    for (const auto &attribute : tag.attributes) {
        if (attribute.name == name)
            return attribute.value;
    }
    // An absent attribute and an empty value give the same empty result.
    return QString();
}

// An image that may not stay: a link to a remote address, or its description.
QString imageStandIn(const Tag &tag, bool insideLink)
{
    // data-remote-src, when present, is used in preference to src.
    QString address = attributeValue(tag, QStringLiteral("data-remote-src"));
    if (address.isEmpty())
        address = attributeValue(tag, QStringLiteral("src"));
    const QString alt = attributeValue(tag, QStringLiteral("alt"));
    const QString caption = alt.isEmpty() ? QStringLiteral("[图片]") : QStringLiteral("[图片: %1]").arg(alt);
    // A local or unexportable address is dropped and only the caption remains.
    if (!isRemoteImageAddress(address) || !isExportLink(address))
        return QStringLiteral("<span class=\"remote-image\">%1</span>").arg(markdownEscapeHtml(caption));
    const QString host = QUrl(address).host();
    const QString text = markdownEscapeHtml(caption + QStringLiteral(" 图片来自 ") + host);
    if (insideLink)
        return QStringLiteral("<span class=\"remote-image\">%1</span>").arg(text);
    return QStringLiteral("<a class=\"remote-image\" href=\"%1\">%2</a>").arg(markdownEscapeHtml(address), text);
}

QString rebuiltTag(const Tag &tag)
{
    QString out = u'<' + tag.name;
    for (const auto &[name, written, value] : tag.attributes) {
        // Any name missing from the list is dropped unless one of the branches below allows it by
        // its value.
        bool keep = allowedAttributes().contains(name);
        if (name == u"style")
            keep = isHarmlessStyle(value);
        else if (name == u"href")
            keep = tag.name == u"a" && isExportLink(value);
        else if (name == u"src")
            keep = tag.name == u"img" && isEmbeddedImage(value);
        else if (name == u"xmlns")
            keep = tag.name == u"svg" && value == u"http://www.w3.org/2000/svg";
        else if (name == u"type")
            keep = tag.name == u"input" && value.compare(u"checkbox", Qt::CaseInsensitive) == 0;
        if (!keep)
            continue;
        // The written name keeps SVG's mixed case (viewBox); the value is escaped again for the
        // double quotes around it.
        out += u' ' + written + QStringLiteral("=\"") + markdownEscapeHtml(value) + u'"';
    }
    // Output always ends in ">", so a written "/>" comes out as ">".
    return out + u'>';
}

// The position after the element opened at `from` ends: its matching end tag, or the text's end.
qsizetype skipElement(const QString &text, qsizetype from, const QString &name)
{
    // from is just past the opening tag, so depth starts at one; each same-name open tag adds one
    // and each end tag takes one away.
    int depth = 1;
    qsizetype at = from;
    static const QRegularExpression tags(QStringLiteral("<(/?)([A-Za-z][A-Za-z0-9:_-]*)"));
    while (true) {
        const QRegularExpressionMatch match = tags.match(text, at);
        // With no further tags an unclosed element swallows the rest of the text.
        if (!match.hasMatch())
            return text.size();
        at = match.capturedEnd();
        // Only tags of the same name count; "<scripts" does not match "script".
        if (match.captured(2).toLower() != name)
            continue;
        const qsizetype close = text.indexOf(u'>', at);
        // A matching tag with no ">" ends the skip at the text's end.
        if (close < 0)
            return text.size();
        depth += match.captured(1).isEmpty() ? 1 : -1;
        at = close + 1;
        // E.g. after "<object>", the text "<object></object></object>" reaches depth 2, then 1,
        // then 0, and the skip ends after the second end tag.
        if (depth == 0)
            return at;
    }
}

} // namespace

QString cleanExportMarkup(const QString &markup)
{
    QString out;
    out.reserve(markup.size());
    // The number of anchors still open, so images inside a link get a span instead of a nested
    // link.
    int linkDepth = 0;
    HtmlTokenizer tokens(markup, exportSyntax());
    while (!tokens.atEnd()) {
        const HtmlToken token = tokens.next();
        if (token.kind == HtmlToken::Kind::Text) {
            // A "<" here starts no tag.
            for (const QChar c : token.text) {
                // "&" is left as it is, so entities in text pass through unchanged.
                if (c == u'<')
                    out += QLatin1String("&lt;");
                else if (c == u'>')
                    out += QLatin1String("&gt;");
                else
                    out += c;
            }
            continue;
        }
        // Any token that is neither text nor a tag is dropped.
        if (!token.isTag())
            continue;
        // An unfinished tag at the end: nothing of it stays.
        if (!token.complete)
            break;
        const Tag tag = readTag(token);
        if (token.kind == HtmlToken::Kind::EndTag) {
            // An end tag of an allowed, non-void element is kept even when no matching start tag
            // was written.
            if (allowedElements().contains(tag.name) && !isVoidElement(tag.name)) {
                out += QStringLiteral("</") + tag.name + u'>';
                // linkDepth never drops below zero, even on a stray "</a>".
                if (tag.name == u"a" && linkDepth > 0)
                    --linkDepth;
            }
            continue;
        }
        if (droppedWithContent().contains(tag.name)) {
            // The tokenizer jumps past the matching end tag, so nothing inside the element is
            // read.
            tokens.setPosition(skipElement(markup, tokens.position(), tag.name));
            continue;
        }
        // Embedded raster images fall through and are rebuilt like any other allowed element.
        if (tag.name == u"img" && !isEmbeddedImage(attributeValue(tag, QStringLiteral("src")))) {
            out += imageStandIn(tag, linkDepth > 0);
            continue;
        }
        // An unknown element loses its tags, but its text still arrives as text tokens and is
        // kept.
        if (!allowedElements().contains(tag.name))
            continue;
        out += rebuiltTag(tag);
        if (tag.name == u"a")
            ++linkDepth;
    }
    return out;
}

bool containsTypesetFormula(const QString &markup)
{
    // A plain substring test: "katex-display" matches too, and only a double-quoted class
    // attribute is found.
    return markup.contains(QLatin1String("class=\"katex"));
}

namespace {

QString resourceText(const QString &path)
{
    QFile file(path);
    // An unreadable resource gives an empty string, so the caller gets no rules from it.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The rules of the answer viewer's own style element.
QString viewerStyle()
{
    // Only the first style element of the viewer page is used.
    const QString page = resourceText(QStringLiteral(":/answer_viewer.html"));
    const qsizetype open = page.indexOf(QLatin1String("<style>"));
    const qsizetype close = page.indexOf(QLatin1String("</style>"), open);
    if (open < 0 || close < 0)
        return QString();
    // 7 is the length of "<style>", so only the rules between the tags remain.
    return page.mid(open + 7, close - open - 7);
}

QSet<QString> classesIn(const QString &markup)
{
    // Only double-quoted class attributes are read; the words are split on spaces.
    static const QRegularExpression classes(QStringLiteral("class=\"([^\"]*)\""));
    QSet<QString> names;
    for (auto it = classes.globalMatch(markup); it.hasNext();) {
        const QStringList words = it.next().captured(1).split(u' ', Qt::SkipEmptyParts);
        names.unite(QSet<QString>(words.cbegin(), words.cend()));
    }
    return names;
}

// KaTeX families named by rules whose every class appears in the markup.
QSet<QString> usedFontFamilies(const QString &css, const QSet<QString> &classes)
{
    // Matches flat "selectors{body}" rules; the @font-face rules are handled by katexStyle
    // instead.
    static const QRegularExpression rule(QStringLiteral("([^{}]+)\\{([^{}]*)\\}"));
    static const QRegularExpression family(QStringLiteral("KaTeX_[A-Za-z0-9_]+"));
    static const QRegularExpression className(QStringLiteral("\\.([A-Za-z0-9_-]+)"));
    QSet<QString> families;
    for (auto it = rule.globalMatch(css); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString selectors = match.captured(1);
        if (selectors.contains(QLatin1String("@font-face")))
            continue;
        bool used = false;
        for (const QString &selector : selectors.split(u',')) {
            // A selector counts only if all its classes are present: ".katex .mathbf" needs both
            // "katex" and "mathbf"; a selector with no class counts as used.
            bool all = true;
            for (auto names = className.globalMatch(selector); names.hasNext() && all;)
                all = classes.contains(names.next().captured(1));
            used = used || all;
        }
        if (!used)
            continue;
        // Every KaTeX family named in a used rule's body is collected.
        for (auto names = family.globalMatch(match.captured(2)); names.hasNext();)
            families.insert(names.next().captured(0));
    }
    return families;
}

// KaTeX's style sheet with the used families' WOFF2 faces embedded and the other faces left out.
QString katexStyle(const QString &markup)
{
    const QString css = resourceText(QStringLiteral(":/webview/vendor/katex/katex.min.css"));
    const QSet<QString> families = usedFontFamilies(css, classesIn(markup));
    static const QRegularExpression face(QStringLiteral("@font-face\\{([^}]*)\\}"));
    static const QRegularExpression familyName(QStringLiteral("font-family:(KaTeX_[A-Za-z0-9_]+)"));
    static const QRegularExpression source(QStringLiteral("src:url\\(fonts/([A-Za-z0-9_-]+\\.woff2)\\)[^;}]*"));
    QString out;
    qsizetype at = 0;
    // The text between faces is copied unchanged; each face is either rewritten or left out.
    for (auto it = face.globalMatch(css); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(css).mid(at, match.capturedStart() - at);
        at = match.capturedEnd();
        QString body = match.captured(1);
        // A face whose family no used rule names is left out.
        if (!families.contains(familyName.match(body).captured(1)))
            continue;
        const QRegularExpressionMatch file = source.match(body);
        QFile font(QStringLiteral(":/webview/vendor/katex/fonts/") + file.captured(1));
        // A face without a WOFF2 source, or whose font file cannot be opened, is left out as well.
        if (!file.hasMatch() || !font.open(QIODevice::ReadOnly))
            continue;
        // The whole src declaration, including any other formats listed after the WOFF2 file,
        // becomes a single data URL.
        body.replace(file.capturedStart(), file.capturedLength(),
                     QStringLiteral("src:url(data:font/woff2;base64,%1) format(\"woff2\")")
                         .arg(QString::fromLatin1(font.readAll().toBase64())));
        out += QStringLiteral("@font-face{") + body + u'}';
    }
    // The rest of the sheet after the last face.
    out += QStringView(css).mid(at);
    return out;
}

} // namespace

QString exportStyleSheet(bool withFormulas, const QString &markup, const QString &extra)
{
    // In the viewer's order: KaTeX's sheet first, then the page's rules, which adjust it.
    QString css = withFormulas ? katexStyle(markup) + u'\n' : QString();
    css += viewerStyle();
    // The light tokens are always used, whatever the app's theme; extra comes last and so can
    // override everything before it.
    css += QStringLiteral("\n:root{") + ToolkitUI::DesignTokens::cssVariables(false) + QStringLiteral("}\n");
    return css + extra;
}
