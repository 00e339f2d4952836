#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QSize>

class QPushButton;
class QStackedWidget;

namespace ToolkitUI {

class DrawerHost;
class FrameResizer;
class SidebarWidget;
class TitleBar;

struct AppShellOptions
{
    QSize minimumSize{800, 600};
    QSize initialSize{1366, 768};
    int drawerWidth = 260;
    bool showDrawerToggle = false;
};

// A frameless main window: its own title bar with window buttons, a page stack below it, and an
// optional drawer with a navigation list over the left part of the page. It resizes from its edges,
// moves by its title bar and fills the screen's available area when maximised.
class AppShell : public QMainWindow
{
    Q_OBJECT
public:
    explicit AppShell(const AppShellOptions &options, QWidget *parent = nullptr);
    explicit AppShell(QWidget *parent = nullptr);
    ~AppShell() override;

    int addPage(QWidget *page);
    void setCurrentPage(int index);
    int currentPage() const;

    void initDrawer();
    bool isDrawerOpen() const;
    void setDrawerOpen(bool open);
    void setDrawerWidth(int width);
    void setDrawerToggleVisible(bool visible);

    bool isContentVisible() const;
    void setContentVisible(bool visible);

    // The drawer button's icon: three lines in the "text.secondary" colour of the mode.
    static QIcon drawerIcon(bool dark);

signals:
    void pageChanged(int index);
    void drawerToggled(bool open);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

    TitleBar *titleBar = nullptr;
    DrawerHost *drawerHost = nullptr;
    SidebarWidget *sidebar = nullptr;

private:
    void build(const AppShellOptions &options);
    void toggleMaximized();
    void onDrawerToggleClicked();
    bool handleTitleBarMouse(QEvent *event);
    void fitMaximizedToAvailableArea();

    QStackedWidget *contentStack = nullptr;
    QWidget *mainContent = nullptr;
    QPoint dragOffset;
    int drawerWidth = 260;
    QPushButton *drawerToggle = nullptr;
    FrameResizer *m_resizer = nullptr;
    bool m_dragPending = false;
    bool m_dragByHand = false;
};

} // namespace ToolkitUI
