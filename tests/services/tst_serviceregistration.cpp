/*
 * Exercises Framework::AppContext in two ways: registering the services in start-up order, and
 * recovering from a settings file that cannot be loaded. In the second case, registering
 * AppSettings throws ConfigError, ConfigRecovery::setAside deals with the file, and the
 * registration is tried again. Start-up then continues with ApiClient. Both tests end with
 * shutdown().
 */
#include "framework/logging/Logger.h"
#include "framework/AppContext.h"
#include "framework/ConfigError.h"
#include "services/ApiClient.h"
#include "services/AppSettings.h"
#include "services/ConfigRecovery.h"
#include "services/Crypto.h"
#include "tests/support/TestMain.h"

#include <QFile>

// The services as start-up registers them, including the way back from a broken "config.json".
class TestServiceRegistration : public QObject
{
    Q_OBJECT

private slots:
    void registersInStartUpOrder()
    {
        Framework::AppContext context;
        QVERIFY(context.registerService<Logger>());
        AppSettings *settings = context.registerService<AppSettings>();
        QVERIFY(settings);
        QVERIFY(context.registerService<Crypto>());
        // ApiClient is registered with Logger and AppSettings as further template arguments, so
        // both are registered before it.
        ApiClient *client = context.registerService<ApiClient, Logger, AppSettings>();
        QVERIFY(client);
        // The returned client has no QObject parent, and get<ApiClient>() hands out that same
        // instance.
        QVERIFY(!client->parent());
        QCOMPARE(context.get<ApiClient>().data(), client);
        context.initializeAll();
        context.shutdown();
    }

    void brokenSettingsFileRecovers()
    {
        // Writes to the real settings path, giving defaultThink as a JSON string, so that
        // registering AppSettings throws ConfigError. The check on shown later proves the catch
        // branch ran.
        const QString path = AppSettings::configPath();
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{\"defaultThink\": \"80\"}");
        file.close();

        Framework::AppContext context;
        context.registerService<Logger>();
        AppSettings *settings = nullptr;
        QString shown;
        try {
            settings = context.registerService<AppSettings>();
        } catch (const Framework::ConfigError &e) {
            // setAside is given the path and the caught error; its ok must hold before
            // registration is tried a second time.
            const ConfigRecovery recovery = ConfigRecovery::setAside(AppSettings::configPath(), e);
            QVERIFY(recovery.ok);
            settings = context.registerService<AppSettings>(); // the failed attempt left no trace
            shown = recovery.message();
        }
        QVERIFY(settings);
        QCOMPARE(settings->defaultThink(), 80);
        // The message meant for the user must carry the localised wording.
        QVERIFY(shown.contains(QStringLiteral("类型不正确")));
        QVERIFY(!shown.contains(QStringLiteral("type must be"))); // the library's text is for the log
        // Start-up goes on with ApiClient once AppSettings exists. The extra parentheses keep the
        // template's comma from splitting the macro arguments.
        QVERIFY((context.registerService<ApiClient, Logger, AppSettings>()));
        context.shutdown();
    }
};

QM_TEST_GUILESS_MAIN(TestServiceRegistration)
#include "tst_serviceregistration.moc"
