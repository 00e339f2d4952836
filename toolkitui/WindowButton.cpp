#include "toolkitui/WindowButton.h"

#include "toolkitui/DesignTokens.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPolygonF>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace ToolkitUI {
namespace {

constexpr int kGlyphSize = 12;

// Coordinates in a 12 x 12 box; lines of width 1 on half pixels stay crisp at any whole scale.
void drawGlyph(QPainter &painter, WindowButton::Glyph glyph)
{
    switch (glyph) {
    case WindowButton::Glyph::Minimize:
        painter.drawLine(QPointF(1.0, 6.5), QPointF(11.0, 6.5));
        break;
    case WindowButton::Glyph::Maximize:
        painter.drawRect(QRectF(1.5, 1.5, 9.0, 9.0));
        break;
    case WindowButton::Glyph::Restore:
        painter.drawRect(QRectF(1.5, 3.5, 7.0, 7.0));
        painter.drawPolyline(
            QPolygonF{QPointF(3.5, 3.5), QPointF(3.5, 1.5), QPointF(10.5, 1.5), QPointF(10.5, 8.5), QPointF(8.5, 8.5)});
        break;
    case WindowButton::Glyph::Close:
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.drawLine(QPointF(1.5, 1.5), QPointF(10.5, 10.5));
        painter.drawLine(QPointF(10.5, 1.5), QPointF(1.5, 10.5));
        break;
    }
}

} // namespace

WindowButton::WindowButton(Glyph glyph, QWidget *parent)
    : QPushButton(parent)
    , m_glyph(glyph)
{
    // Like a system title bar's buttons: for the mouse only. They show no focus, so a Tab stop
    // there would leave the keyboard nowhere visible.
    setFocusPolicy(Qt::NoFocus);
    refreshIcons();
}

void WindowButton::setGlyph(Glyph glyph)
{
    if (glyph == m_glyph)
        return;
    m_glyph = glyph;
    refreshIcons();
}

void WindowButton::setDarkMode(bool dark)
{
    m_dark = dark;
    refreshIcons();
}

QIcon WindowButton::glyphIcon(Glyph glyph, const QColor &colour)
{
    QIcon icon;
    for (const int scale : {1, 2}) {
        QPixmap pixmap(kGlyphSize * scale, kGlyphSize * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.scale(scale, scale);
        QPen pen(colour, 1.0);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        drawGlyph(painter, glyph);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void WindowButton::refreshIcons()
{
    setIcon(glyphIcon(m_glyph, QColor(DesignTokens::value(QStringLiteral("text.primary"), m_dark))));
    // The close button turns the system's red on hover, in both modes: its glyph stays white there.
    m_hoverIcon = m_glyph == Glyph::Close ? glyphIcon(m_glyph, QColor(Qt::white)) : QIcon();
    update();
}

void WindowButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    if ((option.state & QStyle::State_MouseOver) && !m_hoverIcon.isNull())
        option.icon = m_hoverIcon;
    painter.drawControl(QStyle::CE_PushButton, option);
}

} // namespace ToolkitUI
