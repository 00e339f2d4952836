#pragma once

#include "framework/ErrorReport.h"
#include "framework/IService.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <typeinfo>

class QThread;

namespace Framework {

// The process's service registry and shut-down coordinator. It owns the registered services
// (created without a Qt parent) from registration to shutdown().
class AppContext : public QObject
{
    Q_OBJECT
public:
    explicit AppContext(QObject *parent = nullptr);
    ~AppContext() override;

    static QByteArray typeKey(const std::type_info &type);

    // Creates the one instance of T as new T(deps..., nullptr). Throws std::logic_error on a
    // duplicate, cyclic or missing registration; the registry then stays as it was.
    template<typename T, typename... Deps> T *registerService()
    {
        const QByteArray key = typeKey(typeid(T));
        if (m_byName.contains(key))
            throw std::logic_error(std::string("重复注册服务: ") + key.toStdString());
        m_underConstruction.insert(key);
        try {
            // A braced list resolves left to right, so the first missing dependency is the one named.
            std::tuple<Deps *...> deps{resolve<Deps>()...};
            m_underConstruction.remove(key);
            std::unique_ptr<T> instance =
                std::apply([](auto... d) { return std::make_unique<T>(d..., nullptr); }, deps);
            registerInstance(instance.get(), key);
            return instance.release();
        } catch (...) {
            m_underConstruction.remove(key);
            throw;
        }
    }

    template<typename D> D *resolve()
    {
        const QByteArray key = typeKey(typeid(D));
        bool inConstruction = false;
        QObject *found = lookup(key.constData(), &inConstruction);
        if (inConstruction)
            throw std::logic_error(std::string("循环依赖: ") + key.toStdString());
        if (!found)
            throw std::logic_error(std::string("缺失依赖: ") + key.toStdString() + " (请先注册)");
        return qobject_cast<D *>(found);
    }

    template<typename T> QPointer<T> get() const
    {
        return QPointer<T>(qobject_cast<T *>(m_byName.value(typeKey(typeid(T)))));
    }

    QObject *lookup(const char *key, bool *inConstruction = nullptr) const;
    void registerInstance(QObject *service, const QByteArray &key);

    void initializeAll();
    void shutdown();
    void adoptThread(QThread *thread);

    QString &contextText() { return m_contextText; }
    bool isShutDown() const { return m_shutDown; }
    QList<QThread *> adoptedThreads() const { return m_threads; }
    QSet<QByteArray> underConstruction() const { return m_underConstruction; }

signals:
    void shuttingDown();
    void errorReported(const Framework::ErrorReport &report);

private:
    QList<QObject *> m_services;
    QHash<QByteArray, QObject *> m_byName;
    QList<QThread *> m_threads;
    QString m_contextText;
    QSet<QByteArray> m_underConstruction;
    bool m_shutDown = false;
};

} // namespace Framework
