#pragma once

#include "toolkitui/SplashOptions.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QRect>
#include <QWidget>

namespace ToolkitUI {

// The window shown while the program starts: a rounded card (or the whole screen on narrow screens)
// with a logo or monogram, the title and a status line. It hands over to the main window after at
// least 300 ms on screen and fades out.
class StartupSplash : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMinimumShownMs = 300;
    static constexpr int kFadeMs = 220;

    explicit StartupSplash(const SplashOptions &options, QWidget *parent = nullptr);

    void showCentered();
    void finish(QWidget *mainWindow);

    bool isCompact() const { return m_compact; }
    bool isFinishing() const { return m_finishing; }

    // The splash's geometry on a primary screen with the given available area: the 420 x 260 card
    // centred, or the whole area when it is 600 pixels wide or narrower.
    static QRect geometryFor(const QRect &available);
    static bool isCompactFor(const QRect &available) { return available.width() <= 600; }

    static void setDefaultOptions(const SplashOptions &options);
    static SplashOptions defaultOptions();
    static void resetDefaultOptions();
    static QIcon appIcon();
    static QPixmap logoPixmap(int size);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    // Milliseconds since the splash was shown; a splash never shown counts as shown long enough.
    virtual qint64 elapsedSinceShown() const;

private:
    void fadeOut();

    QString m_title;
    QPixmap m_logo;
    QString m_logoText;
    QColor m_background;
    QColor m_titleColor;
    QColor m_mutedColor;
    QColor m_borderColor;
    QElapsedTimer m_shownTimer;
    bool m_compact = false;
    bool m_finishing = false;
};

} // namespace ToolkitUI
