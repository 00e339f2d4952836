/*
 * Checks the markdown renderer function by function, and also checks it against a second
 * implementation, MarkdownReference, which must give the same inline and body output for fixed
 * rows, for a corpus and for random text drawn from randomText with fixed seeds. Other slots probe
 * the pieces the renderer is built from: escaping, img-tag detection, the tag allow-list, the tag
 * sanitiser, link and image address checks, the document head and statement, and the checks on
 * data: pictures. Hostile rows must leave nothing that firstHarmfulMarkup reports. markupIsBounded
 * measures output with shapeOf against kMaxHtmlDepth, kMaxTableColumns and kMaxTableCells.
 * stablePrefixContract checks that rendering in pieces with markdownStablePrefixLength and
 * markdownBodyRange adds up to a full render.
 */
#include "framework/HtmlTokens.h"
#include "tests/support/TestMain.h"
#include "tests/webview/HarmlessMarkup.h"
#include "tests/webview/MarkdownCorpus.h"
#include "tests/webview/MarkdownReference.h"
#include "webview/MarkdownRenderer.h"
#include "webview/SafeAddress.h"

#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <utility>
#include <vector>

class TestMarkdownRenderer : public QObject
{
    Q_OBJECT
private slots:
    void escape();
    void inlineRules_data();
    void inlineRules();
    void linksStayOutOfImageTags_data();
    void linksStayOutOfImageTags();
    void lineRules_data();
    void lineRules();
    void tableRow();
    void documentHead_data();
    void documentHead();
    void emptyDocumentAndStatement();
    void imgTagTest_data();
    void imgTagTest();
    void allowedTag_data();
    void allowedTag();
    void sanitiser_data();
    void sanitiser();
    void addresses_data();
    void addresses();
    void matchesReferenceOnCorpus();
    void matchesReferenceOnRandomText();
    void stablePrefixContract();
    void outputHasOnlyHarmlessMarkup_data();
    void outputHasOnlyHarmlessMarkup();
    void randomTextGivesOnlyHarmlessMarkup();
    void markupIsBounded_data();
    void markupIsBounded();
    void dataPictures_data();
    void dataPictures();
    void refusedPictureReplacesImage_data();
    void refusedPictureReplacesImage();
};

