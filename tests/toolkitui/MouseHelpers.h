#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace ToolkitTest {

// Delivers one mouse event to a widget as the application would, with its parents getting it when
// the widget ignores it (the path title-bar clicks take).
inline bool sendMouse(QWidget *widget, QEvent::Type type, const QPoint &local, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(local), QPointF(widget->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

} // namespace ToolkitTest
