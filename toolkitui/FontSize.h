#pragma once

#include <QString>
#include <QtGlobal>

namespace ToolkitUI {

// The interface's text size in four steps. Every pixel size of the style sheets and web pages is
// multiplied by the step's scale; the standard step keeps the design's own sizes.
namespace FontSize {

enum Level : int { Small = 0, Standard = 1, Large = 2, Largest = 3 };
constexpr int kLevelCount = 4;
// The size of body text at the standard step, as base.qss sets it for every widget.
constexpr int kBasePixelSize = 13;

// A number outside the steps reads as Standard.
Level fromInt(int level);
qreal scale(Level level);
// 小, 标准, 大, 特大.
QString label(Level level);
// The size scaled and rounded, never below one pixel.
int scaledPixels(qreal pixels, qreal scale);
// Every "font-size: <n>px" of the sheet scaled; other sizes and properties stay as written.
QString scaleStyleSheet(const QString &qss, qreal scale);
// "--font-scale:<scale>;" for the web pages, whose sizes are written as calc(<n>px * var(--font-scale)).
QString cssVariables(Level level);

} // namespace FontSize
} // namespace ToolkitUI