namespace {

// Texts built from the pieces the rules react to, with Chinese, emoji and odd white space.
QString randomText(QRandomGenerator &random, int pieces)
{
    // Each entry is drawn with equal chance. The line feed is listed twice, so it comes up twice
    // as often as the other single pieces. The Kelvin sign, dotted capital I, no-break, wide,
    // next-line, vertical-tab and line-separator characters are ones whose case mapping or
    // white-space class differs from ASCII.
    static const QStringList alphabet{
        QStringLiteral("*"),
        QStringLiteral("**"),
        QStringLiteral("`"),
        QStringLiteral("~~"),
        QStringLiteral("~"),
        QStringLiteral("!"),
        QStringLiteral("["),
        QStringLiteral("]"),
        QStringLiteral("("),
        QStringLiteral(")"),
        QStringLiteral("|"),
        QStringLiteral("---"),
        QStringLiteral("#"),
        QStringLiteral("# "),
        QStringLiteral("## "),
        QStringLiteral("### "),
        QStringLiteral("> "),
        QStringLiteral("- "),
        QStringLiteral("* "),
        QStringLiteral("1. "),
        QStringLiteral("12."),
        QStringLiteral("\n"),
        QStringLiteral("\n"),
        QStringLiteral("\n\n"),
        QStringLiteral("\r\n"),
        QStringLiteral(" "),
        QStringLiteral("  "),
        QStringLiteral("\t"),
        QStringLiteral("```"),
        QStringLiteral("```py"),
        QStringLiteral("<img src=x>"),
        QStringLiteral("<IMG/"),
        QStringLiteral("<b>"),
        QStringLiteral("</b>"),
        QStringLiteral("<p>"),
        QStringLiteral("<div "),
        QStringLiteral(" onerror=y"),
        QStringLiteral("javascript:"),
        QStringLiteral("http://a.b/"),
        QStringLiteral("mailto:m"),
        QStringLiteral("data:image/png,"),
        QStringLiteral("a"),
        QStringLiteral("word"),
        QStringLiteral("中文"),
        QStringLiteral("&"),
        QStringLiteral("&#106;"),
        QStringLiteral("\""),
        QStringLiteral("'"),
        QStringLiteral("<"),
        QStringLiteral(">"),
        QStringLiteral("😀"),
        QStringLiteral("\u3000"),
        QStringLiteral("\u00A0"),
        QStringLiteral("\u0085"),
        QStringLiteral("\u000B"),
        QStringLiteral("\u212A"),
        QStringLiteral("\u0130"),
        QStringLiteral("5"),
        QStringLiteral("."),
        QStringLiteral("_"),
        QStringLiteral("___"),
        QStringLiteral("***"),
        QStringLiteral("\u2028"),
        QStringLiteral("]("),
        QStringLiteral("!["),
        QStringLiteral("()"),
        QStringLiteral("(x)"),
        QStringLiteral("[t]"),
        QStringLiteral("**x**"),
        QStringLiteral("`c`"),
        QStringLiteral("~~d~~"),
        QStringLiteral("*e*"),
        QStringLiteral("$"),
        QStringLiteral("$$"),
        QStringLiteral("$5"),
        QStringLiteral(" $"),
        QStringLiteral("$x_1$"),
        QStringLiteral("\\"),
        QStringLiteral("\\("),
        QStringLiteral("\\)"),
        QStringLiteral("\\["),
        QStringLiteral("\\]"),
        QStringLiteral("$$\n"),
        QStringLiteral("\\[\n"),
    };
    QString text;
    // bounded(n) returns a value in [0, n), so every index is valid. With a seeded generator the
    // same pieces come out on every run.
    for (int i = 0; i < pieces; ++i)
        text += alphabet[random.bounded(int(alphabet.size()))];
    return text;
}

// Builds the expected head independently of the renderer. The eight tokens fill %1 to %8 in the
// order given in the comment, and var(--font-scale, 1) falls back to 1 when the page sets no
// scale.
QString head(const QStringList &v)
{
    // v: bg.surface, bg.subtle, bg.window, text.primary, text.secondary, border, border.strong, accent
    return QStringLiteral(
               "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<style>\n"
               "body { font-family: 'Segoe UI', Roboto, Arial, sans-serif; font-size: calc(14px * var(--font-scale, "
               "1)); line-height: 1.6; "
               "background-color: %1; color: %4; padding: 10px; }\n"
               "pre { background: %2; border: 1px solid %6; border-radius: 4px; padding: 10px; overflow-x: auto; }\n"
               "code { font-family: 'Consolas', 'Courier New', monospace; font-size: calc(13px * var(--font-scale, "
               "1)); }\n"
               "pre code { background: none; padding: 0; }\n"
               "table { border-collapse: collapse; width: 100%; margin: 8px 0; }\n"
               "th, td { border: 1px solid %6; padding: 6px 10px; text-align: left; }\n"
               "th { background: %2; font-weight: bold; }\n"
               "tr:nth-child(even) { background: %3; }\n"
               "tr:hover { background: %2; }\n"
               "blockquote { border-left: 4px solid %7; margin: 0; padding: 4px 12px; color: %5; }\n"
               "img { max-width: 100%; }\n"
               "a { color: %8; }\n"
               ".model-statement { margin-top: 12px; padding-top: 6px; border-top: 1px solid %6; color: %5; "
               "font-size: calc(12px * var(--font-scale, 1)); }\n"
               "h1, h2, h3, h4, h5, h6 { margin: 10px 0 6px 0; }\n"
               "</style>\n</head>\n<body>\n<div id=\"content\">\n")
        .arg(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

// Closes the content div, body and html that the head opens. Every full document in these tests
// ends with exactly this text.
const QString documentEnd = QStringLiteral("</div>\n</body>\n</html>\n");

} // namespace

// All five characters are escaped, and an existing entity is not recognised, so &amp; becomes
// &amp;amp;. Empty input gives empty output.
void TestMarkdownRenderer::escape()
{
    QCOMPARE(markdownEscapeHtml(QStringLiteral("a & b < c > \"d\" 'e' &amp;")),
             QStringLiteral("a &amp; b &lt; c &gt; &quot;d&quot; &#39;e&#39; &amp;amp;"));
    QCOMPARE(markdownEscapeHtml(QString()), QString());
}

void TestMarkdownRenderer::inlineRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");
    // Names and texts are read as UTF-8, so the Chinese rows keep their characters. The name goes
    // through "%s", so a % in it is not taken as a directive.
    auto row = [](const char *name, const char *text, const char *html) {
        QTest::addRow("%s", name) << QString::fromUtf8(text) << QString::fromUtf8(html);
    };
    row("plain Chinese", "你好，世界", "你好，世界");
    row("escaped first", "<b>x</b> & \"q\"", "&lt;b&gt;x&lt;/b&gt; &amp; &quot;q&quot;");
    row("bold", "a **b** c", "a <strong>b</strong> c");
    // Each ** pairs with the nearest following one, so two bold words stay two strong elements
    // rather than one run.
    row("bold takes the shortest run", "**a** **b**", "<strong>a</strong> <strong>b</strong>");
    // Three asterisks open bold and leave the third as text inside it.
    row("three asterisks open bold", "***a**", "<strong>*a</strong>");
    // With four asterisks bold would be empty, and the expected result is italics around one
    // asterisk followed by one asterisk left over.
    row("four asterisks", "****", "<em>*</em>*");
    row("italic", "*i* and * spaced *", "<em>i</em> and <em> spaced </em>");
    row("lone asterisk", "2 * 3", "2 * 3");
    row("code", "use `ls -l`", "use <code>ls -l</code>");
    // Rules run over the text without shielding code spans, so markers inside backticks are still
    // converted.
    row("bold inside code still converted", "`**b**`", "<code><strong>b</strong></code>");
    // Empty backticks make no code span. Spans pair from the left, which leaves a third backtick
    // as text.
    row("empty code span", "``", "``");
    row("code pairs left to right", "`a`b`", "<code>a</code>b`");
    row("strike-through", "~~old~~ new", "<del>old</del> new");
    row("single tilde", "~a~", "~a~");
    row("image", "![logo](a.png)", "<img src=\"a.png\" alt=\"logo\"/>");
    row("image without alt", "![](a.png)", "<img src=\"a.png\" alt=\"\"/>");
    // An image needs an address and a link needs a label; otherwise the source stays verbatim.
    row("image needs an address", "![a]()", "![a]()");
    row("link", "[site](https://x.y/?a=1&b=2)", "<a href=\"https://x.y/?a=1&amp;b=2\">site</a>");
    row("link needs a label", "[](https://x)", "[](https://x)");
    row("image inside a link", "[![i](a.png)](https://x)", "<a href=\"https://x\"><img src=\"a.png\" alt=\"i\"/></a>");
    // The alt and src of the inner image may hold [, as in [i and b[c.png, and the outer link
    // still wraps the whole label.
    row("image with brackets inside a link", "[a ![[i](b[c.png) e](https://x)",
        "<a href=\"https://x\">a <img src=\"b[c.png\" alt=\"[i\"/> e</a>");
    // The image's address ends at its first ), so the inner ![b](c.png becomes part of src.
    row("refused link from inside an image takes the rest as text", "![a](![b](c.png) [d](e)",
        "<img src=\"![b](c.png\" alt=\"a\"/> [d](e)");
    // Inline rules also run inside addresses, so em and code tags can end up inside src and href
    // values.
    row("emphasis inside an image address", "![x](a*b*c.png)", "<img src=\"a<em>b</em>c.png\" alt=\"x\"/>");
    row("code inside a link address", "[x](a`b`c)", "<a href=\"a<code>b</code>c\">x</a>");
    row("mail link", "[m](mailto:a@b.c)", "<a href=\"mailto:a@b.c\">m</a>");
    row("relative link", "[doc](docs/a.html)", "<a href=\"docs/a.html\">doc</a>");
    row("data image", "![p](data:image/png;base64,AAAA)", "<img src=\"data:image/png;base64,AAAA\" alt=\"p\"/>");
    row("all rules", "**b** *i* `c` ~~d~~ ![e](f.png) [g](h)",
        "<strong>b</strong> <em>i</em> <code>c</code> <del>d</del> <img src=\"f.png\" alt=\"e\"/> <a href=\"h\">g</a>");
    // Each address in these rows fails the link or image check, so the whole construct stays as
    // escaped text.
    row("javascript link is text", "[x](javascript:alert(1))", "[x](javascript:alert(1))");
    row("upper-case javascript", "[x](JAVASCRIPT:alert(1))", "[x](JAVASCRIPT:alert(1))");
    row("leading space", "[x]( javascript:alert(1))", "[x]( javascript:alert(1))");
    row("tab inside the scheme", "[x](java\tscript:a)", "[x](java\tscript:a)");
    row("control character", "[x](\x01javascript:a)", "[x](\x01javascript:a)");
    // The & of an entity is escaped before the link rule runs, so the address holds &amp;#106; and
    // the link is still refused.
    row("decimal entity", "[x](&#106;avascript:a)", "[x](&amp;#106;avascript:a)");
    row("hex entity", "[x](&#x6A;avascript:a)", "[x](&amp;#x6A;avascript:a)");
    row("named colon", "[x](javascript&colon;a)", "[x](javascript&amp;colon;a)");
    row("vbscript", "[x](vbscript:msgbox)", "[x](vbscript:msgbox)");
    row("data html link", "[x](data:text/html,<script>)", "[x](data:text/html,&lt;script&gt;)");
    row("data html image", "![x](data:text/html;base64,AA)", "![x](data:text/html;base64,AA)");
    row("javascript image", "![x](javascript:a)", "![x](javascript:a)");
    // The image rule refuses mailto. The link rule then matches from the [, which leaves the !
    // outside the link.
    row("mail address is no image", "![x](mailto:a)", "!<a href=\"mailto:a\">x</a>");
    // The link is refused, while the image markup inside its parentheses is still rendered, so the
    // brackets around it remain text.
    row("image markup inside a link address", "[a](![b](c))", "[a](<img src=\"c\" alt=\"b\"/>)");

    // Formulas: their source never meets the rules, and it reaches the page escaped.
    row("formula keeps asterisks and underscores", "$a_1 * b_2 * c$ and *x*",
        "<span class=\"math-inline\">a_1 * b_2 * c</span> and <em>x</em>");
    // A formula is taken out before emphasis is matched, so the asterisk inside $a*b$ neither
    // closes the italic nor becomes markup.
    row("emphasis around a formula", "*see $a*b$ here*", "<em>see <span class=\"math-inline\">a*b</span> here</em>");
    row("parenthesis formula", "\\(x^{**2**}\\)", "<span class=\"math-inline\">x^{**2**}</span>");
    row("display formula inside a line", "so $$\\sum_i x_i$$ and \\[a~~b~~\\]",
        "so <span class=\"math-display\">\\sum_i x_i</span> and <span class=\"math-display\">a~~b~~</span>");
    row("formula source escaped", "$a<b & c>\"d\"$",
        "<span class=\"math-inline\">a&lt;b &amp; c&gt;&quot;d&quot;</span>");
    row("money stays text", "$5 and $10; 价格$6和$7", "$5 and $10; 价格$6和$7");
    // A $ followed by a digit does not close a formula, so $a$1 runs on to the next $ and a$1 $b
    // becomes the source.
    row("closing dollar before a digit", "$a$1 $b$", "<span class=\"math-inline\">a$1 $b</span>");
    // A backslash before $, white space just inside either dollar, white space only, and a line
    // feed inside all keep the delimiters as text.
    row("dollar after a backslash is text", "\\$x$ $y\\$", "\\$x$ $y\\$");
    row("opening dollar before white space", "$ x$", "$ x$");
    row("closing dollar after white space", "$x $", "$x $");
    row("white space only", "$$ $$ \\( \\) \\[\\]", "$$ $$ \\( \\) \\[\\]");
    row("no formula across a line feed", "$a\nb$ \\(c\nd\\)", "$a\nb$ \\(c\nd\\)");
    // Whichever of a code span and a formula starts first wins, and the other's markers inside it
    // stay literal.
    row("code span first", "`$x$` $y$", "<code>$x$</code> <span class=\"math-inline\">y</span>");
    row("formula first", "$a`b$ c`", "<span class=\"math-inline\">a`b</span> c`");
    row("formula in a link's text", "[$x^2$](https://x)",
        "<a href=\"https://x\"><span class=\"math-inline\">x^2</span></a>");
    // In an accepted link the formula inside the address is not converted, so the href keeps $y$
    // as written.
    row("formula in a link address stays source", "[a](https://x/$y$)", "<a href=\"https://x/$y$\">a</a>");
    row("formula in an image label stays source", "![$\\alpha$](a.png)", "<img src=\"a.png\" alt=\"$\\alpha$\"/>");
    // Parentheses inside a formula do not end the address, so f(y) stays whole in the href.
    row("formula hides a parenthesis from the address", "[a](x$f(y)$)", "<a href=\"x$f(y)$\">a</a>");
    row("javascript address behind a formula is refused", "[a](javascript:$x$)",
        "[a](javascript:<span class=\"math-inline\">x</span>)");
    // The quote inside the formula is still escaped in the href value.
    row("formula with quotes in an address", "[a](x$\"onclick=y$)", "<a href=\"x$&quot;onclick=y$\">a</a>");
    row("stand-in character in the text: no formulas", "\U000F0000 $x$", "\U000F0000 $x$");
}

// Both the renderer and the reference must give the exact expected HTML, so every row also holds
// the two to each other.
void TestMarkdownRenderer::inlineRules()
{
    QFETCH(QString, text);
    QFETCH(QString, html);
    QCOMPARE(markdownInlineToHtml(text), html);
    QCOMPARE(MarkdownReference::inlineToHtml(text), html);
}

// The link rule runs over the image tags the image rule wrote. Each row would, by the bare rules,
// start a link inside an image's src or alt value, whose quote then ends that value early.
void TestMarkdownRenderer::linksStayOutOfImageTags_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");
    auto row = [](const char *name, const char *text, const char *html) {
        QTest::addRow("%s", name) << QString::fromUtf8(text) << QString::fromUtf8(html);
    };
    row("fuzzer finding, minimised", "#< ![c](d<svg *加粗*[p64,AAAA)。[链接](https://example.org)",
        "#&lt; <img src=\"d&lt;svg <em>加粗</em>[p64,AAAA\" alt=\"c\"/>。<a href=\"https://example.org\">链接</a>");
    // The expected output keeps d[x inside src and leaves ](onerror=alert(1)//) as plain text
    // after the image.
    row("event handler from a relative address", "![c](d[x) ](onerror=alert(1)//)",
        "<img src=\"d[x\" alt=\"c\"/> ](onerror=alert(1)//)");
    row("link starting in the alt text", "![[x](y.png) ](onerror=alert(1)//)",
        "<img src=\"y.png\" alt=\"[x\"/> ](onerror=alert(1)//)");
    row("image inside a link's text", "[a ![i](b]c[d.png) e](https://x)",
        "[a <img src=\"b]c[d.png\" alt=\"i\"/> e](https://x)");
    row("image inside a link's text, bracket in its alt", "[a ![x)[y](b](c.png) ](https://x)",
        "[a <img src=\"b](c.png\" alt=\"x)[y\"/> ](https://x)");
    // Markup produced inside src comes before the [, which still stays inside the value, and the
    // link that follows renders normally.
    row("bold inside an image address", "![c](**a**[b)[l](x)",
        "<img src=\"<strong>a</strong>[b\" alt=\"c\"/><a href=\"x\">l</a>");
    row("code inside an image address", "![c](`a`[b) [l](https://x)",
        "<img src=\"<code>a</code>[b\" alt=\"c\"/> <a href=\"https://x\">l</a>");
    row("strike-through inside an image address", "![c](~~a~~[b) [l](https://x)",
        "<img src=\"<del>a</del>[b\" alt=\"c\"/> <a href=\"https://x\">l</a>");
    row("emphasis inside the link address", "![c](d[p) ](*a*)", "<img src=\"d[p\" alt=\"c\"/> ](<em>a</em>)");
    row("code inside the link address", "![c](d[p) ](`a`)", "<img src=\"d[p\" alt=\"c\"/> ](<code>a</code>)");
    row("strike-through inside the link address", "![c](d[p) ](~~a~~)", "<img src=\"d[p\" alt=\"c\"/> ](<del>a</del>)");
    // Only the link that would begin inside the first image is suppressed; [f](g) after both
    // images is still converted.
    row("two images, the link from the first", "![a](b[c) ![d](e.png) ](https://x) [f](g)",
        "<img src=\"b[c\" alt=\"a\"/> <img src=\"e.png\" alt=\"d\"/> ](https://x) <a href=\"g\">f</a>");
}

