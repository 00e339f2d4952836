#pragma once

#include "toolkitui/FrameHitTest.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

class QMouseEvent;
class QWidget;
class QWindow;

namespace ToolkitUI {

// Resizes a frameless top-level widget from its edges. It watches the mouse events of the widget's
// native window (before any child widget sees them): over a resize band it shows the resize cursor,
// and a left press there hands the resize to the window system, or resizes by hand where the system
// cannot (offscreen, some X11 window managers).
class FrameResizer : public QObject
{
    Q_OBJECT
public:
    explicit FrameResizer(QWidget *window);

    // Installs the filter on the widget's native window; call again after the window was (re)created.
    void attach();

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FrameZone zoneAt(const QPoint &windowPos) const;
    void updateCursor(FrameZone zone);
    bool handlePress(QMouseEvent *event);
    void resizeByHand(const QPoint &globalPos);

    QWidget *m_window = nullptr;
    QPointer<QWindow> m_handle;
    bool m_cursorSet = false;
    bool m_resizing = false;
    Qt::Edges m_edges;
    QPoint m_pressGlobal;
    QRect m_startGeometry;
};

} // namespace ToolkitUI
