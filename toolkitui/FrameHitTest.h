#pragma once

#include <QPoint>
#include <QSize>
#include <Qt>

namespace ToolkitUI {

// Where a point of a frameless window lies with respect to its resize bands. The values match the
// native hit-test codes, so the same answer can serve a native message and the Qt mouse handling.
enum class FrameZone {
    Client = 1,
    Left = 10,
    Right = 11,
    Top = 12,
    TopLeft = 13,
    TopRight = 14,
    Bottom = 15,
    BottomLeft = 16,
    BottomRight = 17,
};

// Bands are 8 px wide at the top and left and 7 px at the bottom and right; corners win over edges.
// A maximised window has no bands. `offset` is the point relative to the window's top-left corner.
FrameZone frameHitTest(const QPoint &offset, const QSize &windowSize, bool maximized);

Qt::Edges frameZoneEdges(FrameZone zone);
Qt::CursorShape frameZoneCursor(FrameZone zone);

} // namespace ToolkitUI