void TestMarkdownRenderer::linksStayOutOfImageTags()
{
    QFETCH(QString, text);
    QFETCH(QString, html);
    // Guard::None renders with the bare rules. The first check makes sure each row really produces
    // harmful markup that way, so the row cannot pass without the guard being exercised.
    const QString bare = MarkdownReference::inlineToHtml(text, MarkdownReference::Guard::None);
    QVERIFY2(!firstHarmfulMarkup(bare).isEmpty(), qPrintable(QLatin1String("no breakout by the bare rules: ") + bare));
    QCOMPARE(markdownInlineToHtml(text), html);
    QCOMPARE(MarkdownReference::inlineToHtml(text), html);
    QVERIFY2(firstHarmfulMarkup(html).isEmpty(), qPrintable(firstHarmfulMarkup(html)));
    // The same text is also rendered as a list item through the full body path, and that body must
    // pass firstHarmfulMarkup too.
    const QString body = markdownToHtmlBody(QStringLiteral("- ") + text);
    QVERIFY2(firstHarmfulMarkup(body).isEmpty(), qPrintable(firstHarmfulMarkup(body) + QLatin1String(" in ") + body));
}

void TestMarkdownRenderer::lineRules_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("body");
    auto row = [](const char *name, const char *markdown, const char *body) {
        QTest::addRow("%s", name) << QString::fromUtf8(markdown) << QString::fromUtf8(body);
    };
    row("empty", "", "");
    row("paragraph", "你好 **world**", "<p>你好 <strong>world</strong></p>\n");
    // Lines split on \n only, so a CRLF leaves \r at the end of the first paragraph, and leading
    // spaces are kept.
    row("paragraph keeps its indentation and CR", "  a\r\nb", "<p>  a\r</p>\n<p>b</p>\n");
    // A line of only spaces and tabs counts as blank.
    row("blank lines emit nothing", "a\n\n \t\nb", "<p>a</p>\n<p>b</p>\n");
    row("fence with language", "```cpp\nint a<b;\n\n  x\n```",
        "<pre><code class=\"language-cpp\">int a&lt;b;\n\n  x\n</code></pre>\n");
    row("fence without language", "```\nx\n```\nafter", "<pre><code>x\n</code></pre>\n<p>after</p>\n");
    // A quote spoils the whole language word, so no class attribute is written at all.
    row("language with a quote is none", "```a\"b\n```", "<pre><code></code></pre>\n");
    // A fence's language is its first word, made only of the characters that name languages.
    row("language: first word", "```python linenums {.x}\nx\n```",
        "<pre><code class=\"language-python\">x\n</code></pre>\n");
    row("language: every allowed character", "```C++_objective-c#.9\n```",
        "<pre><code class=\"language-C++_objective-c#.9\"></code></pre>\n");
    // A tab and U+3000 end the first word just as a space does, so only cpp and js remain.
    row("language: tab and wide space end the word", "```cpp\tx\n```\n```js\u3000y\n```",
        "<pre><code class=\"language-cpp\"></code></pre>\n<pre><code class=\"language-js\"></code></pre>\n");
    row("language: quotes break out of nothing", "```x\" onmouseover=\"a\n```\n```'a'\n```",
        "<pre><code></code></pre>\n<pre><code></code></pre>\n");
    row("language: braces", "```{.python .numberLines}\n```\n```{python}\n```",
        "<pre><code></code></pre>\n<pre><code></code></pre>\n");
    row("language: markup and entities", "```<b>x</b>\n```\n```c&amp;\n```\n```a/b\n```",
        "<pre><code></code></pre>\n<pre><code></code></pre>\n<pre><code></code></pre>\n");
    // Cyrillic look-alikes, full-width letters, zero-width spaces, direction marks and combining
    // accents all drop the class rather than being kept or stripped.
    row("language: letters of other scripts", "```中文\n```\n```pyth\u043en\n```\n```ｃｐｐ\n```",
        "<pre><code></code></pre>\n<pre><code></code></pre>\n<pre><code></code></pre>\n");
    row("language: marks hidden in the word", "```py\u200bthon\n```\n```\u202ejs\n```\n```c\u0301\n```",
        "<pre><code></code></pre>\n<pre><code></code></pre>\n<pre><code></code></pre>\n");
    // A fence of four backticks opens like one of three, and a line of three closes it.
    row("language: more backticks", "````\n```", "<pre><code></code></pre>\n");
    // An unclosed fence runs to the end of the text and is still closed in the output.
    row("unclosed fence", "```\nx", "<pre><code>x\n</code></pre>\n");
    // The closing fence may be indented and followed by words. Lines inside stay literal, so #
    // starts no heading.
    row("indented closing fence with words", "```\n# not a heading\n    ``` python",
        "<pre><code># not a heading\n</code></pre>\n");
    row("h1 h2 h3", "# A\n## B\n### C *d*", "<h1>A</h1>\n<h2>B</h2>\n<h3>C <em>d</em></h3>\n");
    // Headings are trimmed on both sides, including a trailing \r.
    row("heading trimmed", "  ## x  \r", "<h2>x</h2>\n");
    // One to three hash signs make a heading, and a blank must follow them.
    row("four hash signs", "#### four", "<p>#### four</p>\n");
    row("hash without blank", "#word", "<p>#word</p>\n");
    // Exactly three -, * or _ make a rule; four hyphens form a paragraph.
    row("rules", "---\n***\n___\n----", "<hr>\n<hr>\n<hr>\n<p>----</p>\n");
    row("asterisk item", "* item", "<ul>\n  <li>item</li>\n</ul>\n");
    row("bold paragraph", "**b**", "<p><strong>b</strong></p>\n");
    // The spaces keep - - - from being a rule; it is an item whose text is - -.
    row("spaced hyphens are an item", "- - -", "<ul>\n  <li>- -</li>\n</ul>\n");
    row("bullet list", "- a\n- **b**\n\nnext",
        "<ul>\n  <li>a</li>\n  <li><strong>b</strong></li>\n</ul>\n<p>next</p>\n");
    // The start number is not carried over, so the list is a plain ol. A tab after the dot counts
    // as the separating space.
    row("ordered from 3", "3. three\n4.\tfour", "<ol>\n  <li>three</li>\n  <li>four</li>\n</ol>\n");
    row("parenthesis is no item", "1) x", "<p>1) x</p>\n");
    row("dot needs white space", "1.x", "<p>1.x</p>\n");
    // U+3000 after the dot does not count as the space, so the line stays a paragraph.
    row("full-width space is no item space", "1.\u3000x", "<p>1.\u3000x</p>\n");
    row("heading keeps the list open", "- a\n# h\n- b", "<ul>\n  <li>a</li>\n<h1>h</h1>\n  <li>b</li>\n</ul>\n");
    row("list kinds do not close each other", "- a\n1. b\n- c",
        "<ul>\n  <li>a</li>\n<ol>\n  <li>b</li>\n  <li>c</li>\n</ul>\n</ol>\n");
    row("paragraph closes both lists", "- a\n1. b\ntext",
        "<ul>\n  <li>a</li>\n<ol>\n  <li>b</li>\n</ul>\n</ol>\n<p>text</p>\n");
    row("empty line closes lists", "- a\n\n1. b", "<ul>\n  <li>a</li>\n</ul>\n<ol>\n  <li>b</li>\n</ol>\n");
    // Each > line becomes its own blockquote. The space after > is optional, and an empty line
    // gives an empty element.
    row("quote", "> quote *x*\n>second\n>",
        "<blockquote>quote <em>x</em></blockquote>\n<blockquote>second</blockquote>\n<blockquote></blockquote>\n");
    // The first row becomes th cells and the separator line is dropped. Alignment colons change
    // nothing in the output.
    row("table", "| a | b |\n|---|:-:|\n| 1 | **2** |\n| 3 | 4 |",
        "<table>\n<tr>\n    <th>a</th>\n    <th>b</th>\n</tr>\n<tr>\n    <td>1</td>\n    "
        "<td><strong>2</strong></td>\n</tr>\n"
        "<tr>\n    <td>3</td>\n    <td>4</td>\n</tr>\n</table>\n");
    row("table without separator", "a|b|c\nd|e|f\n\nx",
        "<table>\n<tr>\n    <th>a</th>\n    <th>b</th>\n    <th>c</th>\n</tr>\n<tr>\n    <td>d</td>\n    <td>e</td>\n  "
        "  <td>f</td>\n</tr>\n</table>\n<p>x</p>\n");
    row("single table line", "a | b | c", "<tr>\n    <td>a</td>\n    <td>b</td>\n    <td>c</td>\n</tr>\n</table>\n");
    // Inside a table, any body line that holds three hyphens is treated as a separator and
    // dropped.
    row("body line with three hyphens dropped", "| h |\n|---|\n| 1 |\n| a---b |\n| 2 |",
        "<table>\n<tr>\n    <th>h</th>\n</tr>\n<tr>\n    <td>1</td>\n</tr>\n<tr>\n    <td>2</td>\n</tr>\n</table>\n");
    row("separator alone emits nothing", "|---|---|", "");
    // Cells split on every |, even inside backticks, and the halves are not turned into code.
    row("pipe inside code still splits", "| `a|b` | c |",
        "<tr>\n    <td>`a</td>\n    <td>b`</td>\n    <td>c</td>\n</tr>\n</table>\n");
    row("table stays open across a heading with pipes", "a|b|c\n# x|y\nd|e|f",
        "<table>\n<tr>\n    <th>a</th>\n    <th>b</th>\n    <th>c</th>\n</tr>\n<h1>x|y</h1>\n"
        "<tr>\n    <td>d</td>\n    <td>e</td>\n    <td>f</td>\n</tr>\n</table>\n");
    // One pipe is not enough to make a table row.
    row("one pipe is a paragraph", "a | b", "<p>a | b</p>\n");
    row("tags without an image are text", "<b>x</b>", "<p>&lt;b&gt;x&lt;/b&gt;</p>\n");
    // A line containing an img tag is sanitised as HTML instead of escaped, and it gets no p
    // wrapper.
    row("image line keeps allowed tags", "<b>x</b> <img src=\"a.png\">", "<b>x</b> <img src=\"a.png\">\n");
    // When the sanitiser refuses the img tag, the whole tag is escaped as text.
    row("image with event handler is text", "x <img src=x onerror=alert(1)>", "x &lt;img src=x onerror=alert(1)&gt;\n");
    row("image with javascript is text", "x <img src=\"javascript:alert(1)\">",
        "x &lt;img src=&quot;javascript:alert(1)&quot;&gt;\n");
    row("script never passes", "<script>alert(1)</script><img src=\"a.png\">",
        "&lt;script&gt;alert(1)&lt;/script&gt;<img src=\"a.png\">\n");
    row("image line closes lists", "- a\n<img src=\"a.png\">", "<ul>\n  <li>a</li>\n</ul>\n<img src=\"a.png\">\n");
    // A line that starts with a block tag keeps its allowed markup and the rest verbatim. Markdown
    // is not applied, not even to the # h line after it.
    row("block html keeps allowed markup", "<p>**x** <b>y</b></p>\n# h", "<p>**x** <b>y</b></p>\n# h");
    row("block html loses handlers", "<div onclick=\"x()\">hi</div>", "&lt;div onclick=&quot;x()&quot;&gt;hi");
    // Leading spaces do not stop block HTML from being recognised.
    row("block html loses scripts", " <p>a</p><script>alert(1)</script>",
        " <p>a</p>&lt;script&gt;alert(1)&lt;/script&gt;");
    // Names are lowered and the style attribute is removed, while the element stays.
    row("block html loses styles", "<P STYLE=\"background:url(x)\">a</P>", "<p>a</p>");
    row("block html iframe", "<div><iframe srcdoc=\"&lt;script&gt;\"></iframe></div>",
        "<div>&lt;iframe srcdoc=&quot;&amp;lt;script&amp;gt;&quot;&gt;&lt;/iframe&gt;</div>");
    // span does not start block HTML, so the line becomes an escaped paragraph.
    row("span is not block html", "<span>x</span>", "<p>&lt;span&gt;x&lt;/span&gt;</p>\n");
    // Elements left open on an image line are closed at its end, so font does not reach into the
    // next paragraph.
    row("image line with an unclosed tag closes it", "a <img src=\"a.png\"><font color=\"red\">x\ny",
        "a <img src=\"a.png\"><font color=\"red\">x</font>\n<p>y</p>\n");

    row("block formula on one line", "$$x_1 * y_2$$", "<div class=\"math-block\">x_1 * y_2</div>\n");
    // Lines between $$ fences are trimmed and lose their \r. The fence lines add a line feed at
    // each end inside the div.
    row("block formula over lines", "$$\n  a_1 *\r\n  b *\n$$\nafter",
        "<div class=\"math-block\">\na_1 *\nb *\n</div>\n<p>after</p>\n");
    row("bracket block formula", "\\[ a\nb \\]", "<div class=\"math-block\"> a\nb </div>\n");
    // Inside a block formula neither fences nor tables are recognised.
    row("block formula keeps fences and tables inside", "$$\n```\n| a | b |\n$$",
        "<div class=\"math-block\">\n```\n| a | b |\n</div>\n");
    row("block formula closes lists", "- a\n$$x$$\n- b",
        "<ul>\n  <li>a</li>\n</ul>\n<div class=\"math-block\">x</div>\n<ul>\n  <li>b</li>\n</ul>\n");
    // A block formula with no closing delimiter before a blank line, or before the end, falls back
    // to ordinary lines.
    row("unclosed before a blank line is text", "$$ a\n*b*\n\nc$$", "<p>$$ a</p>\n<p><em>b</em></p>\n<p>c$$</p>\n");
    row("unclosed at the end is text", "\\[ a\nb", "<p>\\[ a</p>\n<p>b</p>\n");
    // A line with two display formulas is not a block; it renders as a paragraph with inline
    // display spans.
    row("two display formulas on a line are a paragraph", "$$a$$ + $$b$$",
        "<p><span class=\"math-display\">a</span> + <span class=\"math-display\">b</span></p>\n");
    row("four dollars are text", "$$$$", "<p>$$$$</p>\n");
    // The fence opened first takes the $$ as code, and the lone $$ after it has no partner.
    row("fence wins over a formula", "```\n$$\n```\n$$", "<pre><code>$$\n</code></pre>\n<p>$$</p>\n");
}

