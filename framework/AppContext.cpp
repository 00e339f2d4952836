/*
 * Keeps the registered services by type key and in registration order, initializes them in that
 * order, and on shutdown tears them down in stages: lifecycle shutdown in reverse order,
 * disconnection, stopping adopted threads, then deletion.
 */
#include "framework/AppContext.h"

#include "framework/ThreadStopper.h"

#include <QThread>

#include <cstring>

namespace Framework {

AppContext::AppContext(QObject *parent)
    : QObject(parent)
{}

AppContext::~AppContext()
{
    shutdown();
}

QByteArray AppContext::typeKey(const std::type_info &type)
{
    const char *name = type.name();
    return QByteArray(name, static_cast<qsizetype>(std::strlen(name)));
}

QObject *AppContext::lookup(const char *key, bool *inConstruction) const
{
    const QByteArray k(key);
    // A type still resolving its dependencies is reported only to callers that pass the flag,
    // which resolve() turns into a cycle error.
    if (inConstruction && m_underConstruction.contains(k)) {
        *inConstruction = true;
        return nullptr;
    }
    return m_byName.value(k, nullptr);
}

void AppContext::registerInstance(QObject *service, const QByteArray &key)
{
    m_byName.insert(key, service);
    m_services.append(service);
}

void AppContext::initializeAll()
{
    for (QObject *service : std::as_const(m_services)) {
        if (auto *lifeCycle = dynamic_cast<IService *>(service))
            lifeCycle->initialize();
    }
}

void AppContext::shutdown()
{
    // The destructor calls this too; the flag makes a second call return at once.
    if (m_shutDown)
        return;
    m_shutDown = true;
    emit shuttingDown();

    for (auto it = m_services.crbegin(); it != m_services.crend(); ++it) {
        if (auto *lifeCycle = dynamic_cast<IService *>(*it))
            lifeCycle->shutdown();
    }
    for (QObject *service : std::as_const(m_byName))
        QObject::disconnect(service, nullptr, nullptr, nullptr);

    // A copy is iterated because each thread's finished handler removes it from m_threads.
    const QList<QThread *> threads = m_threads;
    for (QThread *thread : threads)
        stopThread(thread, kThreadStopTimeoutMs);
    m_threads.clear();

    // Registration order: Logger goes first, so no service destructor may log.
    const QList<QObject *> services = m_services;
    // The registry is emptied before any delete, so a destructor looking a service up finds none.
    m_byName.clear();
    m_services.clear();
    for (QObject *service : services)
        delete service;
}

void AppContext::adoptThread(QThread *thread)
{
    if (!thread)
        return;
    m_threads.append(thread);
    connect(thread, &QThread::finished, this, [this, thread] { m_threads.removeAll(thread); });
}

} // namespace Framework
