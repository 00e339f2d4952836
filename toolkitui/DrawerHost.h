#pragma once

#include <QFrame>
#include <QPointer>

namespace ToolkitUI {

// A panel over the left edge of its parent, above a dimming overlay that covers the whole parent;
// a press on the overlay closes it. The drawer and the overlay are placed by hand, not by a layout.
class DrawerHost : public QFrame
{
    Q_OBJECT
public:
    explicit DrawerHost(QWidget *parent);

    void setContent(QWidget *widget);
    QWidget *content() const { return m_content; }
    void setDrawerWidth(int width);
    int drawerWidth() const { return m_width; }

    void open();
    void close();
    void toggle();
    bool isOpen() const { return m_isOpen; }

    QFrame *overlay() const { return m_overlay; }

signals:
    void opened();
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();

    QWidget *m_content = nullptr;
    QPointer<QFrame> m_overlay;
    // Compared in the event filter without a cast, which stays valid while the overlay is destroyed.
    const QObject *m_overlayObject = nullptr;
    int m_width = 260;
    bool m_isOpen = false;
};

} // namespace ToolkitUI
