#pragma once

#include "toolkitui/WindowButton.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace ToolkitUI {

// The frameless shell's own title bar: a title text and minimise, maximise and close buttons.
class TitleBar : public QWidget
{
    Q_OBJECT
public:
    explicit TitleBar(QWidget *parent);
    ~TitleBar() override;

    void setTitle(const QString &text);
    void insertLeadingWidget(QWidget *widget);
    void insertTrailingWidget(QWidget *widget);
    void setButtonsVisible(bool minimize, bool maximize, bool close);
    // The maximise button shows the restore glyph while the window is maximised.
    void setMaximized(bool maximized);

signals:
    void minimizeClicked();
    void maximizeClicked();
    void closeClicked();

private:
    WindowButton *makeWindowButton(const QString &objectName, int width, WindowButton::Glyph glyph,
                                   const QString &toolTip);
    void applyMode(bool dark);

    QLabel *m_titleLabel = nullptr;
    WindowButton *m_minimizeButton = nullptr;
    WindowButton *m_maximizeButton = nullptr;
    WindowButton *m_closeButton = nullptr;
    QHBoxLayout *m_layout = nullptr;
};

} // namespace ToolkitUI
