/*
 * Keeps a fixed-width panel and a full-size overlay, both children of the same parent, in step:
 * open shows both, sizes them and raises the overlay and then the panel so the panel sits on top,
 * and close hides both. relayout places them by hand on opening, on the panel's own resizes and on
 * the parent's resizes while open. The panel's event filter watches the overlay for presses and
 * the parent for resizes.
 */
#include "toolkitui/DrawerHost.h"

#include <QEvent>
#include <QVBoxLayout>

namespace ToolkitUI {

DrawerHost::DrawerHost(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("toolkitui_drawerHost"));
    // The overlay is a sibling of the drawer; without a parent there is nothing to cover.
    if (parent) {
        m_overlay = new QFrame(parent);
        m_overlay->setObjectName(QStringLiteral("toolkitui_drawerOverlay"));
        m_overlay->hide();
        m_overlayObject = m_overlay.data();
        m_overlay->installEventFilter(this);
        // An open drawer follows its parent's size.
        parent->installEventFilter(this);
    }
    setFixedWidth(m_width);
    hide();
}

void DrawerHost::setContent(QWidget *widget)
{
    m_content = widget;
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(widget);
}

void DrawerHost::setDrawerWidth(int width)
{
    m_width = width;
    setFixedWidth(width);
}

void DrawerHost::open()
{
    if (m_isOpen)
        return;
    m_isOpen = true;
    show();
    if (m_overlay)
        m_overlay->show();
    relayout();
    if (m_overlay)
        m_overlay->raise();
    raise();
    emit opened();
}

void DrawerHost::close()
{
    if (!m_isOpen)
        return;
    m_isOpen = false;
    hide();
    if (m_overlay)
        m_overlay->hide();
    emit closed();
}

void DrawerHost::toggle()
{
    if (m_isOpen)
        close();
    else
        open();
}

void DrawerHost::relayout()
{
    QWidget *host = parentWidget();
    if (!host)
        return;
    if (m_overlay)
        m_overlay->setGeometry(0, 0, host->width(), host->height());
    // The panel spans the parent's full height at its left edge; an 800x600 parent with the
    // default width gives 0,0 260x600.
    setGeometry(0, 0, m_width, host->height());
}

bool DrawerHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_overlayObject && event->type() == QEvent::MouseButtonPress) {
        close();
        // The press is consumed so nothing behind the overlay receives it.
        return true;
    }
    if (watched == parentWidget() && event->type() == QEvent::Resize && m_isOpen)
        relayout();
    return QFrame::eventFilter(watched, event);
}

void DrawerHost::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    relayout();
}

} // namespace ToolkitUI
