#pragma once

#include <QString>
#include <QUrl>

class Logger;
class QObject;

// Helpers the two web views share.
namespace WebViewSupport {

Logger *loggerFrom(QObject *logger);
void log(Logger *logger, int level, const QString &text);
bool isDarkTheme();
// The design tokens of the mode and the interface's text scale, as the pages' CSS variables.
QString pageCssVariables(bool dark);
// Whether the page shows the address the host loaded (a fragment does not count as leaving).
bool isHostPageUrl(const QUrl &url);
void openInSystemBrowser(const QUrl &url);

} // namespace WebViewSupport
