/*
 * Drives the real Application through start-up, shut-down and service look-up, with settings, chat
 * data and log files placed in the application data folder beforehand. Each test begins with init
 * clearing the settings and chat files, then builds an Application, calls initialize or
 * initServices, and often show. It then checks the log, the message boxes recorded by
 * MessageBoxDriver and the bytes and modes of the files left on disk, and ends with shutdown. The
 * helpers find the data folder, list its files, run queued events once, wait for the background
 * load of chat data and build deeply nested payloads.
 */
#include "app/Application.h"
#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "framework/LoggerAdapter.h"
#include "services/ApiClient.h"
#include "services/AppSettings.h"
#include "services/Crypto.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FileMode.h"
#include "tests/support/MessageBoxDriver.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/TestMain.h"
#include "toolkitui/ThemeManager.h"
#include "ui/window/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace {
// The tests treat this folder as the one holding the settings, the chat store, their kept-aside
// copies and the log.
QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// Returns bare file names, not paths, so callers prepend dataFolder(); a missing folder yields an
// empty list.
QStringList filesIn(const QString &pattern)
{
    return QDir(dataFolder()).entryList({pattern}, QDir::Files);
}

// Lets every event already queued run, such as a notice waiting for the window to be shown.
void roundTrip()
{
    // The zero-delay timer is queued behind every event already posted, so the loop handles those
    // and then quits on the timer.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}

// Start-up reads the chat data in the background, while the login page shows.
bool chatDataLoaded()
{
    // The spy is attached before isLoading() is read, so a dataLoaded emitted during the wait is
    // counted; when nothing is loading the result is true at once, otherwise false after 30000 ms
    // without the signal.
    ChatManager *store = Application::service<ChatManager>();
    QSignalSpy loaded(store, &ChatManager::dataLoaded);
    return !store->isLoading() || loaded.wait(30000);
}

bool messageBoxShown()
{
    // Only a visible box counts, so one already answered and hidden does not.
    for (const QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<const QMessageBox *>(window) && window->isVisible())
            return true;
    }
    return false;
}

QByteArray nested(const QByteArray &open, const QByteArray &inside, const QByteArray &close, int depth)
{
    // Example: nested("[", "", "]", 3) gives "[[[]]]"; at depth 40000, "<div>" alone adds 200000
    // bytes before the text.
    return open.repeated(depth) + inside + close.repeated(depth);
}

// A record of the older layout whose question holds deeply nested HTML.
QByteArray olderLayoutWithDeepAsk()
{
    // The tags contain no quote or backslash, so they sit unescaped inside the JSON string and the
    // document stays valid.
    const QByteArray ask = nested("<div>", "深处的问题", "</div>", 40000);
    return "{\"CurrentChatUnitGUID\": \"t1\", \"MChatUnits\": [{\"ChatGuid\": \"t1\", \"ChatTitle\": \"旧话题\", "
           "\"RecordSelections\": [{\"GUID\": \"r1\", \"Answer\": \"a\", \"Ask\": \"" +
           ask + "\"}]}]}";
}
} // namespace

// Each slot builds its own Application on the stack, so services and the static instance pointer
// are created and torn down per test.
class TestApplication : public QObject
{
    Q_OBJECT
private slots:
    // Removing every config* and mChatData* file also removes kept-aside copies from earlier
    // tests, so counts of copies start at zero; the log file is left in place.
    void init()
    {
        QDir folder(dataFolder());
        for (const QString &name :
             folder.entryList({QStringLiteral("config*"), QStringLiteral("mChatData*")}, QDir::Files))
            QVERIFY(folder.remove(name));
    }

    void startUpLogsItsLinesInOrder()
    {
        {
            Application application;
            // Construction alone registers the object as the static instance, before initialize
            // runs.
            QCOMPARE(Application::s_instance, &application);
            application.initialize();
            application.show();
            QVERIFY(application.mainWindow()->isVisible());
            application.shutdown();
        }
        // The log is read after the scope has ended, so everything written up to and after
        // shutdown is in the file.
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
        // Each line is searched from where the previous one was found, so a line logged earlier
        // than the one before it in the list fails the test.
        qsizetype at = 0;
        for (const QString &line : expected) {
            // The file lines carry an "[info] " level prefix, and matching is by substring, so
            // text after the listed part of a line still matches.
            const qsizetype found = log.indexOf(QStringLiteral("[info] ") + line, at);
            QVERIFY2(found >= 0, qPrintable(QStringLiteral("missing or out of order: ") + line));
            at = found;
        }
    }

