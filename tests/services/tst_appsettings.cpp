/*
 * Tests AppSettings, which keeps the client's settings in one JSON file at
 * AppSettings::configPath(), and ConfigRecovery, which handles a file that cannot be loaded.
 * Constructing AppSettings reads the file and throws Framework::ConfigError with a code on
 * anything it refuses. The tests pass that error to ConfigRecovery::setAside and check the copy or
 * moved file, its mode and the message. init gives each slot an empty config folder and a cleared
 * legacy QSettings store, and most checks read the file's bytes back directly.
 */
#include "framework/ConfigError.h"
#include "services/AppSettings.h"
#include "services/ConfigRecovery.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FileMode.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// The exact bytes expected after a first start: keys in name order, a two-space indent, non-ASCII
// text as raw UTF-8 and no newline at the end. Its 12 keys are the count that the save check in
// reading expects.
const QByteArray kDefaultFile = "{\n"
                                "  \"authCode\": \"\",\n"
                                "  \"authName\": \"岚舟\",\n"
                                "  \"defaultEffort\": \"normal\",\n"
                                "  \"defaultLimit\": 2000,\n"
                                "  \"defaultThink\": 80,\n"
                                "  \"fontSizeLevel\": 1,\n"
                                "  \"isDarkTheme\": false,\n"
                                "  \"isRemember\": false,\n"
                                "  \"lastChatGuid\": \"\",\n"
                                "  \"password\": \"\",\n"
                                "  \"serverAddress\": \"https://api.quillmarsh.example/\",\n"
                                "  \"userName\": \"\"\n"
                                "}";

// Valid settings padded with blanks to exactly size bytes.
QByteArray paddedSettings(qint64 size)
{
    // This JSON is 19 bytes, so size must be at least 19; the blanks after the closing brace keep
    // the file valid JSON.
    QByteArray bytes = "{\"defaultThink\": 7}";
    bytes.append(QByteArray(size - bytes.size(), ' '));
    return bytes;
}

} // namespace

