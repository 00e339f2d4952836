#pragma once

#include <QString>
#include <QStringView>

// The renderer's inner steps, appending to an output string.

// "&", "<", ">", the double quote and the apostrophe as entities.
void appendMarkdownEscaped(QString &out, QStringView text);
// The text escaped, then bold, italic, code, strike-through, image and link, in that order; the
// formulas in it (see MarkdownMath.h) are left out of the rules and written as their containers.
void appendMarkdownInline(QString &out, QStringView text);
