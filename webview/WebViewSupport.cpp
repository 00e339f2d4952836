/*
 * Thin wrappers the web views share over the logger, theme manager, design tokens and desktop
 * services, so callers need not reach those types directly.
 */
#include "webview/WebViewSupport.h"

#include "framework/logging/LogStream.h"
#include "framework/logging/Logger.h"
#include "toolkitui/DesignTokens.h"
#include "toolkitui/FontSize.h"
#include "toolkitui/ThemeManager.h"
#include "webview/GuardedWebPage.h"

#include <QDesktopServices>

namespace WebViewSupport {

Logger *loggerFrom(QObject *logger)
{
    // Null when the object is not a Logger.
    return qobject_cast<Logger *>(logger);
}

void log(Logger *logger, int level, const QString &text)
{
    // Constructing the LogStream is the whole job; nothing else uses it.
    LogStream line(logger, level, text);
}

bool isDarkTheme()
{
    return ToolkitUI::ThemeManager::instance()->isDark();
}

QString pageCssVariables(bool dark)
{
    const auto *themes = ToolkitUI::ThemeManager::instance();
    return ToolkitUI::DesignTokens::cssVariables(dark) + ToolkitUI::FontSize::cssVariables(themes->fontSizeLevel());
}

bool isHostPageUrl(const QUrl &url)
{
    // An empty URL counts as the host page, and so does the base URL with a fragment, since the
    // fragment is removed before comparing.
    return url.isEmpty() || url.adjusted(QUrl::RemoveFragment) == GuardedWebPage::baseUrl();
}

void openInSystemBrowser(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

} // namespace WebViewSupport
