/*
 * Checks that installQtTranslation puts Qt's own Chinese translation on the application, so that
 * Qt's stock widgets show Chinese texts, and that it installs nothing when the translation file is
 * absent or unreadable. Each test takes the returned translator into a unique_ptr. Deleting a
 * QTranslator takes it off the application, so each test starts from English again.
 * standardButtonTexts reads the stock button texts at the moment it is called, so the same helper
 * shows English before an install and Chinese after it. The file dialog test also needs
 * useChineseLocale and FileDialogs::prepare to take effect before the dialog's texts are read.
 */
#include "app/QtTranslation.h"
#include "tests/support/TestMain.h"
#include "ui/common/FileDialogs.h"

#include <QAbstractProxyModel>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QTreeView>

#include <memory>

namespace {

// A new button box is built on each call, so its texts come from whatever translators are
// installed at that moment.
QStringList standardButtonTexts()
{
    QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Ok |
                         QDialogButtonBox::Cancel);
    QStringList texts;
    // The order Yes, No, Ok, Cancel matches the expected list in standardButtonsReadChinese.
    // Ampersands are removed so that a mnemonic such as "&Yes" compares as "Yes".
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
        // This is the baseline before any install; if a translation were still in place, the
        // Chinese check below would prove nothing.
        QCOMPARE(english.first(), QStringLiteral("Yes"));

        const Platform::Result<QTranslator *> result = installQtTranslation(qApp);
        // The failure message is read only when the result failed; on success an empty string is
        // passed.
        QVERIFY2(result.ok(), qPrintable(result ? QString() : result.failure().message));
        // Owning the translator here deletes it at the end of the test, which takes it off the
        // application for the tests that follow.
        const std::unique_ptr<QTranslator> installed(result.value());
        const QStringList chinese = standardButtonTexts();
        const QStringList expected{QStringLiteral("是"), QStringLiteral("否"), QStringLiteral("确定"),
                                   QStringLiteral("取消")};
        // The check uses startsWith rather than equality, which allows for anything the
        // translation appends after the word.
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(chinese.at(i).startsWith(expected.at(i)), qPrintable(chinese.join(QLatin1Char(' '))));
    }

    // The client's file dialog under LANG=C: Qt's own widgets, its texts, dates and types Chinese.
    void fileDialogSpeaksChinese()
    {
        // Because the run is under C, any Chinese seen below comes from useChineseLocale and the
        // translation, not from the system.
        QCOMPARE(QLocale::system().name(), QStringLiteral("C")); // the run is really under C
        useChineseLocale();
        // Non-native dialogs are needed because only Qt's own dialog has the child widgets looked
        // up by object name below.
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
        QCOMPARE(QLocale().name(), QStringLiteral("zh_CN"));
        const Platform::Result<QTranslator *> result = installQtTranslation(qApp);
        QVERIFY2(result.ok(), qPrintable(result ? QString() : result.failure().message));
        const std::unique_ptr<QTranslator> installed(result.value());

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The subfolder gives the detail view a row whose type and date columns can be checked.
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("图片")));
        QFileDialog dialog(nullptr, QStringLiteral("选择图片"), folder.path());
        FileDialogs::prepare(dialog);
        dialog.setViewMode(QFileDialog::Detail);
        auto *files = dialog.findChild<QFileSystemModel *>();
        QVERIFY(files);
        // The spy exists before show, and its count is checked before waiting, so a load that
        // already finished during show still passes.
        QSignalSpy loaded(files, &QFileSystemModel::directoryLoaded);
        dialog.show();
        QVERIFY(loaded.count() > 0 || loaded.wait(10000));

        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"))->text(), QStringLiteral("查找范围："));
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("fileTypeLabel"))->text(), QStringLiteral("文件类型："));
        const auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons->button(QDialogButtonBox::Open)->text().startsWith(QStringLiteral("打开")));
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));

        const auto *tree = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
        // The tree shows the files through its own model, so rows are looked up there under
        // tree->rootIndex(), not in the file system model itself.
        const QAbstractItemModel *shown = tree->model();
        QCOMPARE(shown->headerData(3, Qt::Horizontal).toString(), QStringLiteral("修改日期"));
        QModelIndex row;
        // The loop stops at the first row named 图片.
        for (int i = 0; i < shown->rowCount(tree->rootIndex()) && !row.isValid(); ++i) {
            const QModelIndex name = shown->index(i, 0, tree->rootIndex());
            if (name.data().toString() == QStringLiteral("图片"))
                row = name;
        }
        QVERIFY(row.isValid());
        QCOMPARE(shown->index(row.row(), 2, row.parent()).data().toString(), QStringLiteral("文件夹"));
        const QDateTime modified = files->lastModified(files->index(folder.filePath(QStringLiteral("图片"))));
        const QString date = shown->index(row.row(), 3, row.parent()).data().toString();
        // The date must equal the Chinese locale's short format and differ from the C locale's, so
        // the check fails if the dialog still formats dates under C.
        QCOMPARE(date, QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat));
        QVERIFY(date != QLocale::c().toString(modified, QLocale::ShortFormat));
    }

    // There are two unusable cases: no file at all, or a file whose bytes are not a translation.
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
        // Empty content means the file is not created at all.
        if (!content.isEmpty()) {
            QFile file(folder.filePath(QStringLiteral("qtbase_zh_CN.qm")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), content.size());
        }
        const Platform::Result<QTranslator *> result = installQtTranslation(qApp, folder.path());
        QVERIFY(!result.ok());
        // The failure message must name the file it expected in the given folder.
        QVERIFY2(result.failure().message.contains(folder.filePath(QStringLiteral("qtbase_zh_CN.qm"))),
                 qPrintable(result.failure().message));
        // Nothing may be left behind: no translator is a child of the application, and the buttons
        // still read English.
        QVERIFY(qApp->findChildren<QTranslator *>().isEmpty());
        QCOMPARE(standardButtonTexts().first(), QStringLiteral("Yes"));
    }
};

QM_TEST_MAIN(TestQtTranslation)
#include "tst_qttranslation.moc"
