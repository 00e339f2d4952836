#pragma once

#include <QString>
#include <QWidget>

class QAbstractButton;
class QBoxLayout;
class QLabel;

// A check box with its caption as one clickable tile: caption beside the box, or under it when
// compact. A click anywhere on the tile toggles the box.
class CheckTile : public QWidget
{
    Q_OBJECT
public:
    CheckTile(QAbstractButton *check, const QString &caption, QWidget *parent = nullptr);

    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }
    QAbstractButton *checkButton() const { return m_check; }
    QLabel *captionLabel() const { return m_caption; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QAbstractButton *m_check;
    QLabel *m_caption;
    QBoxLayout *m_layout = nullptr;
    bool m_compact = false;
};
