#pragma once

#include <QLibraryInfo>
#include <QString>

class QCoreApplication;
class QTranslator;

// Qt's own Simplified Chinese translation, so that standard buttons and dialogs read 是/否/确定/取消
// beside the client's own Chinese texts.
struct QtTranslationResult
{
    // Installed on the application and owned by it; null when the translation could not be loaded.
    QTranslator *translator = nullptr;
    // Why it was not loaded; empty on success.
    QString message;

    bool ok() const { return translator != nullptr; }
};

// Loads "qtbase_zh_CN.qm" from the folder (Qt's translations folder by default) and installs it. A
// missing or unreadable file installs nothing: the program goes on with Qt's English texts.
QtTranslationResult installQtTranslation(QCoreApplication *application,
                                         const QString &folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath));

// Chinese dates, numbers and standard texts whatever the system's locale: the default locale
// becomes zh_CN, and dialogs are Qt's own, which speak the loaded translation (a native one would
// speak the system's language). Call before the first window is made.
void useChineseLocale();
