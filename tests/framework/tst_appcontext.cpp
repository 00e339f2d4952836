/*
 * Exercises Framework::AppContext, a registry that builds services from types listed as
 * dependencies, each keyed by typeKey of its type. Registration passes already-registered
 * instances to the constructor and rejects duplicates, missing and circular dependencies with a
 * logic_error. A failed construction registers nothing. Shutdown runs once: it emits shuttingDown,
 * stops IService members in reverse order, deletes every service in registration order and stops
 * adopted threads. The local services record life-cycle steps in g_events, which init() clears
 * before each test.
 */
#include "framework/AppContext.h"
#include "tests/support/TestMain.h"

#include <QSignalSpy>
#include <QThread>

#include <chrono>
#include <thread>

namespace {

// Shared record of init, stop and delete steps, compared in order by the shutdown test.
QStringList g_events;

class LogService : public QObject
{
    Q_OBJECT
public:
    explicit LogService(QObject *parent)
        : QObject(parent)
    {}
    ~LogService() override { g_events << QStringLiteral("delete LogService"); }
signals:
    void ping();
};

class SettingsService : public QObject
{
    Q_OBJECT
public:
    explicit SettingsService(QObject *parent)
        : QObject(parent)
    {}
    ~SettingsService() override { g_events << QStringLiteral("delete SettingsService"); }
};

class ClientService
    : public QObject
    , public Framework::IService
{
    Q_OBJECT
public:
    ClientService(LogService *log, SettingsService *settings, QObject *parent)
        : QObject(parent)
        , log(log)
        , settings(settings)
    {}
    ~ClientService() override { g_events << QStringLiteral("delete ClientService"); }
    void initialize() override { g_events << QStringLiteral("init ClientService"); }
    void shutdown() override { g_events << QStringLiteral("stop ClientService"); }

    LogService *log;
    SettingsService *settings;
};

class StoreService
    : public QObject
    , public Framework::IService
{
    Q_OBJECT
public:
    StoreService(LogService *log, QObject *parent)
        : QObject(parent)
        , log(log)
    {}
    ~StoreService() override { g_events << QStringLiteral("delete StoreService"); }
    void initialize() override { g_events << QStringLiteral("init StoreService"); }
    void shutdown() override { g_events << QStringLiteral("stop StoreService"); }
    LogService *log;
};

// Lists its own type as a dependency, which registration must report as circular.
class SelfDependent : public QObject
{
    Q_OBJECT
public:
    SelfDependent(SelfDependent *, QObject *parent)
        : QObject(parent)
    {}
};

// Throws from its constructor after its dependency was resolved, so the registry must undo a
// half-done registration.
class ThrowingService : public QObject
{
    Q_OBJECT
public:
    explicit ThrowingService(LogService *, QObject *parent)
        : QObject(parent)
    {
        throw std::runtime_error("boom");
    }
};

// Ignores quit(): only a terminate stops it.
class StubbornThread : public QThread
{
protected:
    // Termination is enabled and no event loop runs, so quit() has no effect and only terminate()
    // ends the thread.
    void run() override
    {
        setTerminationEnabled(true);
        for (;;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
};

// Returns the what() text of a std::logic_error thrown by f, or an empty string if nothing is
// thrown. Other exception types pass through to the test.
QString errorText(const std::function<void()> &f)
{
    try {
        f();
    } catch (const std::logic_error &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

} // namespace

class TestAppContext : public QObject
{
    Q_OBJECT
private slots:
    void init() { g_events.clear(); }

    void registersWithDependenciesInOrder()
    {
        Framework::AppContext context;
        auto *log = context.registerService<LogService>();
        auto *settings = context.registerService<SettingsService>();
        // Dependencies are passed in the listed order, and the new service gets no parent.
        auto *client = context.registerService<ClientService, LogService, SettingsService>();
        QCOMPARE(client->log, log);
        QCOMPARE(client->settings, settings);
        QVERIFY(!client->parent());
        QCOMPARE(context.get<ClientService>().data(), client);
        QCOMPARE(context.lookup(Framework::AppContext::typeKey(typeid(LogService)).constData()), log);
        QVERIFY(!context.get<StoreService>());
    }

    void registrationErrors()
    {
        Framework::AppContext context;
        auto *log = context.registerService<LogService>();
        const QByteArray logKey = Framework::AppContext::typeKey(typeid(LogService));
        const QByteArray settingsKey = Framework::AppContext::typeKey(typeid(SettingsService));
        const QByteArray selfKey = Framework::AppContext::typeKey(typeid(SelfDependent));

        // The message ends with the duplicate's key, and the instance registered first stays in
        // place.
        QCOMPARE(errorText([&] { context.registerService<LogService>(); }),
                 QStringLiteral("重复注册服务: ") + QString::fromUtf8(logKey));
        QCOMPARE(context.get<LogService>().data(), log);

        // LogService exists, so SettingsService is the missing key named.
        QCOMPARE(errorText([&] { context.registerService<ClientService, LogService, SettingsService>(); }),
                 QStringLiteral("缺失依赖: ") + QString::fromUtf8(settingsKey) + QStringLiteral(" (请先注册)"));
        QVERIFY(context.underConstruction().isEmpty());
        QVERIFY(!context.get<ClientService>());

        // Two missing dependencies: the first one listed is named.
        Framework::AppContext empty;
        QCOMPARE(errorText([&] { empty.registerService<ClientService, LogService, SettingsService>(); }),
                 QStringLiteral("缺失依赖: ") + QString::fromUtf8(logKey) + QStringLiteral(" (请先注册)"));
        QVERIFY(empty.underConstruction().isEmpty());

        // A type depending on itself is reported as circular, and nothing is left under
        // construction.
        QCOMPARE(errorText([&] { context.registerService<SelfDependent, SelfDependent>(); }),
                 QStringLiteral("循环依赖: ") + QString::fromUtf8(selfKey));
        QVERIFY(context.underConstruction().isEmpty());
        QVERIFY(!context.get<SelfDependent>());
    }

    void failingConstructorRegistersNothing()
    {
        Framework::AppContext context;
        context.registerService<LogService>();
        // The constructor's own exception passes out of registerService unchanged.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, (context.registerService<ThrowingService, LogService>()));
        QVERIFY(context.underConstruction().isEmpty());
        QVERIFY(!context.get<ThrowingService>());
    }

    void shutdownStopsInReverseAndDeletesInRegistrationOrder()
    {
        auto *context = new Framework::AppContext;
        auto *log = context->registerService<LogService>();
        auto *settings = context->registerService<SettingsService>();
        context->registerService<ClientService, LogService, SettingsService>();
        context->registerService<StoreService, LogService>();
        context->initializeAll();
        QCOMPARE(g_events, (QStringList{QStringLiteral("init ClientService"), QStringLiteral("init StoreService")}));
        g_events.clear();

        int pings = 0;
        QObject receiver;
        connect(log, &LogService::ping, &receiver, [&] { ++pings; });
        QSignalSpy shuttingDown(context, &Framework::AppContext::shuttingDown);
        connect(context, &Framework::AppContext::shuttingDown, &receiver, [&] {
            emit log->ping(); // still connected while shutting down starts
        });
        // Disconnected before deletion, although it has no life-cycle interface.
        bool settingsDestroyedSeen = false;
        connect(settings, &QObject::destroyed, &receiver, [&] { settingsDestroyedSeen = true; });

        // The second call must do nothing: one shuttingDown signal, one ping and no repeated
        // steps.
        context->shutdown();
        context->shutdown();
        QCOMPARE(shuttingDown.count(), 1);
        QCOMPARE(pings, 1);
        // The destroyed signal was disconnected before settings was deleted.
        QVERIFY(!settingsDestroyedSeen);
        // Stops run in reverse registration order and only for IService members. Every service is
        // deleted in registration order.
        QCOMPARE(g_events,
                 (QStringList{QStringLiteral("stop StoreService"), QStringLiteral("stop ClientService"),
                              QStringLiteral("delete LogService"), QStringLiteral("delete SettingsService"),
                              QStringLiteral("delete ClientService"), QStringLiteral("delete StoreService")}));
        QVERIFY(!context->lookup(Framework::AppContext::typeKey(typeid(LogService)).constData()));

        delete context; // its destructor's shutdown does nothing now
        QCOMPARE(shuttingDown.count(), 1);
    }

    void adoptedThreadsAreStopped()
    {
        Framework::AppContext context;
        QThread polite;
        polite.start();
        StubbornThread stubborn;
        stubborn.start();
        // A null thread is not adopted, so only two threads are listed.
        context.adoptThread(nullptr);
        context.adoptThread(&polite);
        context.adoptThread(&stubborn);
        QCOMPARE(context.adoptedThreads().size(), 2);

        context.shutdown();
        QVERIFY(polite.isFinished());
        QVERIFY(stubborn.isFinished()); // terminated, then waited for
        QVERIFY(context.adoptedThreads().isEmpty());
    }

    void finishedThreadLeavesTheList()
    {
        Framework::AppContext context;
        QThread thread;
        thread.start();
        context.adoptThread(&thread);
        // Adopting the same thread twice must still leave the list empty once it has finished.
        context.adoptThread(&thread);
        QSignalSpy finished(&thread, &QThread::finished);
        thread.quit();
        QVERIFY(thread.wait(3000));
        // Lets the context handle the finished thread before the list is checked.
        QCoreApplication::processEvents();
        QVERIFY(context.adoptedThreads().isEmpty());
    }

    void contextTextIsKept()
    {
        Framework::AppContext context;
        // contextText() returns a writable reference. Shutdown leaves its text unchanged.
        context.contextText() = QStringLiteral("页面=登录");
        context.shutdown();
        QCOMPARE(context.contextText(), QStringLiteral("页面=登录"));
    }
};

QM_TEST_GUILESS_MAIN(TestAppContext)
#include "tst_appcontext.moc"
