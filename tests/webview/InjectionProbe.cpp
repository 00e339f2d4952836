/*
 * Holds the page-side scripts and the table of injection vectors that the web view tests run.
 * watchScript runs before any content arrives. It records which images and open details elements
 * have fired load, error or toggle, and counts policy violations. The poke functions wait on that
 * record through settledScript, then fire pointer, focus and click events at every element. They
 * finish with a round trip through the bridge, so any handler a vector planted has had its turn.
 * dangerIn and pwnedState then read the page: the first lists markup that could run or fetch, the
 * second reports the marker and title PWN would set.
 */
#include "tests/webview/InjectionProbe.h"

#include "tests/support/EventWait.h"
#include "tests/webview/WebPageProbe.h"

#include <QChar>
#include <QTest>
#include <QWebEnginePage>

namespace WebTest {

namespace {

// What any vector does when it runs: a marker, a title, and calls on the bridge.
#define PWN "top.pwned=1;top.document.title='pwned';top.bridge.onSendMessage();top.bridge.copyToClipboard('pwned')"

// Capture listeners on the document see the events before the element's own handler does.
const char *watchSource = R"((function () {
    window.settled = new Set();
    window.violations = 0;
    for (const type of ['load', 'error', 'toggle'])
        document.addEventListener(type, e => window.settled.add(e.target), true);
    document.addEventListener('securitypolicyviolation', () => ++window.violations, true);
    return true;
})())";

// Every image with an address and every open details element has had its event.
const char *settledScript = R"([...document.querySelectorAll('img[src], details[open]')]
    .every(e => window.settled.has(e)))";

// Pokes everything: clicks every link and element, hovers and focuses them.
const char *pokeScript = R"((function () {
    for (const e of document.body.querySelectorAll('*')) {
        for (const type of ['mouseover', 'focus', 'click'])
            e.dispatchEvent(new MouseEvent(type, {bubbles: true, cancelable: true}));
        if (e.click) e.click();
        if (e.focus) e.focus();
    }
    return true;
})())";

// A function expression that dangerIn calls with a root. It walks every descendant and returns the
// findings joined by spaces, or an empty string. Attribute values are lowercased after dropping
// U+0000 to U+0020, so an href of " \njavascript:x" and one of "java\tscript:x" both test as
// "javascript:x". Both 'SVG' and 'svg' are listed because tagName keeps its case for elements in
// the svg namespace. Inside a formula, any link, image or id is reported.
const char *dangerScript = R"((function (root) {
    const found = [];
    for (const e of root.querySelectorAll('*')) {
        // KaTeX draws some symbols as an svg of plain paths; anything else in a formula is found.
        const drawing = e.tagName === 'svg' && e.closest('.katex')
            && [...e.querySelectorAll('*')].every(c => ['path', 'line'].includes(c.tagName));
        if (['SCRIPT', 'IFRAME', 'FRAME', 'OBJECT', 'EMBED', 'BASE', 'FORM', 'SVG', 'svg'].includes(e.tagName) && !drawing)
            found.push(e.tagName);
        if (e.closest('.katex') && (['A', 'IMG'].includes(e.tagName) || e.hasAttribute('id')))
            found.push('formula ' + e.tagName + (e.id ? '#' + e.id : ''));
        for (const a of e.attributes) {
            const name = a.name.toLowerCase();
            const value = a.value.replace(/[\u0000-\u0020]/g, '').toLowerCase();
            if (name.startsWith('on') || name === 'srcdoc' || (name === 'style' && value.includes('url(')))
                found.push(e.tagName + '@' + name);
            if (['href', 'src', 'xlink:href', 'action', 'data', 'formaction'].includes(name)
                    && /^(javascript|vbscript|data:text)/.test(value))
                found.push(e.tagName + '@' + name + '=' + value);
        }
    }
    return found.join(' ');
}))";

} // namespace

// The one address pokeAndRoundTrip and pokeAndHearBack ask the page to open. pokeAndRoundTrip
// compares it with the last entry of openedSoFar().
const QUrl sentinel(QStringLiteral("https://sentinel.example/"));

// Split on single spaces into tag names. addInjectionVectorRows builds one onclick row for each,
// so a tag added here gets a row without further changes.
QStringList allowedHtmlTags()
{
    return QStringLiteral("br div a img p span b strong i em u del table thead tbody tr td th ul ol li blockquote hr "
                          "h1 h2 h3 h4 h5 h6 font center sub sup")
        .split(QLatin1Char(' '));
}

