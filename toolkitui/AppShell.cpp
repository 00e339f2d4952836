/*
 * Builds a frameless main window and takes over what a system frame would do. The window moves by
 * its title bar, maximises from a button or a double click, resizes from its edges through a
 * FrameResizer attached when shown, and keeps a maximised window inside the screen's available
 * area. build places mainContent in the central widget, with the title bar stacked over the page
 * stack. The drawer exists only after initDrawer and is parented to mainContent. Page and drawer
 * changes are reported through pageChanged and drawerToggled.
 */
#include "toolkitui/AppShell.h"

#include "toolkitui/DesignTokens.h"
#include "toolkitui/DrawerHost.h"
#include "toolkitui/FrameResizer.h"
#include "toolkitui/SidebarWidget.h"
#include "toolkitui/ThemeManager.h"
#include "toolkitui/TitleBar.h"

#include <QColor>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

namespace ToolkitUI {

AppShell::AppShell(const AppShellOptions &options, QWidget *parent)
    : QMainWindow(parent)
{
    build(options);
}

AppShell::AppShell(QWidget *parent)
    : QMainWindow(parent)
{
    build(AppShellOptions());
}

AppShell::~AppShell() = default;

void AppShell::build(const AppShellOptions &options)
{
    // Of the options, only the drawer width is kept, because initDrawer may run later and needs
    // it.
    drawerWidth = options.drawerWidth;
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    setMinimumSize(options.minimumSize);
    resize(options.initialSize);
    // The resizer is created here but attached only in showEvent.
    m_resizer = new FrameResizer(this);

    auto *central = new QWidget(this);
    auto *centralBox = new QVBoxLayout(central);
    centralBox->setContentsMargins(0, 0, 0, 0);
    centralBox->setSpacing(0);
    mainContent = new QWidget(central);
    mainContent->setObjectName(QStringLiteral("toolkitui_mainContent"));
    mainContent->setAttribute(Qt::WA_StyledBackground, true);
    centralBox->addWidget(mainContent, 1);
    setCentralWidget(central);

    titleBar = new TitleBar(mainContent);
    connect(titleBar, &TitleBar::minimizeClicked, this, &QWidget::showMinimized);
    connect(titleBar, &TitleBar::maximizeClicked, this, &AppShell::toggleMaximized);
    connect(titleBar, &TitleBar::closeClicked, this, &QWidget::close);

    drawerToggle = new QPushButton(titleBar);
    drawerToggle->setObjectName(QStringLiteral("toolkitui_drawerToggle"));
    drawerToggle->setFixedSize(28, 28);
    drawerToggle->setFlat(true);
    drawerToggle->setIconSize(QSize(18, 18));
    // The icon is drawn for the current theme now and redrawn on each themeChanged, connected
    // below.
    drawerToggle->setIcon(drawerIcon(ThemeManager::instance()->isDark()));
    drawerToggle->setToolTip(tr("切换侧边栏"));
    drawerToggle->setVisible(options.showDrawerToggle);
    titleBar->insertLeadingWidget(drawerToggle);

    contentStack = new QStackedWidget(mainContent);
    contentStack->setObjectName(QStringLiteral("toolkitui_contentStack"));
    auto *contentBox = new QVBoxLayout(mainContent);
    contentBox->setContentsMargins(0, 0, 0, 0);
    contentBox->setSpacing(0);
    contentBox->addWidget(titleBar, 0);
    contentBox->addWidget(contentStack, 1);

    connect(drawerToggle, &QPushButton::clicked, this, &AppShell::onDrawerToggleClicked);
    connect(ThemeManager::instance(), &ThemeManager::themeChanged, this,
            [this](ThemeManager::ThemeMode mode) { drawerToggle->setIcon(drawerIcon(mode == ThemeManager::Dark)); });

    // The filter sends title bar mouse events to handleTitleBarMouse for moving and for maximising
    // on double click.
    titleBar->installEventFilter(this);
}

// The pixmap is 36 by 36 pixels at a device pixel ratio of 2, so it is 18 by 18 logical units, the
// toggle's icon size. The strokes at y 4.5, 9 and 13.5 run from x 3.5 to 14.5 in those units.
QIcon AppShell::drawerIcon(bool dark)
{
    QPixmap pixmap(36, 36);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(DesignTokens::value(QStringLiteral("text.secondary"), dark)));
    pen.setWidthF(1.6);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    for (const qreal y : {4.5, 9.0, 13.5})
        painter.drawLine(QPointF(3.5, y), QPointF(14.5, y));
    painter.end();
    return QIcon(pixmap);
}

