/*
 * Measures colour contrast as in the sRGB and WCAG definitions. Relative luminance comes from
 * linearised channels, and the contrast ratio is taken between two luminances. The dominant colour
 * is the most frequent pixel in the area, clipped to the image. The ink is the pixel that
 * contrasts most with a background.
 */
#include "tests/support/PixelContrast.h"

#include <QHash>
#include <QImage>

#include <algorithm>
#include <cmath>

namespace TestSupport {
namespace {

double linear(int channel)
{
    const double value = channel / 255.0;
    // Linearises the sRGB curve: channel 0 gives 0.0 and channel 255 gives 1.0.
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

} // namespace

double relativeLuminance(const QColor &colour)
{
    return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) + 0.0722 * linear(colour.blue());
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double first = relativeLuminance(a);
    const double second = relativeLuminance(b);
    // The brighter luminance always goes on top, so the ratio runs from 1 (equal colours) to 21
    // (white on black: 1.05 / 0.05).
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor dominantColour(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    }
    // An area that misses the image counts nothing and yields opaque black. Among equal counts,
    // which colour wins follows QHash's unspecified order.
    QRgb best = 0xff000000u;
    int bestCount = -1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    }
    return QColor::fromRgb(best);
}

InkContrast inkContrast(const QImage &image, const QRect &area, const QColor &background)
{
    // Starts from the background at ratio 1.0, so an empty area, or one without contrast, returns
    // the background as ink. The strict comparison keeps the first pixel in row order among
    // equals.
    InkContrast result{background, background, 1.0};
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = QColor::fromRgb(image.pixel(x, y) | 0xff000000u);
            const double ratio = contrastRatio(pixel, background);
            if (ratio > result.ratio) {
                result.ink = pixel;
                result.ratio = ratio;
            }
        }
    }
    return result;
}

InkContrast inkContrast(const QImage &image, const QRect &area)
{
    // The area's most frequent colour is taken as its background.
    return inkContrast(image, area, dominantColour(image, area));
}

} // namespace TestSupport