    // The splash flag is static and outlives the Application, so it is switched back on at the end
    // for the tests that follow.
    void withoutSplashNoHandOverLine()
    {
        Application::setSplashEnabled(false);
        {
            Application application;
            application.initialize();
            application.show();
            auto *logger = Application::service<Logger>();
            // QStringList::contains compares whole elements, so the buffered lines hold only the
            // message text, without the level prefix seen in the file.
            QVERIFY(logger->adapter()->recentLines().contains(QStringLiteral("主窗口已显示")));
            QVERIFY(!logger->adapter()->recentLines().contains(QStringLiteral("启动屏交接完成")));
            application.shutdown();
        }
        Application::setSplashEnabled(true);
    }

    // The settings file is written with exact bytes, so any rewrite at start-up, even a
    // reformatting, fails the byte comparison.
    void storedDarkThemeIsAppliedWithoutWritingBack()
    {
        const QString path = AppSettings::configPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QVERIFY(TestSupport::writeFile(path, "{\"isDarkTheme\": true}"));
        {
            Application application;
            application.initServices();
            QCOMPARE(ToolkitUI::ThemeManager::instance()->themeMode(), ToolkitUI::ThemeManager::Dark);
            QCOMPARE(TestSupport::readFile(path), QByteArray("{\"isDarkTheme\": true}")); // start-up wrote nothing
            // A change made through ThemeManager must reach AppSettings and the file, as the next
            // two checks show.
            ToolkitUI::ThemeManager::instance()->setThemeMode(ToolkitUI::ThemeManager::Light);
            QVERIFY(!Application::service<AppSettings>()->isDarkTheme());
            // The check relies on the writer putting one space after the colon.
            QVERIFY(TestSupport::readFile(path).contains("\"isDarkTheme\": false"));
            application.shutdown();
        }
        QFile::remove(path);
    }

    // The stored text size is applied at start without a write; a change made later is stored.
    void storedFontSizeIsAppliedWithoutWritingBack()
    {
        const QString path = AppSettings::configPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QVERIFY(TestSupport::writeFile(path, "{\"fontSizeLevel\": 3}"));
        {
            Application application;
            application.initServices();
            // The stored level 3 is expected to come out as Largest, and Small below is expected
            // to be stored as 0.
            QCOMPARE(ToolkitUI::ThemeManager::instance()->fontSizeLevel(), ToolkitUI::FontSize::Largest);
            QCOMPARE(TestSupport::readFile(path), QByteArray("{\"fontSizeLevel\": 3}"));
            ToolkitUI::ThemeManager::instance()->setFontSizeLevel(ToolkitUI::FontSize::Small);
            QCOMPARE(Application::service<AppSettings>()->fontSizeLevel(), 0);
            QVERIFY(TestSupport::readFile(path).contains("\"fontSizeLevel\": 0"));
            application.shutdown();
        }
        // ThemeManager is a singleton that outlives the Application, so the level is put back to
        // Standard for later tests.
        ToolkitUI::ThemeManager::instance()->setFontSizeLevel(ToolkitUI::FontSize::Standard);
        QFile::remove(path);
    }