// Each row is checked three ways: the renderer's body, the reference body, and the full light
// document, which must be exactly the head plus the body plus documentEnd.
void TestMarkdownRenderer::lineRules()
{
    QFETCH(QString, markdown);
    QFETCH(QString, body);
    QCOMPARE(markdownToHtmlBody(markdown), body);
    QCOMPARE(MarkdownReference::body(markdown), body);
    const QString document = markdownToHtmlDocument(markdown, false, false, {});
    QCOMPARE(document, markdownDocumentHead(false) + body + documentEnd);
}

void TestMarkdownRenderer::tableRow()
{
    // Outer blanks and bars are trimmed before splitting, and inline rules run in each cell. An
    // empty middle cell is kept, and "||" alone gives a single empty cell.
    QCOMPARE(markdownTableRow(QStringLiteral("  | a | `b` |  "), true),
             QStringLiteral("<tr>\n    <th>a</th>\n    <th><code>b</code></th>\n</tr>\n"));
    QCOMPARE(markdownTableRow(QStringLiteral("a||b"), false),
             QStringLiteral("<tr>\n    <td>a</td>\n    <td></td>\n    <td>b</td>\n</tr>\n"));
    QCOMPARE(markdownTableRow(QStringLiteral("||"), false), QStringLiteral("<tr>\n    <td></td>\n</tr>\n"));
}

void TestMarkdownRenderer::documentHead_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QStringList>("tokens");
    QTest::addRow("light") << false << QStringList{"#FFFFFF", "#ECECEC", "#F3F3F3", "#1F1F1F",
                                                   "#5C5C5C", "#D6D6D6", "#858585", "#2368B0"};
    QTest::addRow("dark") << true << QStringList{"#2D2D30", "#2A2A2A", "#252526", "#E8E8E8",
                                                 "#B4B4B4", "#3C3C3C", "#7A7A7A", "#64A6E8"};
}

void TestMarkdownRenderer::documentHead()
{
    QFETCH(bool, dark);
    QFETCH(QStringList, tokens);
    // The head must match the copy rebuilt by head(), and a one-line document must be that head,
    // the paragraph and documentEnd.
    QCOMPARE(markdownDocumentHead(dark), head(tokens));
    QCOMPARE(markdownToHtmlDocument(QStringLiteral("x"), dark, false, {}), head(tokens) + "<p>x</p>\n" + documentEnd);
}

void TestMarkdownRenderer::emptyDocumentAndStatement()
{
    // The third argument switches the statement on, so "ignored" never appears. The text is
    // trimmed and &, < and > are escaped while quotes stay. A blank text falls back to a fixed
    // default sentence.
    QCOMPARE(markdownToHtmlDocument({}, false, false, QStringLiteral("ignored")),
             markdownDocumentHead(false) + documentEnd);
    QCOMPARE(markdownToHtmlDocument({}, true, true, QStringLiteral(" <b>\"A&B\"</b> ")),
             markdownDocumentHead(true) +
                 QStringLiteral("<div class=\"model-statement\">&lt;b&gt;\"A&amp;B\"&lt;/b&gt;</div>\n") + documentEnd);
    QCOMPARE(markdownToHtmlDocument(QStringLiteral("a"), false, true, QStringLiteral("  ")),
             markdownDocumentHead(false) +
                 QStringLiteral("<p>a</p>\n<div class=\"model-statement\">内容由AI生成，仅供参考。</div>\n") +
                 documentEnd);
}

