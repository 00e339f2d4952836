#pragma once

#include <QString>

// Markup of answers for a file that is opened anywhere, in any browser, without the answer page's
// guards: nothing in it may run or fetch.

// Markup as a web page serialises it (innerHTML) rebuilt from allow-lists: the answer viewer's
// elements plus what highlighting and typesetting add (spans, KaTeX's svg, path and line); no
// comments; script, style, frames, objects and templates go with their content, other unknown
// elements leave their content. Attributes: only harmless ones, none starting with "on"; style
// without url(), expression, @import or escapes; href only http, https, mailto or "#..."; an
// image only with a data:image address. Any other image, the answer viewer's held-back remote
// images (data-remote-src) included, becomes a link to its address with its description, or plain
// text inside a link. Text keeps its entities; "<" and ">" outside tags are escaped.
QString cleanExportMarkup(const QString &markup);

// The style sheet of an exported file in the light theme: when withFormulas, KaTeX's rules with the
// WOFF2 fonts of the families the markup uses embedded as data: addresses (the other faces are left
// out and fall back to the system's fonts); then the answer viewer's own rules, the light design
// tokens, and extra.
QString exportStyleSheet(bool withFormulas, const QString &markup, const QString &extra);

// Whether the markup holds typeset formulas (KaTeX's output).
bool containsTypesetFormula(const QString &markup);
