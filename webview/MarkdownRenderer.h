#pragma once

#include "webview/HtmlSanitizer.h"

#include <QString>

// Markdown of an answer to HTML for the answer viewer. Free functions without state of their own;
// none fails or throws. The dialect is small and line-based: each line is classified by itself
// (tables look one line ahead), inline markup is applied to text that was HTML-escaped first.
// Raw HTML survives only through the tag sanitiser, and only link and image addresses with a
// harmless scheme keep their address.

// The whole page: a style sheet with the theme's colours, the rendered answer and, when asked,
// the statement under it.
QString markdownToHtmlDocument(const QString &markdown, bool dark, bool showStatement, const QString &statement);

// The parts of that document, in order: head + body + statement + end.
QString markdownDocumentHead(bool dark); // up to and including "<div id=\"content\">\n"
QString markdownToHtmlBody(const QString &markdown);
QString markdownStatementHtml(const QString &statement); // the "model-statement" block
QString markdownDocumentEnd();                           // "</div>\n</body>\n</html>\n"

// Streaming. While an answer grows, most of its body no longer changes: finished blocks can be
// sent once and only the tail re-rendered.
//
// markdownStablePrefixLength(t) is 0 or the position just after an LF of t. Its contract, for
// every text t, every continuation c and every earlier text p that t extends (t starts with p;
// texts of whole characters, never ending inside a surrogate pair):
//   - markdownStablePrefixLength(p) <= markdownStablePrefixLength(t);
//   - with m0 = markdownStablePrefixLength(p), m = markdownStablePrefixLength(t) and u = t + c:
//       markdownToHtmlBody(u) == markdownBodyRange(u, 0, m0) + markdownBodyRange(u, m0, m)
//                                + markdownBodyRange(u, m, u.size())
//     and the first two terms do not depend on c.
// So a viewer keeps the body of [0, m0) on the page, appends markdownBodyRange(t, m0, m) and
// replaces the tail with markdownBodyRange(t, m, t.size()); the page then shows exactly
// markdownToHtmlBody(t). A text that starts with a block-level HTML tag (or may still turn out
// to) has no stable prefix: it is rendered whole.
// `from` may name a value returned for an earlier text that this one extends: the scan then
// starts there instead of at the beginning (same result, less work while an answer streams).
int markdownStablePrefixLength(const QString &markdown, int from = 0);
// The part of markdownToHtmlBody(markdown) that stands for the characters [from, to): from and
// to are 0, a value of markdownStablePrefixLength for markdown or a text it extends, or
// markdown.size(), with from <= to.
QString markdownBodyRange(const QString &markdown, int from, int to);

// One line or table cell: escaped, then bold, italic, code, strike-through, image and link.
QString markdownInlineToHtml(const QString &text);
// "&", "<", ">", the double quote and the apostrophe.
QString markdownEscapeHtml(const QString &text);
// One table line as "<tr>" with one "th" or "td" line per cell.
QString markdownTableRow(const QString &line, bool header);