// containsImgTag needs <img in any case followed by >, / or ASCII white space including the
// vertical tab. <image, a bare <img at the end, a dotless ı and a no-break space all fail. A later
// match counts even when an earlier <imgx does not.
void TestMarkdownRenderer::imgTagTest_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("contains");
    QTest::addRow("blank") << "x <img src=a>" << true;
    QTest::addRow("upper case, closing") << "<IMG>" << true;
    QTest::addRow("slash") << "<iMg/src=x>" << true;
    QTest::addRow("tab") << "<img\tsrc=x>" << true;
    QTest::addRow("vertical tab") << "<img\vsrc=x>" << true;
    QTest::addRow("image element") << "<image src=x>" << false;
    QTest::addRow("at the end") << "text <img" << false;
    QTest::addRow("dotless i") << QString::fromUtf8("<\u0131mg>") << false;
    QTest::addRow("no-break space") << QString::fromUtf8("<img\u00A0src=x>") << false;
    QTest::addRow("second one counts") << "<imgx> <img>" << true;
}

void TestMarkdownRenderer::imgTagTest()
{
    QFETCH(QString, line);
    QFETCH(bool, contains);
    QCOMPARE(containsImgTag(line), contains);
}

// The name is compared as given, so upper-case IMG is refused. Any attribute name starting with on
// refuses the tag, even after a hyphen or with blanks around =, while on inside a quoted value
// does not.
void TestMarkdownRenderer::allowedTag_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<bool>("allowed");
    QTest::addRow("bold") << "b"
                          << "" << true;
    QTest::addRow("font with colour") << "font"
                                      << " color=red size=3" << true;
    QTest::addRow("script") << "script"
                            << "" << false;
    QTest::addRow("iframe") << "iframe"
                            << "" << false;
    QTest::addRow("names compare in lower case") << "IMG"
                                                 << "" << false;
    QTest::addRow("handler with blanks") << "img"
                                         << " src=x onload  = y" << false;
    QTest::addRow("upper-case handler") << "img"
                                        << " ONERROR=y" << false;
    QTest::addRow("handler after a hyphen") << "img"
                                            << " data-one=1" << false;
    QTest::addRow("javascript") << "a"
                                << " href='JavaScript:x'" << false;
    QTest::addRow("word on") << "span"
                             << " title=\"go on = now\"" << true;
}

void TestMarkdownRenderer::allowedTag()
{
    QFETCH(QString, name);
    QFETCH(QString, attributes);
    QFETCH(bool, allowed);
    QCOMPARE(isAllowedHtmlTag(name, attributes), allowed);
}

void TestMarkdownRenderer::sanitiser_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("html");
    auto row = [](const char *name, const char *line, const char *html) {
        QTest::addRow("%s", name) << QString::fromUtf8(line) << QString::fromUtf8(html);
    };
    // Values are always written in double quotes.
    row("quotes added", "<img src=a.png alt='A' width=100>", "<img src=\"a.png\" alt=\"A\" width=\"100\">");
    row("names in lower case", "<IMG SRC=\"a.png\"><B>x</B>", "<img src=\"a.png\"><b>x</b>");
    row("self-closing kept", "<br/><br><img src=\"a.png\" />", "<br/><br><img src=\"a.png\"/>");
    row("text escaped", "a & b <img src=x> \"c\"", "a &amp; b <img src=\"x\"> &quot;c&quot;");
    // These four attributes are dropped while the tag itself stays.
    row("style, background, class and id dropped",
        "<img src=\"a.png\" style=\"x\" background=\"b.png\" class=c id=content>", "<img src=\"a.png\">");
    row("style with url dropped", "<p style=\"background:url(x.png)\"><img src=a></p>", "<p><img src=\"a\"></p>");
    // A style holding javascript turns the whole tag into text, instead of only losing the
    // attribute as a style with a plain url() does.
    row("style with javascript is text", "<img src=\"a.png\" style=\"background:url(javascript:alert(1))\">",
        "&lt;img src=&quot;a.png&quot; style=&quot;background:url(javascript:alert(1))&quot;&gt;");
    row("event handler is text", "<img src=\"x\" onerror  =  \"y\">",
        "&lt;img src=&quot;x&quot; onerror  =  &quot;y&quot;&gt;");
    // A / between attributes still separates them, so the handler is found and the tag refused.
    row("slash-separated handler is text", "<img/src=\"x\"/onerror=alert(1)>",
        "&lt;img/src=&quot;x&quot;/onerror=alert(1)&gt;");
    // A name containing an entity is dropped as an attribute, while the img stays.
    row("entity in an attribute name dropped", "<img src=a.png &#111;nerror=alert(1)>", "<img src=\"a.png\">");
    // An address that spells its scheme through an entity loses its src; the other attributes
    // remain.
    row("entity javascript loses its address", "<img src=\"jav&#x61;script:alert(1)\" alt=a>", "<img alt=\"a\">");
    row("link with entity colon", "<a href=\"javascript&colon;x\">t</a>", "<a>t</a>");
    row("link with leading blanks", "<a href=\" \tvbscript:x\">t</a>", "<a>t</a>");
    row("link with control character", "<a href=\"\x01java\x02script:x\">t</a>", "<a>t</a>");
    // Plain upper-case JAVASCRIPT refuses the whole tag, unlike the entity forms above, which only
    // drop the address; the then unmatched </a> is left out.
    row("upper-case javascript link is text", "<a href=\"JAVASCRIPT:x\">t</a>",
        "&lt;a href=&quot;JAVASCRIPT:x&quot;&gt;t");
    // target is dropped, and title is kept with its quotes escaped.
    row("link keeps http and title", "<a href=https://x target=_blank title='say \"hi\"'>t</a>",
        "<a href=\"https://x\" title=\"say &quot;hi&quot;\">t</a>");
    // With a repeated name only the first value is read, and the a left open is closed at the end
    // of the line.
    row("first of two equal names", "<a href=\"x\" href=\"javascript&colon;y\">", "<a href=\"x\"></a>");
    row("data image kept", "<img src=\"data:image/png;base64,AA\">", "<img src=\"data:image/png;base64,AA\">");
    // src is kept only on img, and only with an image address.
    row("data html image loses its address", "<img src=\"data:text/html,x\">", "<img>");
    row("source only on images", "<p src=\"a.png\">", "<p></p>");
    row("table cells", "<td colspan=2 rowspan=\"3\" align=center valign=top nowrap>",
        "<td colspan=\"2\" rowspan=\"3\" align=\"center\" valign=\"top\"></td>");
    row("font", "<font color=\"red\" face=\"x\" size=3>t</font>", "<font color=\"red\" face=\"x\" size=\"3\">t</font>");
    // The tag ends at the first >, even inside a quoted value, so the rest of the line, handler
    // included, becomes escaped text.
    row("unclosed quote cannot swallow the line", "<img alt=\"a>b\" src=x onerror=alert(1)>",
        "<img alt=\"a\">b&quot; src=x onerror=alert(1)&gt;");
    row("svg", "<svg onload=alert(1)>", "&lt;svg onload=alert(1)&gt;");
    row("details", "<details open ontoggle=alert(1)>", "&lt;details open ontoggle=alert(1)&gt;");
    row("iframe", "<iframe src=\"javascript:x\">", "&lt;iframe src=&quot;javascript:x&quot;&gt;");
    row("body", "<body onload=x()>", "&lt;body onload=x()&gt;");
    // Comments are not kept as markup.
    row("comment", "<!-- x -->", "&lt;!-- x --&gt;");

    // Balanced: nothing it opens reaches past it, no closing tag reaches out of it.
    row("unclosed elements closed at the end", "<font color=red><b>x", "<font color=\"red\"><b>x</b></font>");
    row("stray closing tags left out", "</div></b>x</font>", "x");
    // A closing tag closes every element opened after its match, and the unmatched </i> that
    // follows is dropped.
    row("closing an outer element closes the inner ones", "<b><i>x</b>y</i>", "<b><i>x</i></b>y");
    row("void elements stay open", "<br><hr/><img src=a></br></img>", "<br><hr/><img src=\"a\">");
    // <b/> opens b just like <b>; only void elements ignore the slash.
    row("self-closing syntax does not close", "<b/>x", "<b/>x</b>");
    row("closing tag of a refused element is text", "<svg></svg>", "&lt;svg&gt;&lt;/svg&gt;");
    // Text that is not valid UTF-16 keeps no tag at all.
    const QString lone(QChar(0xD800));
    QTest::addRow("lone surrogate") << "<b>x" + lone + "</b>"
                                    << "&lt;b&gt;x" + lone + "&lt;/b&gt;";
}

void TestMarkdownRenderer::sanitiser()
{
    QFETCH(QString, line);
    QFETCH(QString, html);
    QCOMPARE(sanitizeHtmlTags(line), html);
}