    // Settings cut off in the middle of a value must not stop start-up: the client runs on empty
    // defaults, keeps one copy of the bytes and shows a single box naming it.
    void brokenSettingsAreKeptAsideAndReported()
    {
        const QString path = AppSettings::configPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QByteArray broken = "{\"userName\": \"李雷\", \"defaultThink\": ";
        QVERIFY(TestSupport::writeFile(path, broken));
        TestSupport::MessageBoxDriver boxes;
        {
            Application application;
            application.initialize();
            application.show();
            // The box is waited for rather than checked at once, since it may be posted to appear
            // after the window is shown.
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
        // The kept copy must hold the broken bytes unchanged, so nothing was repaired or rewritten
        // before copying.
        QCOMPARE(TestSupport::readFile(QFileInfo(path).absolutePath() + QLatin1Char('/') + copies.first()), broken);
        QFile::remove(path);
    }

    // Hostile and broken files through the real start-up: the client starts, keeps the file
    // aside before anything could replace it, and tells the person in a box naming the copy.
    void hostileFilesAtStartUp_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("copyPattern"); // empty: nothing kept aside, no box
        QTest::addColumn<int>("topics");
        QTest::addColumn<QString>("askText"); // in the first record, when not empty

        const QString config = QStringLiteral("config.json");
        const QString chatData = QStringLiteral("mChatData.json");
        const QString configCopy = QStringLiteral("config.broken-*.json");
        const QString chatCopy = QStringLiteral("mChatData.json.damaged-*");
        // Depths this large guard against a parser that recurses without limit; the client must
        // treat them as unreadable rather than fail.
        QTest::addRow("config: 50000 nested objects")
            << config << nested("{\"a\":", "1", "}", 50000) << configCopy << 0 << QString();
        QTest::addRow("config: 100000 nested arrays")
            << config << nested("[", "", "]", 100000) << configCopy << 0 << QString();
        QTest::addRow("config: cut short")
            << config << QByteArray("{\"userName\": \"李雷\", \"pass") << configCopy << 0 << QString();
        // The value has the expected number's text but the wrong JSON type, and the row expects it
        // to be treated as broken.
        QTest::addRow("config: wrong type")
            << config << QByteArray("{\"defaultThink\": \"80\"}") << configCopy << 0 << QString();
        QTest::addRow("chat data: topics not an array")
            << chatData << QByteArray("{\"MChatUnits\": {\"0\": {\"ChatTitle\": \"珍贵的话题\"}}}") << chatCopy << 0
            << QString();
        QTest::addRow("chat data: cut short")
            << chatData << QByteArray("{\"MChatUnits\": [{\"ChatTitle\": \"珍贵的话题\", \"Rec") << chatCopy << 0
            << QString();
        // The only row where nothing is kept aside: the older layout must load as one topic
        // despite the depth of its question.
        QTest::addRow("chat data: older layout, 40000 nested divs in a question")
            << chatData << olderLayoutWithDeepAsk() << QString() << 1 << QStringLiteral("深处的问题");
    }

