#include "tests/support/TestMain.h"
#include "toolkitui/ChoiceViewCombo.h"
#include "webview/ViewFactory.h"

#include <QPointer>
#include <QSignalSpy>

using namespace ToolkitUI;

class TestViewFactory : public QObject
{
    Q_OBJECT
private slots:
    void choiceViewIsAComboOwnedByItsParent();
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

QM_TEST_MAIN(TestViewFactory)
#include "tst_viewfactory.moc"
