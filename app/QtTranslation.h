#pragma once

#include "platform/Result.h"

#include <QLibraryInfo>
#include <QString>

class QCoreApplication;
class QTranslator;

// Qt's own Simplified Chinese translation, so that standard buttons and dialogs read 是/否/确定/取消
// beside the client's own Chinese texts.
//
// Loads "qtbase_zh_CN.qm" from the folder (Qt's translations folder by default) and installs it; the
// translator is the application's child. A missing or unreadable file installs nothing and fails
// with kind Io: the program goes on with Qt's English texts.
Platform::Result<QTranslator *>
installQtTranslation(QCoreApplication *application,
                     const QString &folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath));

// Chinese dates, numbers and standard texts whatever the system's locale: the default locale
// becomes zh_CN, and dialogs are Qt's own, which speak the loaded translation (a native one would
// speak the system's language). Call before the first window is made.
void useChineseLocale();
