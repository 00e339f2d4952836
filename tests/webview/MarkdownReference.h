#pragma once

#include <QString>

// A plain transcription of the renderer's rules: regular expressions applied one after another
// and the line rules over a split list, with the same address and tag filtering and the same
// guard that keeps links out of image tags. The renderer's scanner must produce exactly what this
// produces.
namespace MarkdownReference {

// Without the guard the link rule also starts inside image tags the image rule wrote, as the bare
// rules do; its markup then lands inside the image's attribute values.
enum class Guard { None, LinksOutsideImageTags };

QString inlineToHtml(const QString &text, Guard guard = Guard::LinksOutsideImageTags);
QString body(const QString &markdown);

} // namespace MarkdownReference
