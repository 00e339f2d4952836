#pragma once

#include <QString>
#include <QStringView>

// Raw HTML inside an answer. Only listed tags survive, rebuilt with their harmless attributes;
// everything else is escaped and shows as text.

// A line (or a whole text) with raw HTML: tags that pass isAllowedHtmlTag stay, rebuilt with the
// attributes on the attribute allow-list (an href or src only with an allowed address; a remote
// image's src is written as data-remote-src, which the page shows as a placeholder),
// everything else is escaped with markdownEscapeHtml. The result is balanced: an element it opens
// is closed by the end of the text (and before the element around it closes), and a closing tag
// for an element it did not open is left out. So the text renders the same wherever it stands,
// and what follows it is never inside its elements.
//
// What the text builds is bounded, as layout cost grows with depth and table size: an element
// deeper than kMaxHtmlDepth, a cell beyond kMaxTableColumns in its row (colspan counted) and one
// beyond kMaxTableCells in its table (with the rows that hold only such cells) loses its tags and
// keeps its text. An image whose data: picture may not be shown becomes refusedPictureHtml.
QString sanitizeHtmlTags(const QString &line);

constexpr int kMaxHtmlDepth = 64;
constexpr int kMaxTableColumns = 64;
constexpr int kMaxTableCells = 4096;

// The placeholder of a picture that is not shown, saying why.
QString refusedPictureHtml(const QString &reason);
// The tag name (lower case) is one of the 33 listed tags and the attribute text holds neither an
// event handler ("on...=") nor "javascript:".
bool isAllowedHtmlTag(const QString &tagName, const QString &attributes);
// The line holds "<img" (any case) followed by white space, ">" or "/".
bool containsImgTag(const QString &line);
bool containsImgTag(QStringView line);
