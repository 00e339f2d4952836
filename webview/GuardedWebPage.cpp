/*
 * Sets up a web page with restrictive settings and a one-shot navigation guard. loadHostPage arms
 * a flag before loading the host's text; the first main-frame typed navigation is accepted and
 * disarms it, so every later request is refused until loadHostPage is called again.
 */
#include "webview/GuardedWebPage.h"

#include <QWebEngineSettings>

GuardedWebPage::GuardedWebPage(QObject *parent)
    : QWebEnginePage(parent)
{
    QWebEngineSettings *s = settings();
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
}

QUrl GuardedWebPage::baseUrl()
{
    return QUrl(QStringLiteral("qrc:/"));
}

void GuardedWebPage::loadHostPage(const QString &html)
{
    // Armed before setHtml, because setHtml starts the navigation that acceptNavigationRequest
    // must accept.
    m_armed = true;
    setHtml(html, baseUrl());
}

bool GuardedWebPage::isAccepted(NavigationType type, bool isMainFrame, bool armed)
{
    return armed && isMainFrame && type == NavigationTypeTyped;
}

bool GuardedWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    Q_UNUSED(url);
    const bool accepted = isAccepted(type, isMainFrame, m_armed);
    // Consumed here, so a later navigation typed as the host's is still refused.
    if (accepted)
        m_armed = false;
    return accepted;
}

QWebEnginePage *GuardedWebPage::createWindow(WebWindowType type)
{
    Q_UNUSED(type);
    // No page is returned, so no window opens.
    return nullptr;
}
