/*
 * Joins a check button and a caption label into one clickable tile and switches it between a
 * side-by-side and a stacked layout. The tile takes the button as its child and puts the caption
 * into the label. The label ignores the mouse, so a left-button release anywhere on the tile
 * reaches mouseReleaseEvent and toggles the button.
 */
#include "ui/common/CheckTile.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

CheckTile::CheckTile(QAbstractButton *check, const QString &caption, QWidget *parent)
    : QWidget(parent)
    , m_check(check)
    , m_caption(new QLabel(caption, this))
{
    setObjectName(QStringLiteral("checkTile"));
    setProperty("role", QStringLiteral("bare"));
    setCursor(Qt::PointingHandCursor);

    // The button's own text is cleared so the caption shows only once; the caption still serves as
    // the button's accessible name.
    m_check->setParent(this);
    m_check->setText(QString());
    m_check->setAccessibleName(caption);
    m_check->setCursor(Qt::PointingHandCursor);
    m_check->setFixedSize(20, 20);

    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setTextInteractionFlags(Qt::NoTextInteraction);
    m_caption->setAttribute(Qt::WA_TransparentForMouseEvents);

    setCompact(false);
}

void CheckTile::setCompact(bool compact)
{
    // On the constructor's call m_layout is still null, so a layout is always built, even though
    // compact matches the default false.
    if (m_layout && compact == m_compact)
        return;
    // Deleting the old layout leaves the button and caption in place as children of the tile, so
    // the new layout can take them again.
    delete m_layout;
    m_compact = compact;

    if (compact) {
        m_layout = new QVBoxLayout(this);
        m_layout->setSpacing(0);
        m_caption->setStyleSheet(QStringLiteral("font-size: 11px;"));
        m_layout->addWidget(m_check, 0, Qt::AlignHCenter);
        m_layout->addWidget(m_caption, 0, Qt::AlignHCenter);
        setFixedHeight(34);
    } else {
        m_layout = new QHBoxLayout(this);
        m_layout->setSpacing(6);
        m_caption->setStyleSheet(QString());
        m_layout->addWidget(m_check, 0, Qt::AlignVCenter);
        m_layout->addWidget(m_caption, 0, Qt::AlignVCenter);
        // Undoes the fixed height of 34 that the compact branch sets, so the wide tile can take
        // any height again.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    m_layout->setContentsMargins(0, 0, 0, 0);
    updateGeometry();
}

void CheckTile::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // The state changes through the button itself, so the button emits its own signals; other
        // buttons go to the base class.
        m_check->toggle();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
