#include "app/QtTranslation.h"
#include "tests/support/TestMain.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>

#include <memory>

namespace {

QStringList standardButtonTexts()
{
    QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Ok |
                         QDialogButtonBox::Cancel);
    QStringList texts;
    for (const auto which :
         {QDialogButtonBox::Yes, QDialogButtonBox::No, QDialogButtonBox::Ok, QDialogButtonBox::Cancel})
        texts << box.button(which)->text().remove(QLatin1Char('&'));
    return texts;
}

} // namespace

class TestQtTranslation : public QObject
{
    Q_OBJECT
private slots:
    void standardButtonsReadChinese()
    {
        const QStringList english = standardButtonTexts();
        QCOMPARE(english.first(), QStringLiteral("Yes"));

        const QtTranslationResult result = installQtTranslation(qApp);
        QVERIFY2(result.ok(), qPrintable(result.message));
        const std::unique_ptr<QTranslator> installed(result.translator);
        const QStringList chinese = standardButtonTexts();
        const QStringList expected{QStringLiteral("是"), QStringLiteral("否"), QStringLiteral("确定"),
                                   QStringLiteral("取消")};
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(chinese.at(i).startsWith(expected.at(i)), qPrintable(chinese.join(QLatin1Char(' '))));
    }

    void missingTranslationInstallsNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addRow("no file") << QByteArray();
        QTest::addRow("not a translation") << QByteArray("not a qm file");
    }

    void missingTranslationInstallsNothing()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        if (!content.isEmpty()) {
            QFile file(folder.filePath(QStringLiteral("qtbase_zh_CN.qm")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), content.size());
        }
        const QtTranslationResult result = installQtTranslation(qApp, folder.path());
        QVERIFY(!result.ok());
        QVERIFY2(result.message.contains(folder.filePath(QStringLiteral("qtbase_zh_CN.qm"))),
                 qPrintable(result.message));
        QVERIFY(qApp->findChildren<QTranslator *>().isEmpty());
        QCOMPARE(standardButtonTexts().first(), QStringLiteral("Yes"));
    }
};

QM_TEST_MAIN(TestQtTranslation)
#include "tst_qttranslation.moc"
