#pragma once

#include <QStyle>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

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

signals:
    void minimizeClicked();
    void maximizeClicked();
    void closeClicked();

private:
    QPushButton *makeWindowButton(const QString &objectName, int width, QStyle::StandardPixmap standardIcon,
                                  const QString &toolTip);

    QLabel *m_titleLabel = nullptr;
    QPushButton *m_minimizeButton = nullptr;
    QPushButton *m_maximizeButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QHBoxLayout *m_layout = nullptr;
};

} // namespace ToolkitUI