    void hostileFilesAtStartUp()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, copyPattern);
        QFETCH(int, topics);
        QFETCH(QString, askText);
        // Paths are built with '/', while box texts are compared against QDir::toNativeSeparators
        // of the same path.
        const QString path = dataFolder() + QLatin1Char('/') + file;
        QDir().mkpath(dataFolder());
        QVERIFY(TestSupport::writeFile(path, content));

        // Without the splash the main window shows at once, so the boxes tied to it can appear
        // during the test.
        Application::setSplashEnabled(false);
        TestSupport::MessageBoxDriver boxes;
        Application application;
        QVERIFY(application.initialize());
        application.show();
        QVERIFY(application.mainWindow()->isVisible());
        // The chat file is read in the background, so topic counts are valid only after this
        // returns true.
        QVERIFY(chatDataLoaded());

        if (copyPattern.isEmpty()) {
            // Running the queued events first gives any pending box its chance to appear before
            // both checks say none did.
            roundTrip();
            QVERIFY(!messageBoxShown());
            QVERIFY(boxes.seen().isEmpty());
        } else {
            QVERIFY(boxes.waitForCount(1));
            // Exactly one copy must exist, so a second start-up save did not add another.
            const QStringList copies = filesIn(copyPattern);
            QCOMPARE(copies.size(), 1);
            const QString copy = dataFolder() + QLatin1Char('/') + copies.first();
            QCOMPARE(TestSupport::readFile(copy), content);
            const QString text = boxes.seen().first().text;
            QCOMPARE(boxes.seen().first().title, QStringLiteral("提示"));
            QVERIFY2(text.contains(QDir::toNativeSeparators(copy)), qPrintable(text));
            // Words from the parser's own messages must stay out of the box; the test checks only
            // these two.
            QVERIFY2(!text.contains(QStringLiteral("exception")) && !text.contains(QStringLiteral("error")),
                     qPrintable(text)); // the parser's words go to the log only
            // For a settings file the log must carry a reason line starting with the prefix below;
            // chat rows have no such check.
            if (file == QLatin1String("config.json")) {
                const QStringList lines = Application::service<Logger>()->adapter()->recentLines();
                const auto reason = std::find_if(lines.begin(), lines.end(), [](const QString &line) {
                    return line.startsWith(QStringLiteral("配置文件无法读取: 配置"));
                });
                QVERIFY(reason != lines.end());
            }
        }

        ChatManager *store = Application::service<ChatManager>();
        QCOMPARE(store->chatUnits().size(), topics);
        if (!askText.isEmpty())
            QVERIFY(store->chatUnits().first()->records().first()->Ask.contains(askText));
        // Every row expects 80 here: with a broken settings file or none, the client runs on
        // defaults.
        QCOMPARE(Application::service<AppSettings>()->defaultThink(), 80);
        // This save follows start-up; for rows with a copy, it must leave the copy's bytes as they
        // were.
        store->createChatUnit(QStringLiteral("a save after start-up")); // the kept copy stays as it was
        // For rows without a copy the pattern "-" matches only a file of exactly that name, so the
        // loop checks nothing.
        for (const QString &copy : filesIn(copyPattern.isEmpty() ? QStringLiteral("-") : copyPattern))
            QCOMPARE(TestSupport::readFile(dataFolder() + QLatin1Char('/') + copy), content);
        application.shutdown();
        Application::setSplashEnabled(true);
    }

    // A temporary file named after the store is left in the folder, and start-up must delete it
    // while still loading the real store.
    void saveLeftoversAreRemovedAtStartUp()
    {
        QDir().mkpath(dataFolder());
        QVERIFY(TestSupport::writeFile(dataFolder() + QStringLiteral("/mChatData.json"),
                                       "{\"MChatUnits\": [{\"ChatTitle\": \"话题\"}]}"));
        // QTemporaryFile fills the XXXXXX with random characters, so the name shares the store's
        // prefix but is unique.
        QTemporaryFile leftover(dataFolder() + QStringLiteral("/mChatData.json.XXXXXX"));
        // Without this the QTemporaryFile would delete the file itself, and the check below could
        // not tell whether start-up removed it.
        leftover.setAutoRemove(false);
        QVERIFY(leftover.open());
        leftover.write("{\"MChatUnits\": []}");
        leftover.close();
        QVERIFY(QFile::exists(leftover.fileName()));

        Application application;
        QVERIFY(application.initialize());
        QVERIFY(chatDataLoaded());
        QCOMPARE(Application::service<ChatManager>()->chatUnits().size(), 1);
        QVERIFY(!QFile::exists(leftover.fileName()));
        application.shutdown();
    }

    // When the settings are broken and no copy can be written beside them, start-up gives up:
    // initialize returns false, no window is made and a single critical box names the file.
    void readOnlyFolderWithBrokenSettingsEndsCleanly()
    {
        QDir().mkpath(dataFolder());
        const QString path = AppSettings::configPath();
        const QByteArray broken = "{\"userName\": \"张三\", ";
        QVERIFY(TestSupport::writeFile(path, broken));
        TestSupport::MessageBoxDriver boxes;
        bool started = true;
        {
            // ReadOnlyFolder makes the folder read-only for its scope only; later tests rely on
            // the folder being writable after the block.
            TestSupport::ReadOnlyFolder readOnly(dataFolder());
            if (!readOnly.isReadOnly())
                QSKIP("this system cannot make a folder read-only for the current user");
            Application application;
            started = application.initialize();
            QVERIFY(!application.mainWindow());
            application.shutdown();
        }
        QVERIFY(!started);
        QCOMPARE(boxes.seen().size(), 1);
        const TestSupport::MessageBoxDriver::Seen box = boxes.seen().first();
        QCOMPARE(box.title, QStringLiteral("错误"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QVERIFY2(box.text.contains(QDir::toNativeSeparators(path)), qPrintable(box.text));
        QVERIFY2(box.text.contains(QStringLiteral("程序将退出")), qPrintable(box.text));
        // Giving up must leave the broken file exactly as it was and add no copy next to it.
        QCOMPARE(TestSupport::readFile(path), broken);
        QVERIFY(filesIn(QStringLiteral("config.broken-*")).isEmpty());
    }

    // A damaged store that cannot even be kept aside stays in place, and nothing overwrites it.
    void damagedChatDataInAReadOnlyFolderIsLeftAlone()
    {
        QDir().mkpath(dataFolder());
        const QString path = dataFolder() + QStringLiteral("/mChatData.json");
        const QByteArray damaged = "{\"MChatUnits\": [{\"ChatTitle\": \"珍贵的话题\"";
        QVERIFY(TestSupport::writeFile(path, damaged));
        // The box shows only after show(), so the splash is turned off to let it appear during the
        // test.
        Application::setSplashEnabled(false);
        TestSupport::MessageBoxDriver boxes;
        {
            TestSupport::ReadOnlyFolder readOnly(dataFolder());
            if (!readOnly.isReadOnly())
                QSKIP("this system cannot make a folder read-only for the current user");
            Application application;
            QVERIFY(application.initialize());
            application.show();
            QVERIFY(boxes.waitForCount(1));
            QCOMPARE(boxes.seen().first().title, QStringLiteral("错误"));
            QVERIFY(boxes.seen().first().text.contains(QDir::toNativeSeparators(path)));
            // The box must also say that chat data will not be saved, since the damaged file
            // cannot be replaced.
            QVERIFY(boxes.seen().first().text.contains(QStringLiteral("不会保存聊天数据")));
            application.shutdown();
        }
        Application::setSplashEnabled(true);
        // Neither the damaged file nor its bytes change while the folder is read-only.
        QCOMPARE(TestSupport::readFile(path), damaged);
        // Once the folder is writable again, the next start keeps the copy and tells where it is.
        Application application;
        QVERIFY(application.initialize());
        application.show();
        // The driver has recorded the first run's box too, so the count is cumulative and 2 means
        // one new box.
        QVERIFY(boxes.waitForCount(2));
        const QStringList copies = filesIn(QStringLiteral("mChatData.json.damaged-*"));
        QCOMPARE(copies.size(), 1);
        QVERIFY(boxes.seen().last().text.contains(QDir::toNativeSeparators(dataFolder() + '/' + copies.first())));
        application.shutdown();
    }

    // A failing save is told once, however many changes fail; the next change saves everything
    // kept in memory, and a later failure is told again.
    void failedSavesAreToldOncePerFailure()
    {
        Application::setSplashEnabled(false);
        Application application;
        QVERIFY(application.initialize());
        application.show();
        QVERIFY(chatDataLoaded());
        ChatManager *store = Application::service<ChatManager>();
        AppSettings *settings = Application::service<AppSettings>();
        // This block shows that one failure episode raises a single box, even across several
        // changes and both the settings and the chat store.
        TestSupport::MessageBoxDriver boxes;
        {
            TestSupport::ReadOnlyFolder readOnly(dataFolder());
            if (!readOnly.isReadOnly())
                QSKIP("this system cannot make a folder read-only for the current user");
            store->createChatUnit(QStringLiteral("甲"));
            settings->setAuthName(QStringLiteral("站点"));
            store->createChatUnit(QStringLiteral("乙"));
            // The store saves in the background, so waitForSaves is what reports the failure.
            QVERIFY(!store->waitForSaves()); // the chat data is written in the background
            QVERIFY(boxes.waitForCount(1));
            const TestSupport::MessageBoxDriver::Seen box = boxes.seen().first();
            QCOMPARE(box.title, QStringLiteral("错误"));
            QVERIFY2(box.text.contains(QDir::toNativeSeparators(store->dataFilePath())), qPrintable(box.text));
            // One box names both the chat file and the settings file.
            QVERIFY2(box.text.contains(QDir::toNativeSeparators(AppSettings::configPath())), qPrintable(box.text));

            // The log still records each failing file on its own line, unlike the single box.
            const QStringList lines = Application::service<Logger>()->adapter()->recentLines();
            QVERIFY(lines.contains(QStringLiteral("无法保存设置: %1").arg(AppSettings::configPath())));
            QVERIFY(lines.contains(QStringLiteral("无法保存聊天数据: %1").arg(store->dataFilePath())));

            store->createChatUnit(QStringLiteral("丙"));
            QVERIFY(!store->waitForSaves()); // failed again, while the folder is still read-only
            settings->setAuthName(QStringLiteral("另一站点"));
            // Both the repeated chat failure and the settings failure add no box while the episode
            // lasts.
            QVERIFY(!messageBoxShown());
            QCOMPARE(boxes.seen().size(), 1);
        }
        store->createChatUnit(QStringLiteral("丁"));
        settings->setDefaultEffort(QStringLiteral("high"));
        // Once the folder is writable, a single new change writes every topic held in memory,
        // including the three whose saves failed.
        QVERIFY(store->waitForSaves());
        const QString saved = QString::fromUtf8(TestSupport::readFile(store->dataFilePath()));
        for (const char *title : {"甲", "乙", "丙", "丁"})
            QVERIFY2(saved.contains(title), qPrintable(title));
        // The name set during the last failure reaches the file with an unrelated later change, so
        // settings are also written whole.
        QVERIFY(TestSupport::readFile(AppSettings::configPath()).contains("另一站点"));
        {
            TestSupport::ReadOnlyFolder readOnly(dataFolder());
            // A new failure after a good save opens a new episode, which raises a second box.
            store->renameChatUnit(store->chatUnits().first()->chatGuid(), QStringLiteral("戊"));
            QVERIFY(boxes.waitForCount(2));
        }
        application.shutdown();
        Application::setSplashEnabled(true);
    }

    void serviceLookUpNeverThrows()
    {
        // Look-up returns null rather than throwing when no Application exists.
        QVERIFY(!Application::service<Logger>()); // no Application
        {
            Application application;
            // Construction registers the instance but no services; initServices registers them.
            QVERIFY(!Application::service<Logger>()); // not registered yet
            application.initServices();
            QVERIFY(Application::service<Logger>());
            QVERIFY(Application::service<AppSettings>());
            QVERIFY(Application::service<Crypto>());
            QVERIFY(Application::service<ApiClient>());
            QVERIFY(Application::service<ChatManager>());
            // A type never registered gives null too.
            QVERIFY(!Application::service<QTimer>()); // never registered
            // contextText() returns a reference that context() reads back, so assigning to it sets
            // the text.
            Application::contextText() = QStringLiteral("页面=登录");
            QCOMPARE(application.context()->contextText(), QStringLiteral("页面=登录"));
            application.shutdown();
            // After shutdown the services are gone even though the Application object still
            // exists.
            QVERIFY(!Application::service<Logger>()); // already destroyed
        }
        // The destructor clears the static instance pointer.
        QVERIFY(!Application::s_instance);
    }

    // Settings with the password, conversations and logs: the folder and every file in it are the
    // owner's only after a start, also those an earlier version left readable by all.
    void startUpKeepsTheDataFolderPrivate()
    {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(QDir().mkpath(folder));
        // Each name stands for a kind of file the client writes: settings, a rotated log, and the
        // kept-aside copies of settings and chat data.
        const QStringList leftOpen{QStringLiteral("config.json"), QStringLiteral("Quillmarsh.1.log"),
                                   QStringLiteral("config.broken-20250101-000000.json"),
                                   QStringLiteral("mChatData.json.damaged-20250101_000000_000")};
        for (const QString &name : leftOpen) {
            QVERIFY(TestSupport::writeFile(folder + QLatin1Char('/') + name, "{}"));
            QVERIFY(TestSupport::setFileMode(folder + QLatin1Char('/') + name, 0644));
        }
        // The folder is opened to 0755 as well, so the start-up must narrow it too.
        QVERIFY(TestSupport::setFileMode(folder, 0755));
        {
            Application application;
            application.initialize();
            // saveData writes mChatData.json, so the store's own new file is checked as well.
            QVERIFY(Application::service<ChatManager>()->saveData());
            application.shutdown();
        }
        QCOMPARE(TestSupport::fileMode(folder), 0700);
        const QStringList files = QDir(folder).entryList(QDir::Files);
        // Narrowing the modes must not delete anything: the files written beforehand, the log and
        // the store must all still be there.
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
        // The lambda runs inside the window's destruction and notes any service already missing at
        // that moment.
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
        // Exactly one destroyed signal shows that shutdown, not a later step, deletes the window.
        QSignalSpy destroyed(application.mainWindow(), &QObject::destroyed);
        Logger *logger = Application::service<Logger>();
        // The spy keeps each log call's arguments; the second argument is the message text checked
        // below.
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

    // A zero-delay timer calls exit(7) once the loop starts, and exec must return exactly that
    // code.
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
