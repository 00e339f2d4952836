#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Runs a piece of work in the turn after a widget was first painted, so that what the widget shows
// is on screen before the work holds the GUI thread.
class AfterFirstPaint : public QObject
{
    Q_OBJECT
public:
    // The work is dropped when watched goes first.
    static void call(QWidget *watched, std::function<void()> work);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AfterFirstPaint(QWidget *watched, std::function<void()> work);

    std::function<void()> m_work;
};