void TestMarkdownRenderer::addresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("link");
    QTest::addColumn<bool>("image");
    // The address doubles as the row name, so a failure shows which one broke.
    auto row = [](const char *address, bool link, bool image) {
        QTest::addRow("%s", address) << QString::fromUtf8(address) << link << image;
    };
    row("https://a.b/c", true, true);
    row("http://a", true, true);
    row("HTTPS://A", true, true);
    row("mailto:x@y.z", true, false);
    row("page.html", true, true);
    row("/abs/path?q=1", true, true);
    row("#frag", true, true);
    // A word starting with a digit before the colon passes both checks, like a relative address.
    row("1http:x", true, true);
    row("java script:x", false, false);
    row("javascript:alert(1)", false, false);
    row("JavaScript:x", false, false);
    // Blanks, tabs, line feeds, control and zero-width characters, numeric entities in either case
    // or with zero padding, named entities and even an escaped entity are all seen through before
    // the scheme is judged.
    row(" javascript:x", false, false);
    row("\tjavascript:x", false, false);
    row("java\tscript:x", false, false);
    row("java\nscript:x", false, false);
    row("\x01javascript:x", false, false);
    row("java\u200Bscript:x", false, false);
    row("&#106;avascript:x", false, false);
    row("&#x6A;avascript:x", false, false);
    row("&#X6a;avascript:x", false, false);
    row("&#0000106avascript:x", false, false);
    row("javascript&colon;x", false, false);
    row("java&Tab;script:x", false, false);
    row("jav&#x09;ascript:x", false, false);
    row("&amp;#106;avascript:x", false, false);
    row("vbscript:x", false, false);
    row("data:text/html,<b>", false, false);
    // data:image passes only the image check, in any case and after a leading blank, while mailto
    // passes only the link check.
    row("data:image/png;base64,AA", false, true);
    row("DATA:IMAGE/PNG;base64,AA", false, true);
    row(" data:image/svg+xml,<svg>", false, true);
    // file and qrc pass neither check.
    row("file:///etc/passwd", false, false);
    row("qrc:/x", false, false);
}

void TestMarkdownRenderer::addresses()
{
    QFETCH(QString, address);
    QFETCH(bool, link);
    QFETCH(bool, image);
    QCOMPARE(isAllowedLinkAddress(address), link);
    QCOMPARE(isAllowedImageAddress(address), image);
}

void TestMarkdownRenderer::matchesReferenceOnCorpus()
{
    // Every corpus answer must render to the same body through both implementations.
    const QStringList answers = MarkdownCorpus::answers(200, 7);
    for (const QString &answer : answers)
        QCOMPARE(markdownToHtmlBody(answer), MarkdownReference::body(answer));
}

void TestMarkdownRenderer::matchesReferenceOnRandomText()
{
    // The fixed seed makes the 3000 texts the same on every run, so a failure can be reproduced.
    // Each text has 1 to 60 pieces.
    QRandomGenerator random(20261212);
    for (int i = 0; i < 3000; ++i) {
        const QString text = randomText(random, 1 + random.bounded(60));
        QCOMPARE(markdownToHtmlBody(text), MarkdownReference::body(text));
        QCOMPARE(markdownInlineToHtml(text), MarkdownReference::inlineToHtml(text));
    }
}

// Every prefix of a growing text, cut at every position: the stable lengths grow, sit on line
// boundaries, and the pieces a viewer would keep and append always add up to the whole body.
void TestMarkdownRenderer::stablePrefixContract()
{
    QRandomGenerator random(4114);
    QStringList texts;
    // bounded(40) gives 0 to 39, so these 300 texts have 10 to 49 pieces; three corpus answers and
    // three handmade texts follow them.
    for (int i = 0; i < 300; ++i)
        texts << randomText(random, 10 + random.bounded(40));
    texts << MarkdownCorpus::answers(3, 11);
    // Block formulas open and closed, cut off by blank lines, left open at the end, between lists.
    texts << QStringLiteral("a\n$$\nx_1\n$$\nb\n\n\\[\ny\n\\]\n- c\n$$ d\ne\n\nf$$\n$$g$$\n")
          << QStringLiteral("$$ a\n# h\n- i\n\n$$\n| t | u |\n$$\n$$ a\n\\[ b\n\\]\n$$\n")
          << QStringLiteral("$$\n\n$$\n$$\n\\[\n\n\\]\n");
    for (const QString &text : std::as_const(texts)) {
        // Cuts at every position a growing text can have (never inside a surrogate pair); a
        // sample of them for long answers.
        const int size = int(text.size());
        // Texts over 200 characters are cut only at every 23rd position, because the pair loop
        // below grows with the square of the cuts. A 460-character text gives 21 cuts, 0 to 460.
        const int step = size > 200 ? 23 : 1;
        std::vector<int> cuts;
        for (int j = 0; j <= size; ++j) {
            // A cut right after a high surrogate would split a pair, so that position is skipped.
            if (j > 0 && text[j - 1].isHighSurrogate())
                continue;
            if (j % step == 0 || j == size)
                cuts.push_back(j);
        }
        std::vector<int> stable;
        std::vector<QString> whole, kept, tail;
        for (const int j : cuts) {
            const QString prefix = text.left(j);
            const int m = markdownStablePrefixLength(prefix);
            // The stable length must lie within the prefix and be either 0 or just after a line
            // feed.
            QVERIFY2(m >= 0 && m <= j && (m == 0 || prefix[m - 1] == u'\n'), qPrintable(prefix));
            // Stable lengths never shrink as the text grows.
            QVERIFY2(stable.empty() || stable.back() <= m, qPrintable(prefix));
            stable.push_back(m);
            // For each cut, the full body, the body of the stable part and the body of the rest
            // are kept for the pair loop.
            whole.push_back(markdownToHtmlBody(prefix));
            kept.push_back(markdownBodyRange(prefix, 0, m));
            tail.push_back(markdownBodyRange(prefix, m, j));
        }
        // Range bodies are cached by the pair of lengths, not by prefix, so the equality below
        // also asserts that the range m0 to m renders the same whatever text follows it.
        QHash<QPair<int, int>, QString> middles;
        for (size_t a = 0; a < cuts.size(); ++a) {
            const int m0 = stable[a];
            for (size_t b = a; b < cuts.size(); ++b) {
                const QString prefix = text.left(cuts[b]);
                const int m = stable[b];
                // Starting from an earlier stable length must give the same result as computing
                // from scratch.
                QCOMPARE(markdownStablePrefixLength(prefix, m0), m);
                const auto key = qMakePair(m0, m);
                if (!middles.contains(key))
                    middles.insert(key, markdownBodyRange(prefix, m0, m));
                // The part kept at cut a, the range that became stable since then, and the tail at
                // cut b must join to exactly the full body at cut b. The warning prints the text
                // and both lengths first, since the comparison shows only the two joined strings.
                if (kept[a] + middles.value(key) + tail[b] != whole[b]) {
                    qWarning().noquote() << "text" << prefix << "kept up to" << m0 << "stable up to" << m;
                    QCOMPARE(kept[a] + middles.value(key) + tail[b], whole[b]);
                }
            }
        }
    }
}

void TestMarkdownRenderer::outputHasOnlyHarmlessMarkup_data()
{
    QTest::addColumn<QString>("markdown");
    const char *vectors[] = {
        "<img src=x onerror=alert(1)>",
        "x <img src=x onerror=alert(1)>",
        "x <IMG SRC=x OnError=alert(1)>",
        "x <img src=\"x\"/onerror=alert(1)>",
        "x <img src=x alt=\"a>b\" onerror=alert(1)>",
        "x <img src=x> <svg><svg onload=alert(1)>",
        "x <img src=x> <details open ontoggle=alert(1)>",
        "<body onload=alert(1)><img src=x>",
        "<p onmouseover=alert(1)>hover</p>",
        "x <img src=x> <b onclick=alert(1)>b</b>",
        "[a](javascript:alert(1))",
        "[a](JAVASCRIPT:alert(1))",
        "[a](&#106;avascript:alert(1))",
        "[a](&#x6A;avascript&colon;alert(1))",
        "[a](java\tscript:alert(1))",
        "[a](java\x01script:alert(1))",
        "[a]( javascript:alert(1))",
        "<p><a href=\"jav&#x09;ascript:alert(1)\">a</a></p>",
        "<p><a href=\"JaVaScRiPt:alert(1)\">a</a></p>",
        "<div><iframe srcdoc=\"<script>alert(1)</script>\"></iframe></div>",
        "x <img src=x> <iframe src=\"data:text/html,<script>alert(1)</script>\">",
        "![a](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)",
        "[a](data:text/html,<script>alert(1)</script>)",
        "<div style=\"background:url(javascript:alert(1))\">a</div>",
        "<div style=\"background:url(x.png)\" background=\"x.png\">a</div>",
        "<p><a href=\"x\" href=\"javascript&colon;y\">a</a></p>",
        "<p><img src=\"vbscript:msgbox(1)\"></p>",
        "[a](![b](x onmouseover=alert&#40;1&#41;))",
        "<p><form action=\"javascript:alert(1)\"><button>go</button></form></p>",
        "<p><object data=\"javascript:alert(1)\"></object><embed src=x><base href=\"javascript:/\"></p>",
        "<p><math><mtext><table><mglyph><style><img src=x onerror=alert(1)></p>",
        "#< ![c](d<svg *加粗**和*斜体*以及`代码`，还有[p64,AAAA)。[链接](https://example.org)",
        "| ![c](d[x) ](onerror=alert(1)//) | b |\n| c | d |",
        "> ![[x](y.png) ](onerror=alert(1)//)",
    };
    // Each string becomes a row named by itself.
    for (const char *vector : vectors)
        QTest::addRow("%s", vector) << QString::fromUtf8(vector);
}

// Known injection vectors: every tag of the body is a listed one, every attribute harmless and
// every address allowed.
void TestMarkdownRenderer::outputHasOnlyHarmlessMarkup()
{
    QFETCH(QString, markdown);
    const QString body = markdownToHtmlBody(markdown);
    QVERIFY2(firstHarmfulMarkup(body).isEmpty(), qPrintable(firstHarmfulMarkup(body) + QLatin1String(" in ") + body));
    // This second check works apart from firstHarmfulMarkup, so a script tag in any case fails the
    // row on its own.
    QVERIFY(!body.contains(QLatin1String("<script"), Qt::CaseInsensitive));
}

void TestMarkdownRenderer::randomTextGivesOnlyHarmlessMarkup()
{
    // Each of the 2000 random texts, from a seeded generator, must render with no harmful markup.
    QRandomGenerator random(9090);
    for (int i = 0; i < 2000; ++i) {
        const QString text = randomText(random, 1 + random.bounded(60));
        const QString html = markdownToHtmlBody(text);
        QVERIFY2(firstHarmfulMarkup(html).isEmpty(),
                 qPrintable(firstHarmfulMarkup(html) + QLatin1String(" in ") + html));
    }
}

