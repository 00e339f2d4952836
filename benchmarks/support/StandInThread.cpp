#include "benchmarks/support/StandInThread.h"

#include "tools/standin/StandInServer.h"

StandInThread::StandInThread()
    : m_server(new StandIn::StandInServer)
{
    m_server->moveToThread(&m_thread);
    // The server is deleted on its own thread when that thread's loop ends.
    QObject::connect(&m_thread, &QThread::finished, m_server, &QObject::deleteLater);
    m_thread.start();
}

StandInThread::~StandInThread()
{
    m_thread.quit();
    m_thread.wait();
}

QString StandInThread::listen()
{
    QString baseUrl;
    run([&](StandIn::StandInServer &server) { baseUrl = server.listen() ? server.baseUrl() : QString(); });
    return baseUrl;
}

void StandInThread::run(const std::function<void(StandIn::StandInServer &)> &work)
{
    // A blocking queued call returns only after work has run, so work may refer to the caller's
    // locals; calling it from the server's own thread would deadlock.
    QMetaObject::invokeMethod(
        m_server, [this, &work] { work(*m_server); }, Qt::BlockingQueuedConnection);
}
