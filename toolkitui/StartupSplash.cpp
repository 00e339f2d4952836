/*
 * Shows a frameless, always-on-top start-up window. showCentered picks the full-screen or card
 * layout from the primary screen's available area, starts the shown timer, shows the window and
 * processes pending non-input events so it paints before start-up work goes on. finish raises the
 * main window and delays fadeOut until the splash has been up for kMinimumShownMs. fadeOut
 * animates windowOpacity to 0 and then closes the window. The static functions share one
 * process-wide SplashOptions that appIcon and logoPixmap read, while each splash copies the
 * options it was built with.
 */
#include "toolkitui/StartupSplash.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

namespace ToolkitUI {
namespace {

SplashOptions &processOptions()
{
    // Created on first use and shared by every static function below.
    static SplashOptions options;
    return options;
}

QFont sizedFont(const QFont &base, int pixelSize, bool bold)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    if (bold)
        font.setWeight(QFont::Bold);
    return font;
}

} // namespace

StartupSplash::StartupSplash(const SplashOptions &options, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_title(options.title)
    , m_logo(options.logo)
    , m_logoText(options.logoText)
    , m_background(options.background)
    , m_titleColor(options.titleColor)
    , m_mutedColor(options.mutedColor)
    , m_borderColor(options.borderColor)
{
    setObjectName(QStringLiteral("startupSplash"));
    setWindowTitle(m_title);
    // With delete-on-close off, the close after the fade only hides the window; the object lives
    // on with its owner.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCursor(Qt::ArrowCursor);
}

void StartupSplash::showCentered()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // The 800 x 600 fallback is wider than 600, so a missing screen gives the card layout.
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    m_compact = isCompactFor(available);
    // Only the card needs a see-through background, for its rounded corners; the full-screen
    // layout fills every pixel.
    setAttribute(Qt::WA_TranslucentBackground, !m_compact);
    setGeometry(geometryFor(available));
    m_shownTimer.start();
    show();
    raise();
    activateWindow();
    // Pending paint events run here so the splash is drawn even if the caller blocks right after.
    // User input is held back meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QRect StartupSplash::geometryFor(const QRect &available)
{
    if (isCompactFor(available))
        return available;
    QRect card(0, 0, 420, 260);
    // On an area of 1920 x 1040 at the origin, the centre is (959, 519), so the card's top-left
    // lands at (750, 390).
    card.moveCenter(available.center());
    return card;
}

qint64 StartupSplash::elapsedSinceShown() const
{
    // A splash that was never shown returns the minimum, so finish sees 0 ms remaining and fades
    // at once.
    return m_shownTimer.isValid() ? m_shownTimer.elapsed() : kMinimumShownMs;
}

void StartupSplash::finish(QWidget *mainWindow)
{
    // Only the first call acts; the flag is never reset.
    if (m_finishing)
        return;
    m_finishing = true;
    if (mainWindow) {
        mainWindow->raise();
        mainWindow->activateWindow();
    }
    // For example, a splash shown 120 ms ago gives 180 ms remaining, so the fade starts 180 ms
    // later. The timer is bound to this, so it does not fire after the splash is destroyed.
    const qint64 remaining = kMinimumShownMs - elapsedSinceShown();
    if (remaining <= 0)
        fadeOut();
    else
        QTimer::singleShot(static_cast<int>(remaining), this, &StartupSplash::fadeOut);
}

void StartupSplash::fadeOut()
{
    // A hidden splash gets no animation and so is not closed again.
    if (!isVisible())
        return;
    // The animation is parented to the splash, and DeleteWhenStopped frees it when the fade ends.
    auto *animation = new QPropertyAnimation(this, "windowOpacity", this);
    animation->setDuration(kFadeMs);
    animation->setStartValue(windowOpacity());
    animation->setEndValue(0.0);
    connect(animation, &QPropertyAnimation::finished, this, &QWidget::close);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void StartupSplash::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void StartupSplash::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void StartupSplash::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    if (m_compact) {
        painter.fillRect(rect(), m_background);
    } else {
        QPainterPath card;
        // The half-pixel inset keeps the antialiased 1-pixel border wholly inside the widget.
        card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        painter.setPen(QPen(m_borderColor, 1));
        painter.setBrush(m_background);
        painter.drawPath(card);
    }

    const int size = m_compact ? 66 : 96;
    const int cx = width() / 2;
    // In the card layout the logo sits 26 px above centre to leave room for the two text lines.
    const int cy = m_compact ? height() / 2 : height() / 2 - 26;
    // For the 420 x 260 card this gives cx 210, cy 104 and a square at (162, 56) sized 96 x 96.
    const QRect square(cx - size / 2, cy - size / 2, size, size);

    if (!m_logo.isNull()) {
        painter.save();
        QPainterPath clip;
        clip.addEllipse(QRectF(square));
        painter.setClipPath(clip);
        painter.drawPixmap(square, m_logo);
        painter.restore();
    } else {
        painter.setPen(QPen(m_mutedColor, 2));
        painter.setBrush(Qt::NoBrush);
        // The 1-pixel inset keeps the 2-pixel ring inside the square.
        painter.drawEllipse(square.adjusted(1, 1, -1, -1));
        if (!m_logoText.isEmpty()) {
            painter.setFont(sizedFont(font(), m_compact ? 33 : 48, true));
            painter.setPen(m_titleColor);
            painter.drawText(square, Qt::AlignCenter, m_logoText);
        }
    }

    // QRect::bottom is top plus height minus 1, which is 151 in the card example. The title then
    // starts at 177 and the status line at 217, ending at 241, inside the 260-pixel card.
    const int b = square.bottom();
    painter.setFont(sizedFont(font(), m_compact ? 24 : 22, true));
    painter.setPen(m_titleColor);
    painter.drawText(QRect(0, b + (m_compact ? 30 : 26), width(), 34), Qt::AlignHCenter | Qt::AlignTop, m_title);

    painter.setFont(sizedFont(font(), 13, false));
    painter.setPen(m_mutedColor);
    painter.drawText(QRect(0, b + (m_compact ? 70 : 66), width(), 24), Qt::AlignHCenter | Qt::AlignTop,
                     tr("正在启动…"));
}

void StartupSplash::setDefaultOptions(const SplashOptions &options)
{
    // Later reads see the new options, but a splash already built keeps the copies made in its
    // constructor.
    processOptions() = options;
}

SplashOptions StartupSplash::defaultOptions()
{
    return processOptions();
}

void StartupSplash::resetDefaultOptions()
{
    processOptions() = SplashOptions();
}

QIcon StartupSplash::appIcon()
{
    const QPixmap logo = processOptions().logo;
    // With no logo the icon is null.
    return logo.isNull() ? QIcon() : QIcon(logo);
}

QPixmap StartupSplash::logoPixmap(int size)
{
    const QPixmap logo = processOptions().logo;
    // A size of 0 or less returns the logo unscaled; otherwise the logo is fitted within size x
    // size with its aspect ratio kept.
    if (logo.isNull() || size <= 0)
        return logo;
    return logo.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace ToolkitUI
