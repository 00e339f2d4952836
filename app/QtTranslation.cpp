#include "app/QtTranslation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTranslator>

QtTranslationResult installQtTranslation(QCoreApplication *application, const QString &folder)
{
    QtTranslationResult result;
    auto *translator = new QTranslator(application);
    const QString name = QStringLiteral("qtbase_zh_CN");
    if (!translator->load(name, folder) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        result.message =
            QStringLiteral("Qt 中文翻译未能加载: %1").arg(QDir(folder).filePath(name + QStringLiteral(".qm")));
        return result;
    }
    result.translator = translator;
    return result;
}

void useChineseLocale()
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
}
