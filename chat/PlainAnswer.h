#pragma once

#include <QString>

// Markdown as plain text, line by line (a short preview, not a renderer): headings, quotes, emphasis,
// strike-through, code fences and spans, links, images and table rules lose their markers; bullet
// items start with "• " and task items with "☐ " or "☑ ", numbered ones keep their numbers; table
// cells are separated by tabs; code keeps its text as written, and an image without a description
// shows as "[图片]". Raw HTML is left as it is. Runs of blank lines become one; lines end in "\n".
// With a limit of 0 or more, reading stops once the text holds more than limit characters, and a
// line is read only to its first 4 * limit + 256 characters (enough unless markers fill three
// quarters of it): the text is then longer than limit whenever the whole of it would be.
QString markdownToPlainText(const QString &markdown, qsizetype limit = -1);
