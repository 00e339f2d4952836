#pragma once

#include <QString>
#include <QThread>

#include <functional>

namespace StandIn {
class StandInServer;
}

// The stand-in service on a thread of its own, so its writes never count as blocks of the GUI thread.
class StandInThread
{
public:
    StandInThread();
    ~StandInThread();
    StandInThread(const StandInThread &) = delete;
    StandInThread &operator=(const StandInThread &) = delete;

    // Starts listening on 127.0.0.1; the base address, empty when it cannot.
    QString listen();
    // Runs work on the stand-in's thread and waits for it.
    void run(const std::function<void(StandIn::StandInServer &)> &work);

private:
    QThread m_thread;
    StandIn::StandInServer *m_server;
};
