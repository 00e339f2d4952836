/*
 * Checks withScriptEngineFlag, which adds one flag to the --js-flags switch inside a
 * space-separated switch string, through a table of inputs and expected outputs. Each row fixes
 * one rule: runs of blanks between switches become one space, a missing or empty switch yields a
 * new --js-flags switch, an existing value gets the flag appended after a comma, and a flag
 * already listed is not added again.
 */
#include "tests/support/TestMain.h"
#include "webview/ScriptEngineFlags.h"

#include <QTest>

class TestScriptEngineFlags : public QObject
{
    Q_OBJECT
private slots:
    void joinsTheLastScriptSwitch_data();
    void joinsTheLastScriptSwitch();
};

void TestScriptEngineFlags::joinsTheLastScriptSwitch_data()
{
    QTest::addColumn<QByteArray>("flags");
    QTest::addColumn<QByteArray>("expected");
    // An empty or blank-only input yields the switch alone, with no leading or trailing space.
    QTest::newRow("none") << QByteArray() << QByteArray("--js-flags=--no-compilation-cache");
    QTest::newRow("blanks only") << QByteArray("  ") << QByteArray("--js-flags=--no-compilation-cache");
    QTest::newRow("other switches") << QByteArray("--disable-gpu  --enable-precise-memory-info")
                                    << QByteArray("--disable-gpu --enable-precise-memory-info "
                                                  "--js-flags=--no-compilation-cache");
    // Switches after the script switch keep their place; the flag joins the existing value instead
    // of a new switch being added.
    QTest::newRow("script flags present") << QByteArray("--js-flags=--expose-gc --disable-gpu")
                                          << QByteArray("--js-flags=--expose-gc,--no-compilation-cache --disable-gpu");
    // The engine reads the last switch only: the flag goes there.
    QTest::newRow("two script switches") << QByteArray("--js-flags=--a --js-flags=--expose-gc,--b")
                                         << QByteArray(
                                                "--js-flags=--a --js-flags=--expose-gc,--b,--no-compilation-cache");
    QTest::newRow("empty script switch") << QByteArray("--js-flags=")
                                         << QByteArray("--js-flags=--no-compilation-cache");
    QTest::newRow("already there") << QByteArray("--js-flags=--no-compilation-cache,--expose-gc")
                                   << QByteArray("--js-flags=--no-compilation-cache,--expose-gc");
    // Matching is by whole comma-separated flag: --no-compilation-cache-x begins with the wanted
    // flag but does not count, so the flag is still appended.
    QTest::newRow("a longer flag is another flag")
        << QByteArray("--js-flags=--no-compilation-cache-x")
        << QByteArray("--js-flags=--no-compilation-cache-x,--no-compilation-cache");
}

void TestScriptEngineFlags::joinsTheLastScriptSwitch()
{
    QFETCH(QByteArray, flags);
    QFETCH(QByteArray, expected);
    QCOMPARE(withScriptEngineFlag(flags, "--no-compilation-cache"), expected);
}

QM_TEST_GUILESS_MAIN(TestScriptEngineFlags)
#include "tst_scriptengineflags.moc"
