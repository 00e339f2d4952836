#include "ui/DialogSizing.h"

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

void fitDialogToArea(QWidget *dialog, const QRect &area, int preferredWidth, int preferredHeight, int minimumWidth,
                     int minimumHeight)
{
    if (!dialog)
        return;
    const int width = std::min(preferredWidth, area.width() - 16);
    const int height = std::min(preferredHeight, area.height() - 24);
    dialog->setMinimumSize(std::min(minimumWidth, width), std::min(minimumHeight, height));
    dialog->resize(width, height);
    dialog->move(area.x() + area.width() / 2 - width / 2, area.y() + area.height() / 2 - height / 2);
}
