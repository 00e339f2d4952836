#pragma once

#include <QUrl>

class Logger;
class QObject;
class QString;

// Helpers the two web views share.
namespace WebViewSupport {

Logger *loggerFrom(QObject *logger);
void log(Logger *logger, int level, const QString &text);
bool isDarkTheme();
// Whether the page shows the address the host loaded (a fragment does not count as leaving).
bool isHostPageUrl(const QUrl &url);
void openInSystemBrowser(const QUrl &url);

} // namespace WebViewSupport
