#include "tests/support/TestMain.h"
#include "toolkitui/ChoiceViewCombo.h"
#include "webview/AnswerWebView.h"
#include "webview/AskWebView.h"
#include "webview/ViewFactory.h"

#include <QFile>

#include <QPointer>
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
        QCOMPARE(spy.size(), 2);

        QVERIFY(createChoiceView(nullptr, &parent));
    }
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
    QVERIFY(ensureWebResources());
    for (const char *path : {":/ask_editor.html", ":/answer_viewer.html", ":/webview/ask_editor.js",
                             ":/webview/answer_viewer.js", ":/webview/page_common.js"})
        QVERIFY2(QFile::exists(QString::fromLatin1(path)), path);
}

QM_TEST_MAIN(TestViewFactory)
#include "tst_viewfactory.moc"
