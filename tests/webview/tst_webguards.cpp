/*
 * Table-driven checks of two guards that need no running page. GuardedWebPage::isAccepted decides
 * which navigations are allowed. RenderCrashWindow decides whether a crash may still reload. The
 * crash window reads its clock from a lambda, so each row sets the time by hand.
 */
#include "tests/support/TestMain.h"
#include "webview/GuardedWebPage.h"
#include "webview/RenderCrashWindow.h"

class TestWebGuards : public QObject
{
    Q_OBJECT
private slots:
    void onlyTheHostsOwnLoadIsAccepted_data();
    void onlyTheHostsOwnLoadIsAccepted();
    void crashWindowAllowsThreeReloadsPerMinute_data();
    void crashWindowAllowsThreeReloadsPerMinute();
};

// Only a typed main-frame navigation made while armed is accepted. Any other navigation type, a
// sub-frame, or a typed load that is not armed is refused.
void TestWebGuards::onlyTheHostsOwnLoadIsAccepted_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("mainFrame");
    QTest::addColumn<bool>("armed");
    QTest::addColumn<bool>("accepted");
    using P = QWebEnginePage;
    QTest::addRow("host load") << int(P::NavigationTypeTyped) << true << true << true;
    QTest::addRow("typed, not armed (drop, setUrl)") << int(P::NavigationTypeTyped) << true << false << false;
    QTest::addRow("typed sub-frame") << int(P::NavigationTypeTyped) << false << true << false;
    QTest::addRow("link") << int(P::NavigationTypeLinkClicked) << true << true << false;
    QTest::addRow("form") << int(P::NavigationTypeFormSubmitted) << true << true << false;
    QTest::addRow("history") << int(P::NavigationTypeBackForward) << true << true << false;
    QTest::addRow("reload") << int(P::NavigationTypeReload) << true << true << false;
    QTest::addRow("other") << int(P::NavigationTypeOther) << true << true << false;
    QTest::addRow("redirect") << int(P::NavigationTypeRedirect) << true << true << false;
}

void TestWebGuards::onlyTheHostsOwnLoadIsAccepted()
{
    QFETCH(int, type);
    QFETCH(bool, mainFrame);
    QFETCH(bool, armed);
    QFETCH(bool, accepted);
    QCOMPARE(GuardedWebPage::isAccepted(QWebEnginePage::NavigationType(type), mainFrame, armed), accepted);
}

// Each row gives crash times in milliseconds and whether each crash may reload. The rows show that
// three reloads fit in a window starting at its first crash. A crash at exactly 60000 ms after
// that start is still inside; one at 60001 ms or later opens a new window. Crashes refused before
// then stay refused.
void TestWebGuards::crashWindowAllowsThreeReloadsPerMinute_data()
{
    QTest::addColumn<QList<qint64>>("crashTimes");
    QTest::addColumn<QList<bool>>("reloads");
    QTest::addRow("fourth within the window gives up")
        << QList<qint64>{1000, 1100, 1200, 1300} << QList<bool>{true, true, true, false};
    QTest::addRow("fourth at exactly 60000 ms still in the window")
        << QList<qint64>{0, 10, 20, 60000} << QList<bool>{true, true, true, false};
    QTest::addRow("60001 ms after the first starts a new window")
        << QList<qint64>{0, 10, 20, 30, 60001, 60002} << QList<bool>{true, true, true, false, true, true};
    QTest::addRow("the window counts from its first crash, not the last")
        << QList<qint64>{0, 59000, 59500, 61000, 61001, 61002} << QList<bool>{true, true, true, true, true, true};
    QTest::addRow("given up until a new window")
        << QList<qint64>{0, 1, 2, 3, 4, 120000} << QList<bool>{true, true, true, false, false, true};
}

void TestWebGuards::crashWindowAllowsThreeReloadsPerMinute()
{
    QFETCH(QList<qint64>, crashTimes);
    QFETCH(QList<bool>, reloads);
    qint64 now = 0;
    // now is captured by reference, so each assignment in the loop moves the window's clock before
    // noteCrash reads it.
    RenderCrashWindow window([&now] { return now; });
    for (int i = 0; i < crashTimes.size(); ++i) {
        now = crashTimes.at(i);
        QVERIFY2(window.noteCrash() == reloads.at(i), qPrintable(QStringLiteral("crash %1").arg(i + 1)));
    }
}

QM_TEST_MAIN(TestWebGuards)
#include "tst_webguards.moc"
