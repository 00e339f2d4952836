/*
 * Classifies a point inside a frameless window into a resize zone, then maps each zone to the
 * edges to resize and the cursor to show.
 */
#include "toolkitui/FrameHitTest.h"

namespace ToolkitUI {
namespace {
constexpr int kBand = 8;
}

FrameZone frameHitTest(const QPoint &offset, const QSize &windowSize, bool maximized)
{
    if (maximized)
        return FrameZone::Client;
    const int dx = offset.x();
    const int dy = offset.y();
    const int w = windowSize.width();
    const int h = windowSize.height();
    const bool top = dy < kBand;
    // With kBand 8 and a height of 600, rows 593 to 599 are bottom while rows 0 to 7 are top,
    // which is why the bottom and right bands are one pixel narrower.
    const bool bottom = dy > h - kBand;
    const bool left = dx < kBand;
    const bool right = dx > w - kBand;

    // Top corners are tested before the bottom, so a window shorter than both bands resolves to a
    // top corner; after that bottom is tested before left and right, so the lower corners win over
    // the side edges.
    if (top && left)
        return FrameZone::TopLeft;
    if (top && right)
        return FrameZone::TopRight;
    if (bottom) {
        if (left)
            return FrameZone::BottomLeft;
        if (right)
            return FrameZone::BottomRight;
        return FrameZone::Bottom;
    }
    if (left)
        return FrameZone::Left;
    if (right)
        return FrameZone::Right;
    if (top)
        return FrameZone::Top;
    return FrameZone::Client;
}

Qt::Edges frameZoneEdges(FrameZone zone)
{
    switch (zone) {
    case FrameZone::Left:
        return Qt::LeftEdge;
    case FrameZone::Right:
        return Qt::RightEdge;
    case FrameZone::Top:
        return Qt::TopEdge;
    case FrameZone::Bottom:
        return Qt::BottomEdge;
    case FrameZone::TopLeft:
        return Qt::TopEdge | Qt::LeftEdge;
    case FrameZone::TopRight:
        return Qt::TopEdge | Qt::RightEdge;
    case FrameZone::BottomLeft:
        return Qt::BottomEdge | Qt::LeftEdge;
    case FrameZone::BottomRight:
        return Qt::BottomEdge | Qt::RightEdge;
    case FrameZone::Client:
        break;
    }
    // Client resizes no edge.
    return {};
}

Qt::CursorShape frameZoneCursor(FrameZone zone)
{
    switch (zone) {
    case FrameZone::Left:
    case FrameZone::Right:
        return Qt::SizeHorCursor;
    case FrameZone::Top:
    case FrameZone::Bottom:
        return Qt::SizeVerCursor;
    case FrameZone::TopLeft:
    case FrameZone::BottomRight:
        return Qt::SizeFDiagCursor;
    case FrameZone::TopRight:
    case FrameZone::BottomLeft:
        return Qt::SizeBDiagCursor;
    case FrameZone::Client:
        break;
    }
    // Client keeps the normal arrow.
    return Qt::ArrowCursor;
}

} // namespace ToolkitUI
