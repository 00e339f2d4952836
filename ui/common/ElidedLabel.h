#pragma once

#include <QLabel>

// A one-line label that keeps its whole text (text() returns it) but paints only what fits, with
// "…" at the end, and asks its layout for no width: a long text never widens what holds it.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    // What is painted at the label's present width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
