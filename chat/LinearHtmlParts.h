#pragma once

#include "chat/ContentPart.h"

#include <QList>
#include <QString>

// Reading a question's HTML in one pass, without a QTextDocument. QTextDocument's HTML parser
// slows down with the square of the nesting depth (40,000 nested elements take half a minute), so
// HTML beyond the limits below is read here instead: the text, line breaks, images and table
// rows survive, the formatting does not.
struct HtmlShape
{
    int depth = 0; // deepest nesting of elements
    int tags = 0;  // tags of any kind

    static constexpr int kDocumentDepthLimit = 256;
    static constexpr int kDocumentTagLimit = 20000;

    // True when a QTextDocument reads HTML of this shape in a moment.
    bool fitsTextDocument() const { return depth <= kDocumentDepthLimit && tags <= kDocumentTagLimit; }
};

HtmlShape measureHtml(const QString &html);

// The parts partsFromHtml gives for plain, well-formed HTML, in time linear in its length.
QList<ContentPart> partsFromHtmlInOnePass(const QString &html);
