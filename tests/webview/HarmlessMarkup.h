#pragma once

#include <QString>

// Reads HTML the way a browser's tokenizer reads start and end tags, and returns a description of
// the first thing that is not harmless (a tag, attribute or address outside the allow-lists), or
// an empty string.
QString firstHarmfulMarkup(const QString &html);