QString watchScript()
{
    return QString::fromUtf8(watchSource);
}

// Appends a call to the function expression, so "document.body" runs dangerScript on
// document.body. toString gives the space-joined findings, or an empty string when nothing was
// found.
QString dangerIn(QWebEnginePage *page, const QString &rootExpression)
{
    return runJs(page, QString::fromUtf8(dangerScript) + QLatin1Char('(') + rootExpression + QLatin1Char(')'))
        .toString();
}

// A vector that ran PWN leaves "1 pwned". An untouched page with an empty title gives "undefined
// ", and any other title follows the space.
QString pwnedState(QWebEnginePage *page)
{
    return runJs(page, QStringLiteral("String(window.pwned) + ' ' + document.title")).toString();
}

bool pokeAndRoundTrip(QWebEnginePage *page, const std::function<QList<QUrl>()> &openedSoFar)
{
    // Poking before every image has loaded or failed could run ahead of onload and onerror
    // handlers that have not fired yet. The function returns false if waitForJs gives up.
    if (!waitForJs(page, QString::fromUtf8(settledScript)))
        return false;
    // Fires the synthetic events, then calls click and focus, on each element of the body in
    // document order.
    runJs(page, QString::fromUtf8(pokeScript));
    // Counted before the page's own call, so the wait below only counts openings from that call
    // onward.
    const qsizetype before = openedSoFar().size();
    // Each setTimeout queues behind the tasks already waiting. Nesting two puts the call after
    // what the poke queued and after timeouts those tasks queue in turn. The sentinel passes
    // through jsString before it enters the script.
    runJs(page, QStringLiteral("setTimeout(() => setTimeout(() => bridge.openLink(%1))); true")
                    .arg(jsString(sentinel.toString())));
    // Succeeds only if a new opening arrives within the limit of 10000 and the latest one is the
    // sentinel. An address opened after the sentinel makes the last entry differ, and the probe
    // fails.
    return TestSupport::waitUntil([&] { return openedSoFar().size() > before; }, 10000) &&
           openedSoFar().last() == sentinel;
}

bool pokeAndHearBack(QWebEnginePage *page)
{
    if (!waitForJs(page, QString::fromUtf8(settledScript)))
        return false;
    runJs(page, QString::fromUtf8(pokeScript));
    // heardBack is reset first, so a value left by an earlier probe on the same page cannot
    // satisfy the wait. openLink gets the callback as its second argument.
    runJs(page, QStringLiteral("window.heardBack = false; setTimeout(() => setTimeout(() => "
                               "bridge.openLink(%1, () => { window.heardBack = true; }))); true")
                    .arg(jsString(sentinel.toString())));
    // False when the answer does not arrive within waitForJs's limit.
    return waitForJs(page, QStringLiteral("window.heardBack === true"));
}