namespace {

// What a piece of markup builds: its deepest nesting, the most columns in a row (colspan
// counted), the most cells in a table, and its text without tags.
struct MarkupShape
{
    // The most elements open at once; br, hr and img are never counted.
    int depth = 0;
    // The largest sum of colspan widths in one row.
    int columns = 0;
    // The largest number of cells in one table, counted across all its rows.
    int cells = 0;
    // All text tokens joined in order, with no tags.
    QString text;
};

// Walks the tokens, keeping a stack of open element names in lower case and a stack of tables.
// Each table holds its cell count and the width of its current row, so nested tables are measured
// separately.
MarkupShape shapeOf(const QString &html)
{
    MarkupShape shape;
    std::vector<QString> open;
    std::vector<std::pair<int, int>> tables; // cells, columns of the current row
    HtmlTokenizer tokens(html);
    while (!tokens.atEnd()) {
        const HtmlToken token = tokens.next();
        if (!token.isTag()) {
            shape.text += token.text;
            continue;
        }
        const QString name = token.name.toString().toLower();
        if (token.kind == HtmlToken::Kind::EndTag) {
            // An end tag closes its nearest open match and everything above it, and a table is
            // popped for each table among them. Example: with [div, table, tr, td] open, </table>
            // leaves [div] and pops one table. An end tag with no match changes nothing.
            const auto at = std::find(open.rbegin(), open.rend(), name);
            for (auto closing = open.rbegin(); at != open.rend() && closing != at + 1; ++closing) {
                if (*closing == u"table")
                    tables.pop_back();
            }
            // rend() - at is the matched element's index plus one, so the resize drops it and
            // everything above it.
            if (at != open.rend())
                open.resize(size_t(open.rend() - at) - 1);
            continue;
        }
        // Void elements open nothing, so they are neither pushed nor counted for depth.
        if (name == u"br" || name == u"hr" || name == u"img")
            continue;
        open.push_back(name);
        shape.depth = std::max(shape.depth, int(open.size()));
        // A table starts with no cells, and each new row resets the width of the innermost table
        // only.
        if (name == u"table")
            tables.emplace_back(0, 0);
        else if (name == u"tr" && !tables.empty())
            tables.back().second = 0;
        // Cells outside any table are not counted.
        if ((name == u"td" || name == u"th") && !tables.empty()) {
            int width = 1;
            for (const HtmlAttribute &attribute : htmlAttributes(token.attributes, HtmlSyntax{})) {
                // A colspan sets the width. toInt gives 0 for a value that is not a number, so
                // such a cell adds no columns.
                if (attribute.name == u"colspan")
                    width = attribute.value.toInt();
            }
            tables.back().first += 1;
            tables.back().second += width;
            shape.cells = std::max(shape.cells, tables.back().first);
            shape.columns = std::max(shape.columns, tables.back().second);
        }
    }
    return shape;
}

QString repeated(const QString &piece, int count)
{
    return piece.repeated(count);
}

// Fills %1 with 0 to count - 1 in turn; numbered("c%1", 3) gives c0c1c2.
QString numbered(const QString &pattern, int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += pattern.arg(i);
    return out;
}

} // namespace

// Hostile shapes keep their text but build no deeper nesting and no larger tables than the bounds;
// markup within the bounds comes out as it went in.
void TestMarkdownRenderer::markupIsBounded_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("text");   // what the body's text must still hold, in order
    QTest::addColumn<bool>("unchanged"); // within the bounds: the sanitiser keeps every tag
    const QString cell = QStringLiteral("<td>c%1</td>");
    // 100,000 nested divs are far beyond kMaxHtmlDepth, and only the text has to survive.
    QTest::addRow("100,000 nested divs") << repeated(QStringLiteral("<div>"), 100000) + QStringLiteral("底部") +
                                                repeated(QStringLiteral("</div>"), 100000)
                                         << QStringLiteral("底部") << false;
    QTest::addRow("nested lists") << repeated(QStringLiteral("<ul><li>项"), 3000)
                                  << repeated(QStringLiteral("项"), 3000) << false;
    QTest::addRow("nested quotes and fonts never closed")
        << QStringLiteral("<blockquote>") + repeated(QStringLiteral("<font color=red>字<blockquote>"), 2000)
        << repeated(QStringLiteral("字"), 2000) << false;
    // One div plus kMaxHtmlDepth - 1 b elements reach exactly kMaxHtmlDepth, and this must pass
    // through unchanged.
    QTest::addRow("exactly as deep as allowed")
        << QStringLiteral("<div>") + repeated(QStringLiteral("<b>"), kMaxHtmlDepth - 1) + QStringLiteral("x") +
               repeated(QStringLiteral("</b>"), kMaxHtmlDepth - 1) + QStringLiteral("</div>")
        << QStringLiteral("x") << true;
    // The expected text keeps 外 after 内, so the closing p tags must not end the div before 外.
    QTest::addRow("closing a flattened element closes nothing above it")
        << QStringLiteral("<div>") + repeated(QStringLiteral("<p>"), 100) + QStringLiteral("内") +
               repeated(QStringLiteral("</p>"), 100) + QStringLiteral("外</div>")
        << QStringLiteral("内外") << false;
    QTest::addRow("200 columns") << QStringLiteral("<table><tr>") + numbered(cell, 200) +
                                        QStringLiteral("</tr></table>")
                                 << numbered(QStringLiteral("c%1"), 200) << false;
    // Three cells of colspan 1000 and five of colspan 20 declare 3100 columns in one row, and the
    // text of all eight cells must remain.
    QTest::addRow("columns by colspan") << QStringLiteral("<table><tr>") +
                                               repeated(QStringLiteral("<td colspan=\"1000\">宽</td>"), 3) +
                                               repeated(QStringLiteral("<td colspan=20>c</td>"), 5) +
                                               QStringLiteral("</tr></table>")
                                        << QStringLiteral("宽宽宽ccccc") << false;
    // 10,000 rows of two cells make 20,000 cells in one table, which shapeOf counts across rows.
    QTest::addRow("10,000 rows") << QStringLiteral("<table>") +
                                        numbered(QStringLiteral("<tr><td>r%1</td><td>s</td></tr>"), 10000) +
                                        QStringLiteral("</table>")
                                 << numbered(QStringLiteral("r%1s"), 10000) << false;
    // Each level opens a table inside a cell and never closes it, so depth and table bounds are
    // tried together.
    QTest::addRow("tables nested in cells")
        << repeated(QStringLiteral("<table><tr><td>格"), 500) << repeated(QStringLiteral("格"), 500) << false;
    // kMaxTableCells / kMaxTableColumns full rows of kMaxTableColumns cells, the largest table the
    // bounds allow, which must come through unchanged.
    QTest::addRow("a table as large as allowed")
        << QStringLiteral("<table>") +
               repeated(QStringLiteral("<tr>") + repeated(QStringLiteral("<td>x</td>"), kMaxTableColumns) +
                            QStringLiteral("</tr>"),
                        kMaxTableCells / kMaxTableColumns) +
               QStringLiteral("</table>")
        << repeated(QStringLiteral("x"), kMaxTableCells) << true;
    // The expected text holds h0 to h62 run together and then h63 to h199 joined by their bars.
    // From h63 on, the headings are expected no longer split into cells of their own. The check
    // covers only the heading row.
    QTest::addRow("markdown table of 200 columns")
        << QStringLiteral("|") + numbered(QStringLiteral(" h%1 |"), 200) + QStringLiteral("\n|") +
               repeated(QStringLiteral("---|"), 200) + QStringLiteral("\n|") + numbered(QStringLiteral(" d%1 |"), 200) +
               QStringLiteral("\n")
        << numbered(QStringLiteral("h%1"), 63) +
               numbered(QStringLiteral("h%1|"), 200).mid(numbered(QStringLiteral("h%1|"), 63).size()).chopped(1)
        << false;
    QString rows = QStringLiteral("| a | b |\n|---|---|\n");
    for (int i = 0; i < 5000; ++i)
        rows += QStringLiteral("| r%1 | s |\n").arg(i);
    // The rows past the table's cells follow it as lines, bars and all.
    QString rowText;
    for (int i = 0; i < 5000; ++i)
        rowText += (i < (kMaxTableCells - 2) / 2 ? QStringLiteral("r%1s") : QStringLiteral("|r%1|s|")).arg(i);
    // 后文, after the blank line, must still follow every row.
    QTest::addRow("markdown table of 5,000 rows")
        << rows + QStringLiteral("\n后文\n") << rowText + QStringLiteral("后文") << false;
}

void TestMarkdownRenderer::markupIsBounded()
{
    QFETCH(QString, markdown);
    QFETCH(QString, text);
    QFETCH(bool, unchanged);
    const QString body = markdownToHtmlBody(markdown);
    const MarkupShape shape = shapeOf(body);
    QVERIFY2(shape.depth <= kMaxHtmlDepth, qPrintable(QString::number(shape.depth)));
    QVERIFY2(shape.columns <= kMaxTableColumns, qPrintable(QString::number(shape.columns)));
    QVERIFY2(shape.cells <= kMaxTableCells, qPrintable(QString::number(shape.cells)));
    // Flattening may move text between cells and lines, never lose it.
    const auto squeezed = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); };
    // \s matches all white space, so only the order of the other characters is compared, and
    // contains lets extra text sit around it.
    QVERIFY2(squeezed(shape.text).contains(squeezed(text)), qPrintable(shape.text.left(200)));
    // Rows within the bounds must come back as exactly the input string.
    if (unchanged)
        QCOMPARE(body, markdown);
}

