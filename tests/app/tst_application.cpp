#include "app/Application.h"
#include "app/logging/Logger.h"
#include "chat/ChatManager.h"
#include "framework/LoggerAdapter.h"
#include "services/ApiClient.h"
#include "services/AppSettings.h"
#include "services/Crypto.h"
#include "tests/support/FileMode.h"
#include "tests/support/MessageBoxDriver.h"
#include "tests/support/TestMain.h"
#include "toolkitui/ThemeManager.h"
#include "ui/MainWindow.h"

#include <QDir>

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace {
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestApplication : public QObject
{
    Q_OBJECT
private slots:
    void startUpLogsItsLinesInOrder()
    {
        {
            Application application;
            QCOMPARE(Application::s_instance, &application);
            application.initialize();
            application.show();
            QVERIFY(application.mainWindow()->isVisible());
            application.shutdown();
        }
        QFile file(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                   QStringLiteral("/Quillmarsh.log"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(file.readAll());
        const QStringList expected{
            QStringLiteral("日志系统初始化: "),
            QStringLiteral("岚舟 AI 对话客户端启动..."),
            QStringLiteral("Qt 版本: ") + QString::fromLatin1(qVersion()),
            QStringLiteral("服务层初始化完成"),
            QStringLiteral("initUi: 开始创建 MainWindow"),
            QStringLiteral("initUi: MainWindow 创建完成"),
            QStringLiteral("UI 初始化完成"),
            QStringLiteral("show: 开始显示窗口"),
            QStringLiteral("show: show() 返回"),
            QStringLiteral("主窗口已显示"),
            QStringLiteral("启动屏交接完成"),
        };
        qsizetype at = 0;
        for (const QString &line : expected) {
            const qsizetype found = log.indexOf(QStringLiteral("[info] ") + line, at);
            QVERIFY2(found >= 0, qPrintable(QStringLiteral("missing or out of order: ") + line));
            at = found;
        }
    }

    void withoutSplashNoHandOverLine()
    {
        Application::setSplashEnabled(false);
        {
            Application application;
            application.initialize();
            application.show();
            auto *logger = Application::service<Logger>();
            QVERIFY(logger->adapter()->recentLines().contains(QStringLiteral("主窗口已显示")));
            QVERIFY(!logger->adapter()->recentLines().contains(QStringLiteral("启动屏交接完成")));
            application.shutdown();
        }
        Application::setSplashEnabled(true);
    }

    void storedDarkThemeIsAppliedWithoutWritingBack()
    {
        const QString path = AppSettings::configPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, "{\"isDarkTheme\": true}");
        {
            Application application;
            application.initServices();
            QCOMPARE(ToolkitUI::ThemeManager::instance()->themeMode(), ToolkitUI::ThemeManager::Dark);
            QCOMPARE(readFile(path), QByteArray("{\"isDarkTheme\": true}")); // start-up wrote nothing
            ToolkitUI::ThemeManager::instance()->setThemeMode(ToolkitUI::ThemeManager::Light);
            QVERIFY(!Application::service<AppSettings>()->isDarkTheme());
            QVERIFY(readFile(path).contains("\"isDarkTheme\": false"));
            application.shutdown();
        }
        QFile::remove(path);
    }

    void brokenSettingsAreKeptAsideAndReported()
    {
        const QString path = AppSettings::configPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QByteArray broken = "{\"userName\": \"李雷\", \"defaultThink\": ";
        writeFile(path, broken);
        TestSupport::MessageBoxDriver boxes;
        {
            Application application;
            application.initialize();
            application.show();
            QVERIFY(boxes.waitForCount(1));
            QCOMPARE(boxes.seen().first().title, QStringLiteral("提示"));
            QVERIFY(Application::service<AppSettings>());
            QCOMPARE(Application::service<AppSettings>()->userName(), QString());
            application.shutdown();
        }
        const QStringList copies =
            QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("config.broken-*")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QVERIFY(boxes.seen().first().text.contains(copies.first()));
        QCOMPARE(readFile(QFileInfo(path).absolutePath() + QLatin1Char('/') + copies.first()), broken);
        QFile::remove(path);
    }

    void serviceLookUpNeverThrows()
    {
        QVERIFY(!Application::service<Logger>()); // no Application
        {
            Application application;
            QVERIFY(!Application::service<Logger>()); // not registered yet
            application.initServices();
            QVERIFY(Application::service<Logger>());
            QVERIFY(Application::service<AppSettings>());
            QVERIFY(Application::service<Crypto>());
            QVERIFY(Application::service<ApiClient>());
            QVERIFY(Application::service<ChatManager>());
            QVERIFY(!Application::service<QTimer>()); // never registered
            Application::contextText() = QStringLiteral("页面=登录");
            QCOMPARE(application.context()->contextText(), QStringLiteral("页面=登录"));
            application.shutdown();
            QVERIFY(!Application::service<Logger>()); // already destroyed
        }
        QVERIFY(!Application::s_instance);
    }

    // Settings with the password, conversations and logs: the folder and every file in it are the
    // owner's only after a start, also those an earlier version left readable by all.
    void startUpKeepsTheDataFolderPrivate()
    {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(QDir().mkpath(folder));
        const QStringList leftOpen{QStringLiteral("config.json"), QStringLiteral("Quillmarsh.1.log"),
                                   QStringLiteral("config.broken-20250101-000000.json"),
                                   QStringLiteral("mChatData.json.damaged-20250101_000000_000")};
        for (const QString &name : leftOpen) {
            writeFile(folder + QLatin1Char('/') + name, "{}");
            QVERIFY(TestSupport::setFileMode(folder + QLatin1Char('/') + name, 0644));
        }
        QVERIFY(TestSupport::setFileMode(folder, 0755));
        {
            Application application;
            application.initialize();
            QVERIFY(Application::service<ChatManager>()->saveData());
            application.shutdown();
        }
        QCOMPARE(TestSupport::fileMode(folder), 0700);
        const QStringList files = QDir(folder).entryList(QDir::Files);
        for (const QString &name :
             leftOpen + QStringList{QStringLiteral("Quillmarsh.log"), QStringLiteral("mChatData.json")})
            QVERIFY2(files.contains(name), qPrintable(name));
        for (const QString &name : files)
            QVERIFY2(TestSupport::fileMode(folder + QLatin1Char('/') + name) == 0600, qPrintable(name));
    }

    // The window and its pages hold pointers to the services: it is closed (its final saves) and
    // destroyed while they all still live.
    void shutDownDestroysTheWindowBeforeTheServices()
    {
        Application::setSplashEnabled(false);
        Application application;
        application.initialize();
        application.show();
        QStringList missingAtDestruction;
        QObject::connect(application.mainWindow(), &QObject::destroyed, [&missingAtDestruction] {
            if (!Application::service<Logger>())
                missingAtDestruction << QStringLiteral("Logger");
            if (!Application::service<AppSettings>())
                missingAtDestruction << QStringLiteral("AppSettings");
            if (!Application::service<ApiClient>())
                missingAtDestruction << QStringLiteral("ApiClient");
            if (!Application::service<ChatManager>())
                missingAtDestruction << QStringLiteral("ChatManager");
        });
        QSignalSpy destroyed(application.mainWindow(), &QObject::destroyed);
        Logger *logger = Application::service<Logger>();
        QSignalSpy logged(logger, &Logger::logMessage);

        application.shutdown();
        QCOMPARE(destroyed.count(), 1);
        QCOMPARE(missingAtDestruction, QStringList());
        QVERIFY(!application.mainWindow());
        QVERIFY(!Application::service<Logger>());
        bool saved = false;
        for (const QList<QVariant> &line : std::as_const(logged))
            saved = saved || line.at(1).toString() == QStringLiteral("应用关闭，已保存所有数据");
        QVERIFY(saved);
        Application::setSplashEnabled(true);
    }

    void exitCodeIsTheEventLoops()
    {
        Application application;
        application.initialize();
        QTimer::singleShot(0, [] { QCoreApplication::exit(7); });
        QCOMPARE(QCoreApplication::exec(), 7);
        application.shutdown();
    }
};

QM_TEST_MAIN(TestApplication)
#include "tst_application.moc"
