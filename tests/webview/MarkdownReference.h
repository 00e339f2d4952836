#pragma once

#include <QString>

// A plain transcription of the renderer's rules: regular expressions applied one after another
// and the line rules over a split list, with the same address and tag filtering. The renderer's
// scanner must produce exactly what this produces.
namespace MarkdownReference {

QString inlineToHtml(const QString &text);
QString body(const QString &markdown);

} // namespace MarkdownReference
