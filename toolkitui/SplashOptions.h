#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace ToolkitUI {

// Title, logo, monogram and colours of the start-up splash.
struct SplashOptions
{
    QString title;
    QPixmap logo;
    QString logoText;
    QColor background{14, 18, 32};
    QColor titleColor{235, 239, 245};
    QColor mutedColor{150, 162, 180};
    QColor borderColor{40, 52, 72};
};

} // namespace ToolkitUI