class TestAppSettings : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each slot. It removes the whole config folder and empties the legacy QSettings
    // store, so no file or imported value carries over from one test to the next.
    void init()
    {
        QDir(QFileInfo(AppSettings::configPath()).absolutePath()).removeRecursively();
        QSettings legacy(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orvelle"),
                         QStringLiteral("Quillmarsh"));
        legacy.clear();
        legacy.sync();
    }

    // A first start with no file writes the defaults byte for byte and reads them back.
    void firstStartWritesExactDefaults()
    {
        AppSettings settings;
        QCOMPARE(TestSupport::readFile(AppSettings::configPath()), kDefaultFile);
        QCOMPARE(settings.authName(), QStringLiteral("岚舟"));
        QCOMPARE(settings.defaultThink(), 80);
    }

    void chineseTextIsWrittenAsUtf8()
    {
        AppSettings settings;
        settings.setUserName(QStringLiteral("张三"));
        const QByteArray bytes = TestSupport::readFile(AppSettings::configPath());
        QVERIFY(bytes.contains("\"userName\": \"张三\""));
        QVERIFY(!bytes.contains("\\u"));
        QVERIFY(!bytes.endsWith('\n'));
    }

    // The file holds the remembered password: it and its kept-aside copies are the owner's only.
    void filesAreTheOwnersOnly()
    {
        const QString path = AppSettings::configPath();
        {
            AppSettings settings;
            // Right after the first start the folder is expected at mode 0700 and the file at
            // 0600.
            QCOMPARE(TestSupport::fileMode(QFileInfo(path).absolutePath()), 0700);
            QCOMPARE(TestSupport::fileMode(path), 0600);
            QVERIFY(TestSupport::setFileMode(path, 0644)); // as an earlier version wrote it
            // Any save brings a widened mode back to 0600.
            settings.setPassword(QStringLiteral("secret"));
            QCOMPARE(TestSupport::fileMode(path), 0600);
        }
        // Truncated JSON makes the next start throw, so setAside can be checked for the mode of
        // its copy and of the file left at the path.
        QVERIFY(TestSupport::writeFile(path, "{\"password\": "));
        QVERIFY(TestSupport::setFileMode(path, 0644));
        try {
            AppSettings settings;
            QFAIL("no exception");
        } catch (const Framework::ConfigError &e) {
            const ConfigRecovery recovery = ConfigRecovery::setAside(path, e);
            QVERIFY(recovery.ok);
            QCOMPARE(TestSupport::fileMode(recovery.copyPath), 0600);
            QCOMPARE(TestSupport::fileMode(path), 0600);
        }
    }

    // A save killed before its rename left a copy of the settings beside them; only exactly the
    // names of such copies go, at the next start.
    void killedSaveLeftoversGoAtStart()
    {
        const QString path = AppSettings::configPath();
        // The real file must survive the clean-up with its own value.
        QVERIFY(TestSupport::writeFile(path, "{\"password\": \"secret\"}"));
        // Removed: config.json. followed by exactly six letters. Kept: a digit among them, a
        // seventh letter, another suffix, or anything in front of the name.
        const QStringList leftovers{QStringLiteral("config.json.AbCdEf"), QStringLiteral("config.json.zzzzzz")};
        const QStringList others{QStringLiteral("config.json.Ab1dEf"), QStringLiteral("config.json.AbCdEfG"),
                                 QStringLiteral("config.json.bak"), QStringLiteral("xconfig.json.AbCdEf")};
        const QDir folder = QFileInfo(path).absoluteDir();
        for (const QString &name : leftovers + others)
            QVERIFY(TestSupport::writeFile(folder.filePath(name), "{\"password\": \"old\"}"));

        AppSettings settings;
        QCOMPARE(settings.password(), QStringLiteral("secret"));
        for (const QString &name : leftovers)
            QVERIFY2(!folder.exists(name), qPrintable(name));
        for (const QString &name : others)
            QVERIFY2(folder.exists(name), qPrintable(name));
    }

    // Each row gives the file content, the expected error code, the expected defaultThink and a
    // text the error message must contain. Numbers that fit an int are cut toward zero, and true
    // reads as 1. Values outside the int range are type errors that name the key, and a number
    // beyond the double range fails while parsing.
    void reading_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("code"); // empty: reads
        QTest::addColumn<int>("think");
        QTest::addColumn<QString>("detail");

        QTest::addRow("empty object") << QByteArray("{}") << QString() << 80 << QString();
        QTest::addRow("only dark theme") << QByteArray("{\"isDarkTheme\":true}") << QString() << 80 << QString();
        QTest::addRow("extra keys ignored")
            << QByteArray("{\"x\":[1],\"defaultThink\":5}") << QString() << 5 << QString();
        QTest::addRow("fraction cut") << QByteArray("{\"defaultThink\":80.9}") << QString() << 80 << QString();
        QTest::addRow("negative fraction cut")
            << QByteArray("{\"defaultThink\":-80.9}") << QString() << -80 << QString();
        QTest::addRow("bool as int") << QByteArray("{\"defaultThink\":true}") << QString() << 1 << QString();
        QTest::addRow("int max") << QByteArray("{\"defaultThink\":2147483647}") << QString() << 2147483647 << QString();
        QTest::addRow("digits as string") << QByteArray("{\"defaultThink\":\"80\"}") << QStringLiteral("E_CONFIG_TYPE")
                                          << 0 << QStringLiteral("type must be number, but is string");
        QTest::addRow("int overflow") << QByteArray("{\"defaultThink\":3000000000}") << QStringLiteral("E_CONFIG_TYPE")
                                      << 0 << QStringLiteral("defaultThink");
        QTest::addRow("int underflow") << QByteArray("{\"defaultLimit\":-2147483649}")
                                       << QStringLiteral("E_CONFIG_TYPE") << 0 << QStringLiteral("defaultLimit");
        QTest::addRow("float overflow 3e9") << QByteArray("{\"defaultThink\":3e9}") << QStringLiteral("E_CONFIG_TYPE")
                                            << 0 << QStringLiteral("defaultThink");
        QTest::addRow("float overflow 1e300") << QByteArray("{\"defaultLimit\":1e300}")
                                              << QStringLiteral("E_CONFIG_TYPE") << 0 << QStringLiteral("defaultLimit");
        QTest::addRow("too large to parse") << QByteArray("{\"defaultThink\":1e400}")
                                            << QStringLiteral("E_CONFIG_PARSE") << 0 << QStringLiteral("1e400");
        // A null value for a string field is a type error that names the key.
        QTest::addRow("null removes key")
            << QByteArray("{\"userName\":null}") << QStringLiteral("E_CONFIG_TYPE") << 0 << QStringLiteral("userName");
        QTest::addRow("number as text") << QByteArray("{\"userName\":7}") << QStringLiteral("E_CONFIG_TYPE") << 0
                                        << QStringLiteral("type must be string, but is number");
        QTest::addRow("object as text") << QByteArray("{\"authCode\":{\"a\":1}}") << QStringLiteral("E_CONFIG_TYPE")
                                        << 0 << QStringLiteral("type must be string, but is object");
        QTest::addRow("int as bool") << QByteArray("{\"isRemember\":1}") << QStringLiteral("E_CONFIG_TYPE") << 0
                                     << QStringLiteral("type must be boolean, but is number");
        // A top-level value that is not an object is a type error, with no particular detail
        // required.
        QTest::addRow("array") << QByteArray("[1,2]") << QStringLiteral("E_CONFIG_TYPE") << 0 << QString();
        QTest::addRow("single true") << QByteArray("true") << QStringLiteral("E_CONFIG_TYPE") << 0 << QString();
        QTest::addRow("syntax error") << QByteArray("{\"userName\": ") << QStringLiteral("E_CONFIG_PARSE") << 0
                                      << QString();
        QTest::addRow("empty file") << QByteArray() << QStringLiteral("E_CONFIG_PARSE") << 0 << QString();
        // Comments are not accepted in the file.
        QTest::addRow("comment") << QByteArray("// hi\n{}") << QStringLiteral("E_CONFIG_PARSE") << 0 << QString();
        // Nesting that would exhaust the stack in the merge is refused while parsing.
        QTest::addRow("50000 nested objects")
            << QByteArray("{\"x\":").repeated(50000) + "1" + QByteArray("}").repeated(50000)
            << QStringLiteral("E_CONFIG_PARSE") << 0 << QStringLiteral("嵌套层级");
        QTest::addRow("100000 nested arrays")
            << QByteArray("{\"x\":") + QByteArray("[").repeated(100000) + QByteArray("]").repeated(100000) + "}"
            << QStringLiteral("E_CONFIG_PARSE") << 0 << QStringLiteral("嵌套层级");
        // Moderate nesting under an unknown key loads fine, and the key is dropped on the next
        // save.
        QTest::addRow("unknown key nested 20 deep")
            << QByteArray("{\"defaultThink\":7,\"x\":") + QByteArray("[").repeated(20) + QByteArray("]").repeated(20) +
                   "}"
            << QString() << 7 << QString();
        // The size is checked before anything is read.
        QTest::addRow("exactly the size limit")
            << paddedSettings(AppSettings::kMaxFileSize) << QString() << 7 << QString();
        // One byte more fails with E_CONFIG_SIZE, and the message states the actual byte count.
        QTest::addRow("a byte over the size limit")
            << paddedSettings(AppSettings::kMaxFileSize + 1) << QStringLiteral("E_CONFIG_SIZE") << 0
            << QStringLiteral("有 %1 字节").arg(AppSettings::kMaxFileSize + 1);
    }

    // When the file loads, also checks that the load left the file untouched, and that a save
    // writes all twelve known keys and no unknown one. When it fails, checks the code, the message
    // prefix for that code, the detail, and that nothing was written.
    void reading()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, code);
        QFETCH(int, think);
        QFETCH(QString, detail);
        const QString path = AppSettings::configPath();
        QVERIFY(TestSupport::writeFile(path, content));

        if (code.isEmpty()) {
            AppSettings settings;
            QCOMPARE(settings.defaultThink(), think);
            QCOMPARE(settings.authName(), QStringLiteral("岚舟"));
            QCOMPARE(TestSupport::readFile(path), content); // loading never rewrites
            settings.save();
            const QByteArray saved = TestSupport::readFile(path);
            // Each saved key line has a quote, a colon and a space, so counting that pattern
            // counts the keys.
            QCOMPARE(saved.count("\": "), 12);
            QVERIFY(!saved.contains("\"x\""));
            return;
        }
        try {
            AppSettings settings;
            QFAIL("no exception");
        } catch (const Framework::ConfigError &e) {
            QCOMPARE(QString::fromStdString(e.code()), code);
            const QString message = QString::fromUtf8(e.what());
            // Each code has its own message prefix, and every other code falls to the parse prefix
            // that the E_CONFIG_PARSE rows expect.
            const QString prefix = code == QLatin1String("E_CONFIG_TYPE") ? QStringLiteral("配置字段类型不匹配: ")
                                   : code == QLatin1String("E_CONFIG_SIZE") ? QStringLiteral("配置文件过大: ")
                                                                            : QStringLiteral("配置文件解析失败: ");
            QVERIFY2(message.startsWith(prefix), qPrintable(message));
            QVERIFY2(message.contains(detail), qPrintable(message));
        } catch (...) {
            QFAIL("an exception other than ConfigError");
        }
        QCOMPARE(TestSupport::readFile(path), content); // nothing is written
    }

    // A file too large to be settings is refused by its size alone, also where reading it whole
    // would take the memory of the machine; a device that tells no size is read only to the limit.
    void oversizedFileIsNeverRead_data()
    {
        QTest::addColumn<QString>("source"); // empty: a sparse file of the given size
        QTest::addColumn<qint64>("size");

        // One byte over the limit, and 64 GiB, which cannot be read into memory; both must be
        // refused on size alone.
        QTest::addRow("sparse, a byte over") << QString() << AppSettings::kMaxFileSize + 1;
        QTest::addRow("sparse, 64 GiB") << QString() << (qint64(64) << 30);
        // A character device in place of the file, which reports size 0 and yet never ends when
        // read.
        QTest::addRow("endless device") << QStringLiteral("/dev/zero") << qint64(0);
    }

    // Puts an oversized sparse file or a device node where config.json should be, then expects
    // E_CONFIG_SIZE.
    void oversizedFileIsNeverRead()
    {
        QFETCH(QString, source);
        QFETCH(qint64, size);
        const QString path = AppSettings::configPath();
        if (source.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Resizing a new, empty file extends it without writing any data, so it is sparse
            // where the file system allows.
            if (!file.resize(size))
                QSKIP("this file system cannot hold a sparse file this large");
        } else {
            // The device itself in place of the file: a link to one is refused before any read.
            struct stat device
            {
            };
            if (::stat(QFile::encodeName(source).constData(), &device) != 0)
                QSKIP("no such device here");
            // Makes a character node with the same device number as the source; this needs root,
            // and otherwise the row is skipped.
            if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, device.st_rdev) != 0)
                QSKIP("making a device node needs root");
        }
        try {
            AppSettings settings;
            QFAIL("no exception");
        } catch (const Framework::ConfigError &e) {
            QCOMPARE(e.code(), std::string("E_CONFIG_SIZE"));
        }
    }

    // Moved, not copied: a file of any size is set aside at once and without taking disk space.
    void oversizedFileIsMovedAside()
    {
        // A small valid head followed by a sparse tail makes the file one byte over the limit
        // while its start stays readable.
        const QString path = AppSettings::configPath();
        const QByteArray head = "{\"userName\": \"张三\"}";
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(head), qint64(head.size()));
            QVERIFY(file.resize(AppSettings::kMaxFileSize + 1));
        }
        // A fixed time for setAside, so the name of the moved file is known in advance.
        const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
        try {
            AppSettings settings;
            QFAIL("no exception");
        } catch (const Framework::ConfigError &e) {
            {
                // Nowhere to put it: the client ends and the file stays as it was.
                TestSupport::ReadOnlyFolder readOnly(QFileInfo(path).absolutePath());
                // The check needs a folder the current user cannot write to; where that cannot be
                // made, the test is skipped.
                if (!readOnly.isReadOnly())
                    QSKIP("this system cannot make a folder read-only for the current user");
                const ConfigRecovery refused = ConfigRecovery::setAside(path, e, when);
                QVERIFY(!refused.ok);
                QVERIFY(refused.copyPath.isEmpty());
                QVERIFY(refused.message().contains(QStringLiteral("程序将退出")));
                // The failed set-aside leaves the file's size and head as they were.
                QCOMPARE(QFileInfo(path).size(), AppSettings::kMaxFileSize + 1);
                QVERIFY(TestSupport::readFile(path).startsWith(head));
            }
            // No room for a copy of it (a limit far below its size, as on a nearly full disk).
            std::optional<ConfigRecovery> setAside;
            {
                // A 64 KiB per-file limit makes any copy of the file fail, so only a rename can
                // set it aside.
                TestSupport::FileSizeLimit noRoom(64 * 1024);
                if (!noRoom.isActive())
                    QSKIP("file size limits are not available here");
                // The limit is lifted when noRoom leaves scope, before the results are checked.
                setAside = ConfigRecovery::setAside(path, e, when);
            }
            const ConfigRecovery &recovery = *setAside;
            QVERIFY2(recovery.ok, qPrintable(recovery.failure));
            QVERIFY(recovery.moved);
            QCOMPARE(recovery.code, QStringLiteral("E_CONFIG_SIZE"));
            // The name is config.broken- followed by the date and time of when as digits, then
            // .json.
            QCOMPARE(QFileInfo(recovery.copyPath).fileName(), QStringLiteral("config.broken-20260304-050607.json"));
            QCOMPARE(QFileInfo(recovery.copyPath).size(), AppSettings::kMaxFileSize + 1);
            QVERIFY(TestSupport::readFile(recovery.copyPath).startsWith(head));
            QCOMPARE(TestSupport::fileMode(recovery.copyPath), 0600);
            const QString message = recovery.message();
            QVERIFY2(message.contains(QStringLiteral("配置文件过大")), qPrintable(message));
            QVERIFY2(message.contains(QStringLiteral("原文件已移至：") + recovery.copyPath), qPrintable(message));
        }
        // After a successful set-aside the path already holds the default file, before any new
        // AppSettings is made.
        QCOMPARE(TestSupport::readFile(path), kDefaultFile);
        AppSettings settings;
        QCOMPARE(settings.userName(), QString());
    }

    // What the client writes it must be able to read again at the next start.
    void recordOverTheSizeLimitIsNotSaved()
    {
        const QString path = AppSettings::configPath();
        // Writes the default record first, so the unchanged check below has a known starting file.
        QVERIFY(AppSettings::saveToFile(AppSettingsData(), path));
        AppSettingsData huge;
        // An authCode as long as the whole limit makes the file larger than the limit once the
        // other keys are added.
        huge.authCode = QString(int(AppSettings::kMaxFileSize), QLatin1Char('c'));
        const Platform::Result<void> saved = AppSettings::saveToFile(huge, path);
        QVERIFY(!saved);
        const QString error = saved.failure().detail;
        QVERIFY2(error.contains(QStringLiteral("上限")), qPrintable(error));
        // The refused save leaves the earlier file in place.
        QCOMPARE(TestSupport::readFile(path), kDefaultFile);
    }

    void unreadableFileThrowsIoError()
    {
        const QString path = AppSettings::configPath();
        // A folder at the file's path cannot be opened as a file, which gives E_CONFIG_IO with the
        // path in the message.
        QVERIFY(QDir().mkpath(path)); // a folder where the file should be
        try {
            AppSettings settings;
            QFAIL("no exception");
        } catch (const Framework::ConfigError &e) {
            QCOMPARE(e.code(), std::string("E_CONFIG_IO"));
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("无法打开配置文件: ") + path);
        }
    }

    // For each setting the file is removed first. Setting the current value must then write
    // nothing and emit nothing. Setting a new value must write the file and emit settingChanged
    // once with the key name.
    void settersWriteAndSignalOnlyOnChange()
    {
        AppSettings settings;
        QSignalSpy spy(&settings, &AppSettings::settingChanged);
        const QString path = AppSettings::configPath();
        // key is both the JSON key and the signal argument; same sets the current value, change
        // sets a new one, and written is the line expected in the file.
        struct Case
        {
            const char *key;
            std::function<void()> same;
            std::function<void()> change;
            QByteArray written;
        };
        // For fontSizeLevel the no-change call passes 7, outside the levels 0 to 3, and it too
        // must write nothing and emit nothing.
        const QList<Case> cases = {
            {"serverAddress", [&] { settings.setServerAddress(settings.serverAddress()); },
             [&] { settings.setServerAddress(QStringLiteral("http://h/")); }, "\"serverAddress\": \"http://h/\""},
            {"userName", [&] { settings.setUserName(QString()); }, [&] { settings.setUserName(QStringLiteral("u")); },
             "\"userName\": \"u\""},
            {"password", [&] { settings.setPassword(QString()); }, [&] { settings.setPassword(QStringLiteral("p")); },
             "\"password\": \"p\""},
            {"authName", [&] { settings.setAuthName(QStringLiteral("岚舟")); },
             [&] { settings.setAuthName(QStringLiteral("站")); }, "\"authName\": \"站\""},
            {"isRemember", [&] { settings.setRemember(false); }, [&] { settings.setRemember(true); },
             "\"isRemember\": true"},
            {"authCode", [&] { settings.setAuthCode(QString()); }, [&] { settings.setAuthCode(QStringLiteral("c")); },
             "\"authCode\": \"c\""},
            {"defaultThink", [&] { settings.setDefaultThink(80); }, [&] { settings.setDefaultThink(81); },
             "\"defaultThink\": 81"},
            {"defaultLimit", [&] { settings.setDefaultLimit(2000); }, [&] { settings.setDefaultLimit(10); },
             "\"defaultLimit\": 10"},
            {"defaultEffort", [&] { settings.setDefaultEffort(QStringLiteral("normal")); },
             [&] { settings.setDefaultEffort(QStringLiteral("high")); }, "\"defaultEffort\": \"high\""},
            {"isDarkTheme", [&] { settings.setDarkTheme(false); }, [&] { settings.setDarkTheme(true); },
             "\"isDarkTheme\": true"},
            {"lastChatGuid", [&] { settings.setLastChatGuid(QString()); },
             [&] { settings.setLastChatGuid(QStringLiteral("g")); }, "\"lastChatGuid\": \"g\""},
            {"fontSizeLevel", [&] { settings.setFontSizeLevel(7); }, [&] { settings.setFontSizeLevel(3); },
             "\"fontSizeLevel\": 3"},
        };
        for (const Case &c : cases) {
            QVERIFY(QFile::remove(path));
            c.same();
            QVERIFY2(!QFile::exists(path), c.key);
            QCOMPARE(spy.count(), 0);
            c.change();
            QVERIFY2(TestSupport::readFile(path).contains(c.written), c.key);
            QCOMPARE(spy.count(), 1);
            // takeFirst empties the spy, so the next case again starts from a count of 0.
            QCOMPARE(spy.takeFirst().at(0).toString(), QString::fromLatin1(c.key));
        }
        // A fresh instance reads the last file written, which holds every change made here because
        // each write saves the whole record.
        AppSettings reread;
        QCOMPARE(reread.lastChatGuid(), QStringLiteral("g"));
        QCOMPARE(reread.defaultLimit(), 10);
        QCOMPARE(reread.fontSizeLevel(), 3);
    }

    // The text size is read leniently: a file of an older client has none, and a size this client
    // does not know reads as the standard one without touching the file or the other settings.
    void fontSizeLevelReading_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("level");
        // An absent, out-of-range, fractional, text or null level reads as 1; only the levels 0 to
        // 3 are kept as written.
        QTest::addRow("older file without the key") << QByteArray("{\"defaultThink\": 5}") << 1;
        QTest::addRow("small") << QByteArray("{\"defaultThink\": 5, \"fontSizeLevel\": 0}") << 0;
        QTest::addRow("largest") << QByteArray("{\"defaultThink\": 5, \"fontSizeLevel\": 3}") << 3;
        QTest::addRow("one past the largest") << QByteArray("{\"defaultThink\": 5, \"fontSizeLevel\": 4}") << 1;
        QTest::addRow("negative") << QByteArray("{\"defaultThink\": 5, \"fontSizeLevel\": -1}") << 1;
        QTest::addRow("huge") << QByteArray("{\"defaultThink\": 5, \"fontSizeLevel\": 3000000000}") << 1;
        QTest::addRow("fraction") << QByteArray("{\"defaultThink\": 5, \"fontSizeLevel\": 2.5}") << 1;
        QTest::addRow("text") << QByteArray("{\"defaultThink\": 5, \"fontSizeLevel\": \"2\"}") << 1;
        QTest::addRow("null") << QByteArray("{\"defaultThink\": 5, \"fontSizeLevel\": null}") << 1;
    }

    void fontSizeLevelReading()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, level);
        const QString path = AppSettings::configPath();
        QVERIFY(TestSupport::writeFile(path, content));
        // defaultThink still loads and the file stays as it was, so a lenient level never throws
        // or rewrites anything.
        AppSettings settings;
        QCOMPARE(settings.fontSizeLevel(), level);
        QCOMPARE(settings.defaultThink(), 5);
        QCOMPARE(TestSupport::readFile(path), content);

        // Written back on the next save, with its value; read again unchanged.
        settings.setDefaultThink(6);
        // The next save writes the level as read, so an unknown value is replaced by 1.
        QVERIFY(TestSupport::readFile(path).contains("\"fontSizeLevel\": " + QByteArray::number(level)));
        // A new instance reads the written level back unchanged.
        QCOMPARE(AppSettings().fontSizeLevel(), level);
    }

    // A folder in place of the file makes every save fail until the folder is removed.
    void failedWriteKeepsTheValueAndIsReportedOnce()
    {
        AppSettings settings;
        const QString path = AppSettings::configPath();
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path)); // the file cannot be written now
        // A direct saveToFile call confirms that the path cannot be written and that the failure
        // carries a detail.
        const Platform::Result<void> refused = AppSettings::saveToFile(AppSettingsData(), path);
        QVERIFY(!refused);
        QVERIFY(!refused.failure().detail.isEmpty());
        QSignalSpy changed(&settings, &AppSettings::settingChanged);
        QSignalSpy failed(&settings, &AppSettings::saveFailed);
        settings.setUserName(QStringLiteral("u"));
        QCOMPARE(settings.userName(), QStringLiteral("u"));
        QCOMPARE(changed.count(), 1);
        // saveFailed fires once for the first failing write, while the value is still kept in
        // memory and settingChanged still fires.
        QCOMPARE(failed.count(), 1);
        settings.setPassword(QStringLiteral("p")); // still failing: no second report
        // save keeps returning false while the folder is there.
        QVERIFY(!settings.save());
        QCOMPARE(failed.count(), 1);
        QVERIFY(QFileInfo(path).isDir());

        QVERIFY(QDir().rmdir(path)); // the next change gets through, with every value kept
        settings.setAuthCode(QStringLiteral("c"));
        QVERIFY(TestSupport::readFile(path).contains("\"userName\": \"u\""));
        QVERIFY(TestSupport::readFile(path).contains("\"password\": \"p\""));
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path)); // a new failure is reported again
        settings.setAuthCode(QStringLiteral("d"));
        QCOMPARE(failed.count(), 2);
    }

    // A full disk refuses the last bytes only when the save file is flushed; the old file must stay.
    void fullDiskKeepsTheOldFile()
    {
        const QString path = AppSettings::configPath();
        QVERIFY(AppSettings::saveToFile(AppSettingsData(), path));
        const QByteArray before = TestSupport::readFile(path);
        AppSettingsData bigger;
        // 2000 extra characters make the new file far larger than the size limit allows.
        bigger.userName = QString(2000, QLatin1Char('u'));
        Platform::Result<void> saved;
        {
            TestSupport::FileSizeLimit limit(before.size() / 2);
            if (!limit.isActive())
                QSKIP("file size limits are not available here");
            saved = AppSettings::saveToFile(bigger, path);
        }
        QVERIFY(!saved);
        QVERIFY(!saved.failure().detail.isEmpty());
        // The old file is byte for byte as it was before the failed save.
        QCOMPARE(TestSupport::readFile(path), before);
    }

    // The legacy QSettings store uses capitalised keys. On the first start with no JSON file they
    // are imported. Later starts read the JSON file and ignore the legacy store, which is never
    // changed.
    void legacyImportHappensOnce()
    {
        {
            QSettings legacy(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orvelle"),
                             QStringLiteral("Quillmarsh"));
            legacy.setValue(QStringLiteral("UserName"), QStringLiteral("老用户"));
            legacy.setValue(QStringLiteral("DarkTheme"), true);
            legacy.setValue(QStringLiteral("IsRemember"), true);
            legacy.setValue(QStringLiteral("isDarkTheme"), false); // not a legacy key
            // Text that is not a number imports as 0, as the check below expects.
            legacy.setValue(QStringLiteral("DefaultThink"), QStringLiteral("abc"));
            legacy.setValue(QStringLiteral("DefaultLimit"), 300);
            legacy.sync();
        }
        {
            AppSettings settings;
            QCOMPARE(settings.userName(), QStringLiteral("老用户"));
            QVERIFY(settings.isDarkTheme());
            QVERIFY(settings.isRemember());
            QCOMPARE(settings.defaultThink(), 0);
            QCOMPARE(settings.defaultLimit(), 300);
            QCOMPARE(settings.authName(), QStringLiteral("岚舟")); // absent key keeps its default
            QVERIFY(TestSupport::readFile(AppSettings::configPath()).contains("\"userName\": \"老用户\""));
        }
        {
            QSettings legacy(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orvelle"),
                             QStringLiteral("Quillmarsh"));
            // A change in the legacy store after the import must not reach the next start.
            legacy.setValue(QStringLiteral("UserName"), QStringLiteral("换了"));
            legacy.sync();
        }
        AppSettings again;
        QCOMPARE(again.userName(), QStringLiteral("老用户"));
        QSettings legacy(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orvelle"),
                         QStringLiteral("Quillmarsh"));
        QCOMPARE(legacy.value(QStringLiteral("UserName")).toString(), QStringLiteral("换了")); // left alone
    }

    // A truncated file is copied aside next to itself with the same bytes, and the next start uses
    // the defaults. A second copy made in the same second gets a -2 suffix.
    void brokenFileIsSetAsideAndDefaultsUsed()
    {
        const QString path = AppSettings::configPath();
        const QByteArray broken = "{\"userName\": \"张三\", \"password\": ";
        QVERIFY(TestSupport::writeFile(path, broken));
        // A fixed time makes the copy's name predictable.
        const QDateTime when(QDate(2026, 12, 12), QTime(14, 15, 0));
        try {
            AppSettings settings;
            QFAIL("no exception");
        } catch (const Framework::ConfigError &e) {
            const ConfigRecovery recovery = ConfigRecovery::setAside(path, e, when);
            QVERIFY(recovery.ok);
            QCOMPARE(recovery.code, QStringLiteral("E_CONFIG_PARSE"));
            QCOMPARE(QFileInfo(recovery.copyPath).fileName(), QStringLiteral("config.broken-20261212-141500.json"));
            QCOMPARE(QFileInfo(recovery.copyPath).absolutePath(), QFileInfo(path).absolutePath());
            QCOMPARE(TestSupport::readFile(recovery.copyPath), broken);
            QVERIFY(recovery.message().contains(recovery.copyPath));
            QVERIFY(recovery.message().contains(path));
            QVERIFY(recovery.message().contains(QStringLiteral("无法解析")));
            // The parser's own words are for the log, not for the person.
            QVERIFY(recovery.reason.contains(QStringLiteral("parse error")));
            QVERIFY(!recovery.message().contains(QStringLiteral("parse error")));
        }
        AppSettings settings;
        QCOMPARE(settings.userName(), QString());
        QCOMPARE(TestSupport::readFile(path), kDefaultFile);

        // A second broken start in the same second keeps both copies.
        QVERIFY(TestSupport::writeFile(path, "[]"));
        try {
            AppSettings again;
            QFAIL("no exception");
        } catch (const Framework::ConfigError &e) {
            const ConfigRecovery recovery = ConfigRecovery::setAside(path, e, when);
            QVERIFY(recovery.ok);
            QCOMPARE(QFileInfo(recovery.copyPath).fileName(), QStringLiteral("config.broken-20261212-141500-2.json"));
            QCOMPARE(TestSupport::readFile(recovery.copyPath), QByteArray("[]"));
        }
    }

    // config.json as a symbolic link: followed to a settings file of the person's own, and
    // otherwise moved aside itself while what it points at keeps its bytes and mode.
    void aLinkedConfigIsFollowedOnlyToSettings_data()
    {
        // behind names what the link points at: a file, a file of another owner, a folder, a
        // device, or nothing.
        QTest::addColumn<QString>("behind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("code"); // empty: followed
        const QByteArray settings = "{\"userName\": \"张三\"}";
        QTest::addRow("settings") << "file" << settings << "";
        // A regular file of the person's own is followed even when it is not settings, and it then
        // fails to parse like any broken file.
        QTest::addRow("shell start-up file")
            << "file" << QByteArray("export PATH=$HOME/bin:$PATH\n") << "E_CONFIG_PARSE";
        QTest::addRow("settings of another owner") << "foreign" << settings << "E_CONFIG_LINK";
        QTest::addRow("folder") << "folder" << QByteArray() << "E_CONFIG_LINK";
        QTest::addRow("device") << "device" << QByteArray() << "E_CONFIG_LINK";
        QTest::addRow("dangling") << "nothing" << QByteArray() << "E_CONFIG_LINK";
    }

    void aLinkedConfigIsFollowedOnlyToSettings()
    {
        QFETCH(QString, behind);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, code);
        QTemporaryDir elsewhere;
        // The device row links to /dev/zero itself; every other row uses a path in a temporary
        // folder.
        const QString target = behind == QLatin1String("device") ? QStringLiteral("/dev/zero")
                                                                 : elsewhere.filePath(QStringLiteral("target"));
        // The device's mode is read first, so it can be checked as unchanged at the end.
        const int deviceMode = TestSupport::fileMode(QStringLiteral("/dev/zero"));
        // Only the file, foreign and folder rows create the target.
        const bool made = behind != QLatin1String("nothing") && behind != QLatin1String("device");
        if (behind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(target));
        else if (made)
            QVERIFY(TestSupport::writeFile(target, bytes));
        // Mode 0755 on the target shows whether the client ever changes the mode of what the link
        // points at.
        if (made)
            QVERIFY(TestSupport::setFileMode(target, 0755));
        if (behind == QLatin1String("foreign")) {
            if (::geteuid() != 0)
                QSKIP("giving a file to another owner needs root");
            // Hands the target to a numeric owner and group of another user, which only root may
            // do.
            QCOMPARE(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
        }
        const QString path = AppSettings::configPath();
        // config.json becomes a symbolic link to the target.
        QVERIFY(QFile::link(target, path));

        if (code.isEmpty()) {
            {
                AppSettings settings;
                QCOMPARE(settings.userName(), QStringLiteral("张三"));
                settings.setUserName(QStringLiteral("李四"));
            }
            // Saving through the link keeps config.json a link and writes into the target, whose
            // mode stays 0755 rather than 0600.
            QVERIFY(QFileInfo(path).isSymLink());
            AppSettings again;
            QCOMPARE(again.userName(), QStringLiteral("李四"));
            QVERIFY(TestSupport::readFile(target).contains("李四"));
            QCOMPARE(TestSupport::fileMode(target), 0755);
            return;
        }

        const QDateTime when(QDate(2026, 12, 12), QTime(14, 15, 0));
        try {
            AppSettings settings;
            QFAIL("no exception");
        } catch (const Framework::ConfigError &e) {
            const ConfigRecovery recovery = ConfigRecovery::setAside(path, e, when);
            QVERIFY(recovery.ok);
            QCOMPARE(recovery.code, code);
            // The link itself is moved to config.json.link- followed by the time, and it still
            // points at the same target.
            const QString aside = QFileInfo(path).absolutePath() + QStringLiteral("/config.json.link-20261212-141500");
            QCOMPARE(recovery.copyPath, aside);
            QVERIFY(QFileInfo(aside).isSymLink());
            QCOMPARE(QFileInfo(aside).symLinkTarget(), target);
            const QString message = recovery.message();
            QVERIFY2(message.contains(QStringLiteral("链接")), qPrintable(message));
            QVERIFY(message.contains(target));
            QVERIFY(message.contains(aside));
            QVERIFY(message.contains(QStringLiteral("默认设置")));
        }
        // Only the settings of the client's own file from here on.
        QVERIFY(!QFileInfo(path).isSymLink());
        // After the set-aside config.json is a regular file holding the defaults, and later saves
        // keep it a regular file.
        QCOMPARE(TestSupport::readFile(path), kDefaultFile);
        AppSettings settings;
        settings.setUserName(QStringLiteral("李四"));
        QVERIFY(!QFileInfo(path).isSymLink());
        // The target must be untouched: still absent, still with the same device mode, or with the
        // same mode and bytes.
        if (behind == QLatin1String("nothing")) {
            QVERIFY(!QFileInfo::exists(target));
        } else if (behind == QLatin1String("device")) {
            QCOMPARE(TestSupport::fileMode(target), deviceMode);
        } else {
            QCOMPARE(TestSupport::fileMode(target), 0755);
            if (!bytes.isEmpty())
                QCOMPARE(TestSupport::readFile(target), bytes);
        }
    }

    // A folder at the path cannot be set aside. setAside reports failure with no copy path and
    // leaves the folder in place.
    void failedCopyChangesNothing()
    {
        const QString path = AppSettings::configPath();
        QVERIFY(QDir().mkpath(path));
        try {
            AppSettings settings;
            QFAIL("no exception");
        } catch (const Framework::ConfigError &e) {
            const ConfigRecovery recovery = ConfigRecovery::setAside(path, e);
            QVERIFY(!recovery.ok);
            QVERIFY(recovery.copyPath.isEmpty());
            QVERIFY(QFileInfo(path).isDir());
        }
    }
};

QM_TEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
