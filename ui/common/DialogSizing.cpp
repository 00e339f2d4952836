/*
 * Sizes and centres dialogs inside a screen area, and finds the area a window occupies.
 * fitDialogToScreen and windowArea choose the area and fall back to a 360 x 640 rectangle at the
 * origin when there is no screen. fitDialogToArea does the fitting for both.
 */
#include "ui/common/DialogSizing.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

void fitDialogToScreen(QWidget *dialog, int preferredWidth, int preferredHeight, int minimumWidth, int minimumHeight)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 360, 640);
    fitDialogToArea(dialog, area, preferredWidth, preferredHeight, minimumWidth, minimumHeight);
}

QRect windowArea(const QWidget *widget)
{
    const QWidget *window = widget ? widget->window() : nullptr;
    // The screen the window is on, which need not be the primary one.
    const QScreen *screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 360, 640);
    if (!window)
        return available;
    // The window's rectangle in global coordinates is clipped to the screen's available area; if
    // the window lies off that screen, the intersection is empty and the whole area is used.
    const QRect covered = QRect(window->mapToGlobal(QPoint(0, 0)), window->size()) & available;
    return covered.isEmpty() ? available : covered;
}

void fitDialogToArea(QWidget *dialog, const QRect &area, int preferredWidth, int preferredHeight, int minimumWidth,
                     int minimumHeight)
{
    if (!dialog)
        return;
    // Margins of 16 and 24 pixels: in a 360 x 640 area, a preferred 400 x 700 becomes 344 x 616.
    const int width = std::min(preferredWidth, area.width() - 16);
    const int height = std::min(preferredHeight, area.height() - 24);
    // The minimum is clamped to the size just chosen, so a minimum width of 350 with a width of
    // 344 becomes 344.
    dialog->setMinimumSize(std::min(minimumWidth, width), std::min(minimumHeight, height));
    dialog->resize(width, height);
    // Centred in the area: with area x 0, area width 360 and dialog width 344, x = 180 - 172 = 8.
    dialog->move(area.x() + area.width() / 2 - width / 2, area.y() + area.height() / 2 - height / 2);
}
