/*
 * Scans an HTML string for the first tag, attribute or address outside a fixed allow list and
 * returns a short description of it, or an empty string when nothing is found. Only text from each
 * '<' up to its '>' is checked; text between tags is not examined. Address attributes are passed
 * to the checks from SafeAddress.h.
 */
#include "tests/webview/HarmlessMarkup.h"

#include "webview/SafeAddress.h"

#include <QStringList>

QString firstHarmfulMarkup(const QString &html)
{
    // Tag names are lowercased before lookup, and a closing tag is checked like an opening one
    // because a leading '/' is skipped first.
    static const QStringList tags{"br", "div", "a",    "img",        "p",     "span",  "b",   "strong", "i",
                                  "em", "u",   "del",  "table",      "thead", "tbody", "tr",  "td",     "th",
                                  "ul", "ol",  "li",   "blockquote", "hr",    "h1",    "h2",  "h3",     "h4",
                                  "h5", "h6",  "font", "center",     "sub",   "sup",   "pre", "code"};
    static const QStringList attributes{"alt",  "align",  "border", "color",  "colspan", "dir",
                                        "face", "height", "href",   "lang",   "rowspan", "size",
                                        "src",  "start",  "title",  "valign", "width"};
    auto isBlank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r'; };
    const qsizetype n = html.size();
    // After each tag, i is set past its '>', so the next search starts there.
    for (qsizetype i = html.indexOf(u'<'); i >= 0; i = html.indexOf(u'<', i)) {
        qsizetype j = i + 1;
        if (j < n && html[j] == u'/')
            ++j;
        const qsizetype nameStart = j;
        // The name stops at a blank, '/' or '>', so "<br/>" gives "br" and "< b>" gives an empty
        // name, which is reported.
        while (j < n && !isBlank(html[j]) && html[j] != u'/' && html[j] != u'>')
            ++j;
        const QString name = html.mid(nameStart, j - nameStart).toLower();
        if (!tags.contains(name))
            return QStringLiteral("tag <%1 at %2").arg(name).arg(i);
        while (true) {
            // Slashes are skipped like blanks, so a self-closing "<img .../>" still ends at its
            // '>'.
            while (j < n && (isBlank(html[j]) || html[j] == u'/'))
                ++j;
            if (j >= n)
                return QStringLiteral("tag <%1 never ends").arg(name);
            if (html[j] == u'>')
                break;
            const qsizetype attributeStart = j++;
            while (j < n && !isBlank(html[j]) && html[j] != u'/' && html[j] != u'>' && html[j] != u'=')
                ++j;
            const QString attribute = html.mid(attributeStart, j - attributeStart).toLower();
            // An attribute with no '=' keeps an empty value, so a bare class attribute matches
            // none of the class exceptions.
            QString value;
            if (j < n && html[j] == u'=') {
                ++j;
                if (j >= n || html[j] != u'"')
                    return QStringLiteral("unquoted %1 in <%2").arg(attribute, name);
                // Only double-quoted values pass, and a value may hold '>' or '<', since the
                // search is only for the closing quote.
                const qsizetype close = html.indexOf(u'"', j + 1);
                if (close < 0)
                    return QStringLiteral("unclosed %1 in <%2").arg(attribute, name);
                value = html.mid(j + 1, close - j - 1);
                j = close + 1;
            }
            const bool codeClass = name == u"code" && attribute == u"class" && value.startsWith(u"language-");
            const bool formulaClass =
                attribute == u"class" && ((name == u"span" && (value == u"math-inline" || value == u"math-display")) ||
                                          (name == u"div" && value == u"math-block"));
            // A remote image waits for a click: its address may stand only in data-remote-src.
            const bool remoteSource = name == u"img" && attribute == u"data-remote-src";
            if (!attributes.contains(attribute) && !codeClass && !formulaClass && !remoteSource)
                return QStringLiteral("attribute %1 in <%2").arg(attribute, name);
            if (attribute == u"href" && !isAllowedLinkAddress(value))
                return QStringLiteral("link to %1").arg(value);
            // src is allowed only on img, and only for allowed images that are not remote; a
            // remote address is accepted only in data-remote-src.
            if (attribute == u"src" && (name != u"img" || !isAllowedImageAddress(value) || isRemoteImageAddress(value)))
                return QStringLiteral("source %1").arg(value);
            if (remoteSource && !isRemoteImageAddress(value))
                return QStringLiteral("remote source %1").arg(value);
        }
        // j is on the tag's '>' here.
        i = j + 1;
    }
    return {};
}
