#pragma once

#include <QApplication>

// The program's application object: an exception that escapes the delivery of an event is
// recorded in the crash log and the event loop goes on.
class SafeApplication : public QApplication
{
    Q_OBJECT
public:
    SafeApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};