int AppShell::addPage(QWidget *page)
{
    return contentStack->addWidget(page);
}

int AppShell::currentPage() const
{
    return contentStack->currentIndex();
}

void AppShell::setCurrentPage(int index)
{
    // An index out of range is ignored and emits no signal. A valid index closes an open drawer
    // and emits pageChanged, even when that page was already current.
    if (index < 0 || index >= contentStack->count())
        return;
    contentStack->setCurrentIndex(index);
    if (drawerHost && drawerHost->isOpen())
        drawerHost->close();
    emit pageChanged(index);
}

// A second call keeps the existing drawer. Until the first call, opening, closing and the toggle
// button do nothing, and setDrawerWidth only stores the width.
void AppShell::initDrawer()
{
    if (drawerHost)
        return;
    sidebar = new SidebarWidget();
    drawerHost = new DrawerHost(mainContent);
    drawerHost->setContent(sidebar);
    // The drawer lies under the title bar, which stays on top of it: the sidebar starts below the
    // bar, so its own title is not hidden there.
    drawerHost->layout()->setContentsMargins(0, titleBar->height(), 0, 0);
    drawerHost->setDrawerWidth(drawerWidth);
    // The title bar is raised after each opening, so it ends up above the drawer again.
    connect(drawerHost, &DrawerHost::opened, this, [this] { titleBar->raise(); });
}

bool AppShell::isDrawerOpen() const
{
    return drawerHost && drawerHost->isOpen();
}

void AppShell::setDrawerOpen(bool open)
{
    if (!drawerHost)
        return;
    if (open)
        drawerHost->open();
    else
        drawerHost->close();
    // Emits the requested state, even when the drawer was already in that state.
    emit drawerToggled(open);
}

void AppShell::setDrawerWidth(int width)
{
    drawerWidth = width;
    if (drawerHost)
        drawerHost->setDrawerWidth(width);
}

void AppShell::setDrawerToggleVisible(bool visible)
{
    drawerToggle->setVisible(visible);
}

bool AppShell::isContentVisible() const
{
    return mainContent->isVisible();
}

void AppShell::setContentVisible(bool visible)
{
    mainContent->setVisible(visible);
}

void AppShell::onDrawerToggleClicked()
{
    if (!drawerHost)
        return;
    drawerHost->toggle();
    // Emits the state read back after toggling.
    emit drawerToggled(drawerHost->isOpen());
}

void AppShell::toggleMaximized()
{
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

// A maximised geometry that reaches outside the available area is replaced by that area. For
// example, 1920x1080 on a screen whose panel leaves 1920x1040 becomes the 1920x1040 rectangle.
void AppShell::fitMaximizedToAvailableArea()
{
    QScreen *screen = this->screen();
    if (!screen)
        return;
    // A frameless window is not kept off the panels by every window manager.
    const QRect available = screen->availableGeometry();
    if (!available.contains(geometry()))
        setGeometry(available);
}

// Returns true for the events it consumes. A left press records the cursor's offset from the
// frame's top-left and only arms the drag. The first move with the left button held tries a system
// move. If there is no window handle or the system refuses, later moves place the window by hand
// using the stored offset. A release disarms both.
bool AppShell::handleTitleBarMouse(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // For example, a cursor at (500,20) with the frame at (100,0) gives an offset of (400,20).
        // A move to (600,50) then puts the frame at (200,30).
        dragOffset = mouse->globalPosition().toPoint() - frameGeometry().topLeft();
        m_dragPending = true;
        m_dragByHand = false;
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!(mouse->buttons() & Qt::LeftButton))
            return false;
        if (m_dragPending) {
            // The system move starts only once the mouse moves, so that a double click still arrives.
            m_dragPending = false;
            QWindow *handle = windowHandle();
            m_dragByHand = !(handle && handle->startSystemMove());
        }
        if (m_dragByHand)
            move(mouse->globalPosition().toPoint() - dragOffset);
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_dragPending = false;
        m_dragByHand = false;
        // The release is not consumed, so the title bar still receives it.
        return false;
    case QEvent::MouseButtonDblClick:
        toggleMaximized();
        return true;
    default:
        return false;
    }
}

bool AppShell::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == titleBar && handleTitleBarMouse(event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void AppShell::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The resizer is attached on every show, after the base class has handled it.
    m_resizer->attach();
}

void AppShell::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    // The null check covers a state change that arrives during build, before the title bar exists.
    if (titleBar)
        titleBar->setMaximized(isMaximized());
    if (isMaximized())
        fitMaximizedToAvailableArea();
}

} // namespace ToolkitUI
