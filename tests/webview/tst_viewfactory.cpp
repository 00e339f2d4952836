/*
 * Tests the factory functions that build the choice, ask and answer views. Each returns an object
 * of its contract type parented to the given widget. The web views come from AskWebView and
 * AnswerWebView unless setWebViewCreators has installed other creators, which are kept between
 * calls until cleared. The last test checks ensureWebResources and that every file the two HTML
 * pages and the KaTeX style sheet refer to exists in the Qt resource system.
 */
#include "tests/support/TestMain.h"
#include "toolkitui/ChoiceViewCombo.h"
#include "webview/AnswerWebView.h"
#include "webview/AskWebView.h"
#include "webview/ViewFactory.h"

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace ToolkitUI;

class TestViewFactory : public QObject
{
    Q_OBJECT
private slots:
    void choiceViewIsAComboOwnedByItsParent();
    void webViewsAreRealUnlessCreatorsAreSet();
    void resourcesHoldBothPages();
};

void TestViewFactory::choiceViewIsAComboOwnedByItsParent()
{
    // A QPointer, so the view's deletion at the end of the inner scope can be observed without a
    // dangling pointer.
    QPointer<ChoiceViewContract> view;
    {
        QWidget parent;
        QObject logger;
        view = createChoiceView(&logger, &parent);
        QVERIFY(view);
        QVERIFY(qobject_cast<ChoiceViewCombo *>(view));
        QCOMPARE(view->parentWidget(), &parent);

        QSignalSpy spy(view.data(), &ChoiceViewContract::currentIndexChanged);
        view->addItem(QStringLiteral("自动"), -1);
        view->addItem(QStringLiteral("高"), 80);
        view->setCurrentIndex(view->findData(80));
        QCOMPARE(view->currentData(), QVariant(80));
        // The count of 2 covers the first item becoming current when it is added, then the move to
        // the item whose data is 80.
        QCOMPARE(spy.size(), 2);

        // A null logger is accepted.
        QVERIFY(createChoiceView(nullptr, &parent));
    }
    // The combo was deleted along with the parent widget, so the parent owned it.
    QVERIFY(!view);
}

void TestViewFactory::webViewsAreRealUnlessCreatorsAreSet()
{
    QWidget parent;
    QPointer<AskViewContract> ask = createAskView(nullptr, &parent);
    QPointer<AnswerViewContract> answer = createAnswerView(nullptr, &parent);
    QVERIFY(qobject_cast<AskWebView *>(ask));
    QVERIFY(qobject_cast<AnswerWebView *>(answer));
    QCOMPARE(ask->parentWidget(), &parent);
    QCOMPARE(answer->parentWidget(), &parent);

    QObject *seenLogger = nullptr;
    AskWebView *standInAsk = nullptr;
    // The ask creator records the logger it receives and builds the view itself. The answer
    // creator returns null, and createAnswerView hands that null back unchanged instead of falling
    // back to a web view.
    setWebViewCreators(
        [&](QObject *logger, QWidget *p) {
            seenLogger = logger;
            return standInAsk = new AskWebView(logger, p);
        },
        [](QObject *, QWidget *) { return nullptr; });
    QObject logger;
    AskViewContract *made = createAskView(&logger, &parent);
    QVERIFY(made);
    QCOMPARE(made, standInAsk);
    QCOMPARE(seenLogger, &logger);
    QCOMPARE(createAnswerView(&logger, &parent), nullptr);

    // Empty creators bring the web views back.
    setWebViewCreators({}, {});
    QVERIFY(qobject_cast<AnswerWebView *>(createAnswerView(nullptr, &parent)));
}

void TestViewFactory::resourcesHoldBothPages()
{
    QVERIFY(ensureWebResources());
    // A second call must also succeed, so repeated setup is allowed.
    QVERIFY(ensureWebResources());
    for (const char *path :
         {":/ask_editor.html", ":/answer_viewer.html", ":/webview/ask_editor.js", ":/webview/answer_viewer.js",
          ":/webview/page_common.js", ":/webview/vendor/highlight/LICENSE", ":/webview/vendor/katex/LICENSE"})
        QVERIFY2(QFile::exists(QString::fromLatin1(path)), path);

    // Everything the answer page loads is in the resources: its scripts, the style sheet, and the
    // fonts the style sheet names in the format the engine takes.
    QStringList missing;
    for (const char *page : {":/answer_viewer.html", ":/ask_editor.html"}) {
        QFile file(QString::fromLatin1(page));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        static const QRegularExpression loaded(QStringLiteral("(?:src|href)=\"qrc:///([^\"]+)\""));
        for (auto it = loaded.globalMatch(html); it.hasNext();) {
            const QString path = QStringLiteral(":/") + it.next().captured(1);
            // Paths under qtwebchannel/ are skipped because Qt's WebChannel module supplies those
            // files itself.
            if (!path.startsWith(QLatin1String(":/qtwebchannel/")) && !QFile::exists(path))
                missing << path;
        }
    }
    QFile styles(QStringLiteral(":/webview/vendor/katex/katex.min.css"));
    QVERIFY(styles.open(QIODevice::ReadOnly));
    // Only woff2 urls under fonts/ are matched; they resolve relative to the KaTeX directory.
    static const QRegularExpression font(QStringLiteral("url\\((fonts/[^)]+\\.woff2)\\)"));
    int fonts = 0;
    for (auto it = font.globalMatch(QString::fromUtf8(styles.readAll())); it.hasNext(); ++fonts) {
        const QString path = QStringLiteral(":/webview/vendor/katex/") + it.next().captured(1);
        if (!QFile::exists(path))
            missing << path;
    }
    // Guards against the pattern matching nothing, which would leave missing empty and let the
    // test pass.
    QVERIFY(fonts > 0);
    // Comparing with an empty list prints every missing path on failure, which a plain boolean
    // check would not.
    QCOMPARE(missing, QStringList());
}

QM_TEST_MAIN(TestViewFactory)
#include "tst_viewfactory.moc"
