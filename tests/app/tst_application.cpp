#include "app/Application.h"
#include "app/logging/Logger.h"
#include "framework/LoggerAdapter.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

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

    void serviceLookUpNeverThrows()
    {
        QVERIFY(!Application::service<Logger>()); // no Application
        {
            Application application;
            QVERIFY(!Application::service<Logger>()); // not registered yet
            application.initServices();
            QVERIFY(Application::service<Logger>());
            QVERIFY(!Application::service<QTimer>()); // never registered
            Application::contextText() = QStringLiteral("页面=登录");
            QCOMPARE(application.context()->contextText(), QStringLiteral("页面=登录"));
            application.shutdown();
            QVERIFY(!Application::service<Logger>()); // already destroyed
        }
        QVERIFY(!Application::s_instance);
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
