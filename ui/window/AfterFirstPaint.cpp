/*
 * An object parented to the watched widget filters that widget's events. At the first Paint it
 * removes itself, hands the work to a zero timer owned by the widget and deletes itself. If no
 * paint comes, it dies with the widget.
 */
#include "ui/window/AfterFirstPaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <utility>

AfterFirstPaint::AfterFirstPaint(QWidget *watched, std::function<void()> work)
    : QObject(watched)
    , m_work(std::move(work))
{
    watched->installEventFilter(this);
}

void AfterFirstPaint::call(QWidget *watched, std::function<void()> work)
{
    new AfterFirstPaint(watched, std::move(work));
}

bool AfterFirstPaint::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        // The paint is still being delivered: the work waits for the next turn.
        QTimer::singleShot(0, watched, std::exchange(m_work, {}));
        deleteLater();
    }
    return false;
}