namespace {

// Writes the low count bytes of value, most significant first; bigEndianBytes(13, 4) gives 00 00
// 00 0D.
QByteArray bigEndianBytes(quint32 value, int count)
{
    QByteArray bytes;
    for (int i = count - 1; i >= 0; --i)
        bytes += char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// The same bytes, least significant first; littleEndianBytes(100, 4) gives 64 00 00 00.
QByteArray littleEndianBytes(quint32 value, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// The first bytes of pictures declaring the given size, with some body after them.
QByteArray pngHeader(quint32 width, quint32 height)
{
    // After the PNG signature comes a chunk of length 13 named IHDR whose first eight bytes are
    // the width and height, big-endian. The other five IHDR bytes are fixed, and 64 filler bytes
    // follow.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + bigEndianBytes(13, 4) + "IHDR" + bigEndianBytes(width, 4) +
           bigEndianBytes(height, 4) + QByteArray("\x08\x06\0\0\0", 5) + QByteArray(64, '\x5A');
}

QByteArray jpegHeader(quint16 width, quint16 height)
{
    // A JFIF segment of length 16 comes first, then an FF C0 frame header of length 17 in which
    // the height precedes the width, each two big-endian bytes.
    return QByteArray("\xFF\xD8\xFF\xE0", 4) + bigEndianBytes(16, 2) + QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14) +
           QByteArray("\xFF\xC0", 2) + bigEndianBytes(17, 2) + char(8) + bigEndianBytes(height, 2) +
           bigEndianBytes(width, 2) + QByteArray(12, '\1');
}

QByteArray gifHeader(quint16 width, quint16 height)
{
    // The size follows the GIF89a signature as two little-endian 16-bit values.
    return QByteArray("GIF89a") + littleEndianBytes(width, 2) + littleEndianBytes(height, 2) + QByteArray(20, '\0');
}

QByteArray webpHeader(quint32 width, quint32 height)
{
    // A RIFF WEBP file with a VP8X chunk of length 10 whose canvas size is stored as width - 1 and
    // height - 1, three little-endian bytes each; webpHeader(16384, 16384) writes 16383 twice.
    return QByteArray("RIFF") + littleEndianBytes(100, 4) + "WEBPVP8X" + littleEndianBytes(10, 4) +
           QByteArray(4, '\0') + littleEndianBytes(width - 1, 3) + littleEndianBytes(height - 1, 3) +
           QByteArray(16, '\0');
}

QString dataAddress(const QByteArray &bytes, const char *type = "png")
{
    // The prefix for type png is 22 characters long, which the mid(22) and mid(23) calls below
    // rely on. type changes only the declared media type.
    return QStringLiteral("data:image/%1;base64,").arg(QLatin1String(type)) + QString::fromLatin1(bytes.toBase64());
}

} // namespace

// A data: picture is shown only when its header names a format and a size within the bounds.
void TestMarkdownRenderer::dataPictures_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("reason"); // part of the reason it is refused; empty when shown
    QTest::addRow("small png") << dataAddress(pngHeader(640, 480)) << QString();
    // 8000 × 5000 = 40,000,000 pixels is accepted and 8000 × 5001 = 40,008,000 is refused, so the
    // pixel bound lies between the two.
    QTest::addRow("png of exactly the most pixels") << dataAddress(pngHeader(8000, 5000)) << QString();
    QTest::addRow("png one row more") << dataAddress(pngHeader(8000, 5001)) << QStringLiteral("8000×5001");
    QTest::addRow("png declaring 20000 by 20000")
        << dataAddress(pngHeader(20000, 20000)) << QStringLiteral("20000×20000");
    // A width of 0xFFFFFFFF with height 1 is expected to be refused with a reason containing 超过
    // rather than a size.
    QTest::addRow("png declaring 4 billion wide") << dataAddress(pngHeader(0xFFFFFFFF, 1)) << QStringLiteral("超过");
    QTest::addRow("jpeg") << dataAddress(jpegHeader(1024, 768), "jpeg") << QString();
    QTest::addRow("large jpeg") << dataAddress(jpegHeader(30000, 30000), "jpeg") << QStringLiteral("30000×30000");
    QTest::addRow("large gif") << dataAddress(gifHeader(65535, 65535), "gif") << QStringLiteral("65535×65535");
    QTest::addRow("large webp") << dataAddress(webpHeader(16384, 16384), "webp") << QStringLiteral("16384×16384");
    // The size is read from the bytes, so a PNG labelled gif is still measured as a PNG.
    QTest::addRow("declared type does not matter")
        << dataAddress(pngHeader(20000, 20000), "gif") << QStringLiteral("20000×20000");
    // Twenty bytes hold the signature, chunk length, IHDR and width but stop before the height, so
    // the reason names 尺寸.
    QTest::addRow("png cut inside its header")
        << dataAddress(pngHeader(20000, 20000).left(20)) << QStringLiteral("尺寸");
    // A header of no accepted format is refused with a reason listing the four formats.
    QTest::addRow("bitmap") << dataAddress(QByteArray("BM") + QByteArray(60, '\xFF'), "bmp")
                            << QStringLiteral("PNG、JPEG、GIF 和 WebP");
    // AA is too short to name any format, and the row expects no refusal.
    QTest::addRow("bytes no decoder reads") << QStringLiteral("data:image/png;base64,AA") << QString();
    // mid(23) drops the 22-character prefix and the first base64 character, which the row writes
    // as an entity instead. Refusal is still expected, so entities are resolved before the header
    // is read.
    QTest::addRow("entities hide the header")
        << QStringLiteral("data:image/png;base64,&#105;") + dataAddress(pngHeader(20000, 20000)).mid(23)
        << QStringLiteral("20000×20000");
    // mid(22) keeps the whole base64 text, and a line feed goes in after its eighth character. The
    // leading blank and the upper-case DATA and BASE64 must not hide the size.
    QTest::addRow("blanks and upper case")
        << QStringLiteral(" DATA:image/png;BASE64,") + dataAddress(pngHeader(20000, 20000)).mid(22).insert(8, u'\n')
        << QStringLiteral("20000×20000");
    // The first base64 character is written percent-encoded instead, and the size must still be
    // found.
    QTest::addRow("percent-encoded base64")
        << QStringLiteral("data:image/png;base64,%69") + dataAddress(pngHeader(20000, 20000)).mid(23)
        << QStringLiteral("20000×20000");
    // Without ;base64 the raw bytes are percent-encoded, and the header must still be read.
    QTest::addRow("percent-encoded bytes")
        << QStringLiteral("data:image/png,") + QString::fromLatin1(pngHeader(20000, 20000).toPercentEncoding())
        << QStringLiteral("20000×20000");
    // 14 × 1024 × 1024 base64 characters decode to 10.5 MiB, over the bound named as 10 MB in the
    // reason.
    QTest::addRow("more than 10 MB") << QStringLiteral("data:image/png;base64,") + QString(14 * 1024 * 1024, u'A')
                                     << QStringLiteral("10 MB");
    // Only data: addresses are examined; a remote address gives an empty reason.
    QTest::addRow("remote") << QStringLiteral("https://a.example/big.png") << QString();
}

void TestMarkdownRenderer::dataPictures()
{
    QFETCH(QString, address);
    QFETCH(QString, reason);
    const QString refused = refusedDataPicture(address);
    // An empty reason means the picture is shown, so refusedDataPicture must return nothing.
    // Otherwise its message must start with 图片未显示： and contain the reason fragment.
    if (reason.isEmpty())
        QVERIFY2(refused.isEmpty(), qPrintable(refused));
    else
        QVERIFY2(refused.contains(reason) && refused.startsWith(QStringLiteral("图片未显示：")), qPrintable(refused));
}

// Both ways into an answer, raw HTML and markdown, show the placeholder instead of the picture.
void TestMarkdownRenderer::refusedPictureReplacesImage_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<bool>("refused");
    // 20000 × 20000 is over the pixel bound and 20 × 20 is within it, so the rows differ only in
    // size and in how the image is written.
    const QString large = dataAddress(pngHeader(20000, 20000));
    const QString small = dataAddress(pngHeader(20, 20));
    QTest::addRow("html, large") << QStringLiteral("<div>看 <img alt=a src=\"%1\"> 图</div>").arg(large) << true;
    QTest::addRow("html in a line, large") << QStringLiteral("看 <img src=\"%1\"> 图").arg(large) << true;
    QTest::addRow("markdown, large") << QStringLiteral("看 ![图](%1) 图").arg(large) << true;
    QTest::addRow("markdown image in a link, large")
        << QStringLiteral("看 [![图](%1)](https://a.example)").arg(large) << true;
    QTest::addRow("html, small") << QStringLiteral("<div>看 <img src=\"%1\"> 图</div>").arg(small) << false;
    QTest::addRow("markdown, small") << QStringLiteral("看 ![图](%1) 图").arg(small) << false;
}

void TestMarkdownRenderer::refusedPictureReplacesImage()
{
    QFETCH(QString, markdown);
    QFETCH(bool, refused);
    const QString body = markdownToHtmlBody(markdown);
    // A refused picture leaves no <img at all, and its placeholder span names the size. The text
    // around it stays, and span tags stay balanced.
    QCOMPARE(body.contains(QLatin1String("<img")), !refused);
    QCOMPARE(body.contains(QStringLiteral("<span class=\"picture-refused\">图片未显示：图片尺寸 20000×20000")),
             refused);
    QVERIFY(body.contains(QStringLiteral("看 ")));
    QCOMPARE(body.count(QLatin1String("<span")), body.count(QLatin1String("</span>")));
}

QM_TEST_GUILESS_MAIN(TestMarkdownRenderer)
#include "tst_markdownrenderer.moc"
