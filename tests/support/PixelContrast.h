#pragma once

#include <QColor>
#include <QRect>

class QImage;

namespace TestSupport {

// WCAG 2 relative luminance of an opaque colour.
double relativeLuminance(const QColor &colour);
// WCAG 2 contrast ratio, from 1 to 21, whichever colour is lighter.
double contrastRatio(const QColor &a, const QColor &b);

// The colour that covers most pixels of the area: the background behind a text or a glyph.
QColor dominantColour(const QImage &image, const QRect &area);

struct InkContrast
{
    QColor background;
    QColor ink;
    double ratio = 1.0;
};

// The pixel of the area that stands out most against the background (the darkest stroke of a
// dark text, the lightest of a light one) and its contrast. Without a background, the area's
// dominant colour is taken.
InkContrast inkContrast(const QImage &image, const QRect &area, const QColor &background);
InkContrast inkContrast(const QImage &image, const QRect &area);

} // namespace TestSupport
