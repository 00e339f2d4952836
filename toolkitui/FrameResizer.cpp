/*
 * Watches the mouse events of a top-level widget's native window through the filter that attach
 * installs, showing resize cursors over the bands frameHitTest reports and starting a resize on a
 * left press in one. The system resize is tried first; when the window system refuses, the press
 * position, edges and start geometry are stored, and each later mouse move recomputes the geometry
 * until the left button is released.
 */
#include "toolkitui/FrameResizer.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace ToolkitUI {

FrameResizer::FrameResizer(QWidget *window)
    : QObject(window)
    , m_window(window)
{}

void FrameResizer::attach()
{
    QWindow *handle = m_window->windowHandle();
    // Before the window is created there is no handle; attaching again to the same handle is a
    // no-op.
    if (!handle || handle == m_handle)
        return;
    if (m_handle)
        m_handle->removeEventFilter(this);
    m_handle = handle;
    m_handle->installEventFilter(this);
}

FrameZone FrameResizer::zoneAt(const QPoint &windowPos) const
{
    return frameHitTest(windowPos, m_window->size(), m_window->isMaximized());
}

void FrameResizer::updateCursor(FrameZone zone)
{
    if (zone != FrameZone::Client) {
        m_window->setCursor(frameZoneCursor(zone));
        m_cursorSet = true;
    } else if (m_cursorSet) {
        m_window->unsetCursor();
        m_cursorSet = false;
    }
}

bool FrameResizer::handlePress(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    const FrameZone zone = zoneAt(event->position().toPoint());
    if (zone == FrameZone::Client)
        return false;
    const Qt::Edges edges = frameZoneEdges(zone);
    // A false return means the platform cannot resize the window, so the resize is done by hand
    // below.
    if (m_handle && m_handle->startSystemResize(edges))
        return true;
    m_resizing = true;
    m_edges = edges;
    m_pressGlobal = event->globalPosition().toPoint();
    m_startGeometry = m_window->geometry();
    return true;
}

void FrameResizer::resizeByHand(const QPoint &globalPos)
{
    const QPoint delta = globalPos - m_pressGlobal;
    const QSize minimum = m_window->minimumSize();
    QRect g = m_startGeometry;
    if (m_edges & Qt::LeftEdge)
        g.setLeft(std::min(g.left() + delta.x(), g.right() + 1 - minimum.width()));
    if (m_edges & Qt::RightEdge)
        g.setRight(std::max(g.right() + delta.x(), g.left() - 1 + minimum.width()));
    if (m_edges & Qt::TopEdge)
        g.setTop(std::min(g.top() + delta.y(), g.bottom() + 1 - minimum.height()));
    if (m_edges & Qt::BottomEdge)
        g.setBottom(std::max(g.bottom() + delta.y(), g.top() - 1 + minimum.height()));
    m_window->setGeometry(g);
}

bool FrameResizer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_handle)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_resizing) {
            resizeByHand(mouse->globalPosition().toPoint());
            return true;
        }
        // The cursor changes only while no button is held, so a drag over the content leaves it
        // alone.
        if (mouse->buttons() == Qt::NoButton)
            updateCursor(zoneAt(mouse->position().toPoint()));
        return false;
    }
    case QEvent::MouseButtonPress:
        return handlePress(static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonRelease:
        if (m_resizing && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_resizing = false;
            return true;
        }
        return false;
    case QEvent::Leave:
        if (!m_resizing)
            updateCursor(FrameZone::Client);
        return false;
    default:
        return false;
    }
}

} // namespace ToolkitUI