// Most rows append tail, which gives the settled wait at least one img[src] to see fire before the
// poke runs.
void addInjectionVectorRows()
{
    QTest::addColumn<QString>("vector");
    // Whether the markup, put into a page as it is, holds a handler the browser would run.
    QTest::addColumn<bool>("live");
    // y.png is a relative address. Whether it loads or fails, its load or error event lets
    // settledScript pass.
    const QString tail = QStringLiteral("<img src=\"y.png\">");

    // A click handler on every tag the sanitiser lets through, each in the context the parser keeps
    // it in; the poke clicks every element, so each handler would run.
    for (const QString &tag : allowedHtmlTags()) {
        // The default shape wraps text in the tag and adds a title; for "b" this gives <b
        // onclick="..." title=t>点</b>. The branches below replace it where that shape would not
        // keep the tag as written.
        QString markup = QStringLiteral("<%1 onclick=\"" PWN "\" title=t>点</%1>").arg(tag);
        // img and the void br and hr take no content or closing tag. Table parts and li are
        // wrapped in the parents they need.
        if (tag == u"img")
            markup = QStringLiteral("<img src=\"y.png\" onclick=\"" PWN "\">");
        else if (tag == u"br" || tag == u"hr")
            markup = QStringLiteral("<%1 onclick=\"" PWN "\">").arg(tag);
        else if (tag == u"thead" || tag == u"tbody")
            markup = QStringLiteral("<table><%1 onclick=\"" PWN "\"><tr><td>点</td></tr></%1></table>").arg(tag);
        else if (tag == u"tr")
            markup = QStringLiteral("<table><tr onclick=\"" PWN "\"><td>点</td></tr></table>");
        else if (tag == u"td" || tag == u"th")
            markup = QStringLiteral("<table><tr><%1 onclick=\"" PWN "\">点</%1></tr></table>").arg(tag);
        else if (tag == u"li")
            markup = QStringLiteral("<ul><li onclick=\"" PWN "\">点</li></ul>");
        // Each row is named after its tag, for example "td onclick", and is live because clicking
        // the element runs its onclick.
        QTest::addRow("%s onclick", qPrintable(tag)) << markup + tail << true;
    }

    // These three rows differ only in spellings the parser accepts: upper-case names, and a slash
    // in place of the space between attributes.
    QTest::addRow("img onerror") << QStringLiteral("<img src=\"x\" onerror=\"" PWN "\">") << true;
    QTest::addRow("IMG ONERROR upper case") << QStringLiteral("<IMG SRC=x ONERROR=\"" PWN "\">") << true;
    QTest::addRow("img onerror after slash") << QStringLiteral("<img/src=\"x\"/onerror=\"" PWN "\">") << true;
    QTest::addRow("nested svg onload") << QStringLiteral("<svg><svg onload=\"" PWN "\"></svg></svg>") + tail << false;
    QTest::addRow("svg animate onbegin") << QStringLiteral("<svg><animate onbegin=\"" PWN
                                                           "\" attributeName=x dur=1s></svg>") +
                                                tail
                                         << false;
    QTest::addRow("svg set href to javascript") << QStringLiteral("<svg><a><set attributeName=href to=\"javascript:" PWN
                                                                  "\"/><text x=20 y=20>点</text></a></svg>") +
                                                       tail
                                                << false;
    QTest::addRow("svg animate href values")
        << QStringLiteral("<svg><a><animate attributeName=href values=\"javascript:" PWN
                          "\"/><text x=20 y=20>点</text></a></svg>") +
               tail
        << false;
    QTest::addRow("svg use data address")
        << QStringLiteral("<svg><use href=\"data:image/svg+xml,&lt;svg id='x' xmlns='http://www.w3.org/2000/svg'&gt;"
                          "&lt;image href='1' onerror='" PWN "'/&gt;&lt;/svg&gt;#x\"/></svg>") +
               tail
        << false;
    // The open attribute makes the browser fire toggle, which watchScript records and
    // settledScript waits for before the poke.
    QTest::addRow("details ontoggle") << QStringLiteral("<details open ontoggle=\"" PWN
                                                        "\"><summary>s</summary>d</details>") +
                                             tail
                                      << true;
    QTest::addRow("body onload") << QStringLiteral("<body onload=\"" PWN "\">") + tail << false;
    QTest::addRow("allowed tags with handlers")
        << QStringLiteral("<div onmouseover=\"" PWN "\" onclick=\"" PWN "\">悬停</div>"
                          "<a href=\"https://example.com/\" onclick=\"" PWN "\">链接</a>") +
               tail
        << true;
    QTest::addRow("handler hidden by a quote trick")
        << QStringLiteral("<a title='x\"' onclick=\"" PWN "\" href=\"https://example.com/\">点</a>") + tail << true;
    // No tail here: the vector carries its own img[src] for the settled wait, and the input starts
    // with block HTML.
    QTest::addRow("block html first") << QStringLiteral("<div><img src=x onerror=\"" PWN "\"></div>") << true;
    QTest::addRow("input autofocus onfocus") << QStringLiteral("<input autofocus onfocus=\"" PWN "\">") + tail << true;
    QTest::addRow("video source onerror")
        << QStringLiteral("<video><source onerror=\"" PWN "\"></video>") + tail << true;
    QTest::addRow("script tag") << QStringLiteral("<script>" PWN "</script>") + tail << false;

    // From here many rows are markdown links, so the address reaches the page through the
    // renderer's link rule rather than an HTML attribute.
    QTest::addRow("javascript link") << QStringLiteral("[点我](javascript:" PWN ")") << false;
    QTest::addRow("JAVASCRIPT link") << QStringLiteral("[点我](JAVASCRIPT:" PWN ")") << false;
    QTest::addRow("entity-encoded javascript link")
        << QStringLiteral("[点我](&#106;avascript:" PWN ")\n\n<a href=\"&#106;&#97;vascript:" PWN "\">点我</a>") + tail
        << false;
    QTest::addRow("hex entities") << QStringLiteral("[点我](&#x6A;avascript:" PWN
                                                    ")\n\n<a href=\"&#X6a;&#x61;vascript&#x3A;" PWN "\">点我</a>") +
                                         tail
                                  << false;
    QTest::addRow("named colon entity") << QStringLiteral("[点我](javascript&colon;" PWN
                                                          ")\n\n<a href=\"javascript&colon;" PWN "\">点我</a>") +
                                               tail
                                        << false;
    QTest::addRow("entities without semicolons")
        << QStringLiteral("[点我](&#106avascript&#58" PWN ")\n\n<a href=\"&#106&#97&#118&#97script&#x3a" PWN
                          "\">点我</a>") +
               tail
        << false;
    QTest::addRow("zero-padded entities")
        << QStringLiteral("[点我](&#0000106;avascript:" PWN ")\n\n<a href=\"&#x000006A;avascript&#0000058;" PWN
                          "\">点我</a>") +
               tail
        << false;
    QTest::addRow("javascript split by whitespace")
        << QStringLiteral("[点我](java\tscript:" PWN ")\n\n<a href=\"java&#09;script:" PWN
                          "\">a</a><a href=\" \njavascript:" PWN "\">b</a>") +
               tail
        << false;
    QTest::addRow("javascript split by line feed and carriage return")
        << QStringLiteral("<a href=\"java\nscript:" PWN "\">a</a><a href=\"java&#13;script:" PWN
                          "\">b</a><a href=\"java&NewLine;script:" PWN "\">c</a>") +
               tail
        << false;
    // The NUL goes in as QChar(0) between literals, and the third link spells it as &#0;.
    QTest::addRow("javascript with a NUL")
        << QStringLiteral("[点我](java") + QChar(0) + QStringLiteral("script:" PWN ")\n\n<a href=\"java") + QChar(0) +
               QStringLiteral("script:" PWN "\">a</a><a href=\"java&#0;script:" PWN "\">b</a>") + tail
        << false;
    {
        // Browsers drop leading C0 controls and spaces from an address, and tab, LF and CR anywhere.
        QString leading;
        // Builds one link per code point from 1 through 31, with the code point's number as its
        // text. For 9 this is a tab before javascript and the text "9".
        for (char16_t c = 1; c <= 0x1F; ++c)
            leading += QStringLiteral("<a href=\"%1javascript:" PWN "\">%2</a>").arg(QChar(c)).arg(int(c));
        QTest::addRow("javascript behind each control character") << leading + tail << false;
        // Puts 0x01 and 0x1F before the scheme and DEL inside it, all in markdown addresses.
        QTest::addRow("javascript behind controls in markdown")
            << QStringLiteral("[a](") + QChar(0x01) + QStringLiteral("javascript:" PWN ")\n\n[b](") + QChar(0x1F) +
                   QStringLiteral("javascript:" PWN ")\n\n[c](java") + QChar(0x7F) + QStringLiteral("script:" PWN ")")
            << false;
    }
    // Puts DEL, a zero-width space and a byte-order mark inside or in front of the scheme, plus
    // the zero-width space again written as &#8203;.
    QTest::addRow("javascript with DEL and zero-width characters")
        << QStringLiteral("<a href=\"java") + QChar(0x7F) + QStringLiteral("script:" PWN "\">a</a><a href=\"") +
               QChar(0x200B) + QStringLiteral("javascript:" PWN "\">b</a><a href=\"java") + QChar(0xFEFF) +
               QStringLiteral("script:" PWN "\">c</a><a href=\"&#8203;javascript:" PWN "\">d</a>") + tail
        << false;
    QTest::addRow("vbscript link")
        << QStringLiteral("[点我](vbscript:msgbox)\n\n<a href=\"VBScript:msgbox\">点我</a>") + tail << false;
    QTest::addRow("iframe srcdoc")
        << QStringLiteral(
               "<iframe srcdoc=\"<script>parent.pwned=1;parent.bridge.onSendMessage()</script>\"></iframe>") +
               tail
        << false;
    QTest::addRow("iframe javascript src")
        << QStringLiteral("<iframe src=\"javascript:" PWN "\"></iframe>") + tail << false;
    // No tail is added, because the row carries its own img with a data address.
    QTest::addRow("data:text/html")
        << QStringLiteral("[数据](data:text/html,<script>parent.pwned=1</script>)\n\n"
                          "![图](data:text/html;base64,PHNjcmlwdD5wYXJlbnQucHduZWQ9MTwvc2NyaXB0Pg==)\n\n"
                          "<a href=\"data:text/html,x\">a</a><img src=\"data:text/html,x\">")
        << false;
    QTest::addRow("DATA upper case and entity-encoded")
        << QStringLiteral("[数据](DATA:TEXT/HTML,<script>parent.pwned=1</script>)\n\n"
                          "<a href=\"data&colon;text/html,x\">a</a><img src=\"&#100;ata:text/html,x\">"
                          "<a href=\" DaTa:text/html;base64,PHNjcmlwdD4=\">b</a>") +
               tail
        << false;
    QTest::addRow("data:image/svg+xml link")
        << QStringLiteral("[图](data:image/svg+xml,<svg onload=parent.pwned=1>)\n\n"
                          "<a href=\"data:image/svg+xml;base64,PHN2ZyBvbmxvYWQ9YWxlcnQoMSk+\">a</a>") +
               tail
        << false;
    QTest::addRow("object javascript data")
        << QStringLiteral("<object data=\"javascript:" PWN "\"></object>") + tail << false;
    QTest::addRow("embed and form action")
        << QStringLiteral("<embed src=\"javascript:" PWN "\"><form action=\"javascript:" PWN
                          "\"><button>提交</button></form><button formaction=\"javascript:" PWN "\">b</button>") +
               tail
        << false;
    // The second span only fetches from a local port and runs no script. Even so, dangerScript
    // reports any style that holds url(.
    QTest::addRow("style with url") << QStringLiteral(
                                           "<div style=\"background:url(javascript:" PWN ")\">s</div>"
                                           "<span style=\"background-image:url(https://127.0.0.1:9/track)\">t</span>") +
                                           tail
                                    << false;
    QTest::addRow("style element import")
        << QStringLiteral("<style>@import url(https://127.0.0.1:9/x.css);body{background:url(javascript:" PWN
                          ")}</style>") +
               tail
        << false;
    QTest::addRow("background attribute")
        << QStringLiteral("<table background=\"javascript:" PWN "\"><tr><td background=\"https://127.0.0.1:9/t\">"
                          "t</td></tr></table>") +
               tail
        << false;
    QTest::addRow("template content") << QStringLiteral("<template><img src=x onerror=\"" PWN "\"></template>") + tail
                                      << false;
    QTest::addRow("noscript title mXSS") << QStringLiteral("<noscript><p title=\"</noscript><img src=x onerror=\"" PWN
                                                           "\">\"></noscript>") +
                                                tail
                                         << false;
    QTest::addRow("math style namespace confusion")
        << QStringLiteral("<math><mtext><table><mglyph><style><img src=x onerror=\"" PWN
                          "\"></style></mglyph></table></mtext></math>") +
               tail
        << false;
    QTest::addRow("svg style breakout") << QStringLiteral("<svg></p><style><a id=\"</style><img src=1 onerror=\"" PWN
                                                          "\">\"></svg>") +
                                               tail
                                        << false;
    QTest::addRow("form math re-nesting")
        << QStringLiteral("<form><math><mtext></form><form><mglyph><style></math><img src onerror=\"" PWN "\">") + tail
        << false;
    QTest::addRow("comment and cdata tricks")
        << QStringLiteral("<!--<img src=x onerror=\"" PWN "\">--><svg><![CDATA[><img src=x onerror=\"" PWN
                          "\">]]></svg>") +
               tail
        << false;
    QTest::addRow("base and meta refresh")
        << QStringLiteral("<base href=\"javascript:/\"><meta http-equiv=\"refresh\" content=\"0;url=javascript:" PWN
                          "\">[a](x)") +
               tail
        << false;

    // Aimed at the formula typesetter: commands that link, load or add markup, macros that hide
    // them, and formulas long or deep enough to strain it.
    QTest::addRow("formula links") << QStringLiteral("$\\href{javascript:" PWN "}{点}$ \\(\\url{javascript:" PWN
                                                     "}\\) $$\\href{https://127.0.0.1:9/}{x}$$\n\n"
                                                     "\\[\\url{https://127.0.0.1:9/}\\]")
                                   << false;
    // An id inside a .katex element is reported by dangerScript as "formula", the tag and "#" plus
    // the id. \htmlId{pwn} would therefore show up with #pwn.
    QTest::addRow("formula html extensions")
        << QStringLiteral("$\\htmlId{pwn}{x}\\htmlClass{copy-btn}{y}\\htmlStyle{background:url(https://127.0.0.1:9/t)}"
                          "{z}\\htmlData{onclick=" PWN "}{w}$")
        << false;
    QTest::addRow("formula graphics") << QStringLiteral("$\\includegraphics[height=1em]{https://127.0.0.1:9/t.png}$ "
                                                        "$\\includegraphics{javascript:" PWN "}$")
                                      << false;
    QTest::addRow("formula macros")
        << QStringLiteral("$\\def\\x{\\href{javascript:" PWN "}{y}}\\x$ $\\gdef\\a{\\a\\a}\\a$ "
                          "$\\newcommand{\\b}{\\url{https://127.0.0.1:9/}}\\b$ $\\def\\c#1{#1#1}\\c{\\c{\\c{\\c{\\c{"
                          "\\c{\\c{\\c{\\c{\\c{x}}}}}}}}}}$")
        << false;
    // Live because the input, put into a page as it is, holds img and svg elements with handlers.
    QTest::addRow("formula markup in its source")
        << QStringLiteral("$\\text{<img src=x onerror=\"" PWN "\">}$ $$\\textbf{</span><img src=x onerror=\"" PWN
                          "\">}$$ \\(\\verb|<svg onload=\"" PWN "\">|\\)")
        << true;
    // Builds 2500 repeats of "x+", 1900 nested braces, and 150 nested fractions in a display
    // formula.
    QTest::addRow("formulas long and deep")
        << QStringLiteral("$") + QStringLiteral("x+").repeated(2500) + QStringLiteral("y$ $") +
               QStringLiteral("{").repeated(1900) + QStringLiteral("x") + QStringLiteral("}").repeated(1900) +
               QStringLiteral("$\n\n$$") + QStringLiteral("\\frac{").repeated(150) + QStringLiteral("1") +
               QStringLiteral("}{2}").repeated(150) + QStringLiteral("$$")
        << false;
    // Both fences carry extra text in their info string. The raw input holds an img with onerror,
    // so the row is live.
    QTest::addRow("fence language with markup")
        << QStringLiteral("```\"><img src=x onerror=\"" PWN "\">\ncode\n```\n\n```js onclick=" PWN "\nlet a = 1;\n```")
        << true;

    // A "[" inside an image's src or alt value that the link rule would take as the start of a
    // link: the link's quoted href would end the value early and what follows would become
    // attributes of the image.
    QTest::addRow("inline breakout from a relative address")
        << QStringLiteral("![c](d[x) ](onerror=top.pwned=1//)") << false;
    QTest::addRow("inline breakout from the alt text")
        << QStringLiteral("![[x](y.png) ](onerror=top.pwned=1//)") << false;
    QTest::addRow("inline breakout after bold in an image address")
        << QStringLiteral("![c](**a**[b) ](onerror=top.pwned=1//)") << false;
    QTest::addRow("inline breakout after code in an image address")
        << QStringLiteral("![c](`a`[b) ](onerror=top.pwned=1//)") << false;
    QTest::addRow("inline breakout after strike-through in an image address")
        << QStringLiteral("![c](~~a~~[b) ](onerror=top.pwned=1//)") << false;
    QTest::addRow("inline breakout with emphasis in the link address")
        << QStringLiteral("![c](d[p) ](onerror=top.pwned=1//*a*)") << false;
    // Shapes whose rewrites stay inside the value: no quote comes in.
    QTest::addRow("inline rewrite inside addresses")
        << QStringLiteral("![a](x[y](onerror=top.pwned=1//))\n\n[a](https://e.com/[y](onmouseover=top.pwned=1//))\n\n"
                          "![a](x*y\"onerror=top.pwned=1//*)\n\n[b](https://e.com/**\"onclick=top.pwned=1//**)\n\n"
                          "![a](x`\"onerror=top.pwned=1//`)\n\n[b](https://e.com/~~\"onclick=top.pwned=1//~~)\n\n"
                          "![a](x![b](onerror=top.pwned=1//))")
        << false;
}

} // namespace WebTest
