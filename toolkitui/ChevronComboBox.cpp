/*
 * Paints a chevron over the combo box's arrow area after the normal painting. It uses the
 * secondary text colour, or the disabled colour when the box is disabled, for the current theme.
 */
#include "toolkitui/ChevronComboBox.h"

#include "toolkitui/DesignTokens.h"
#include "toolkitui/ThemeManager.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace ToolkitUI {

void ChevronComboBox::paintEvent(QPaintEvent *event)
{
    QComboBox::paintEvent(event);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRectF area = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
    // With no arrow area, the box is left as the style drew it.
    if (area.isEmpty())
        return;
    const bool dark = ThemeManager::instance()->isDark();
    const QString token = isEnabled() ? QStringLiteral("text.secondary") : QStringLiteral("text.disabled");
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(QColor(DesignTokens::value(token, dark)), 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    // The chevron is 8 units wide and 4 tall around the centre: from (-4,-2) down to (0,2) and up
    // to (4,-2).
    const QPointF centre = area.center();
    painter.drawPolyline(
        QPolygonF{centre + QPointF(-4.0, -2.0), centre + QPointF(0.0, 2.0), centre + QPointF(4.0, -2.0)});
}

} // namespace ToolkitUI
