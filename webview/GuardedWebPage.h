#pragma once

#include <QUrl>
#include <QWebEnginePage>

// A page that cannot be navigated away from: only the load the host itself starts is accepted;
// link clicks, scripted navigation, form submissions, reloads, history moves and drops are refused,
// and no window opens.
class GuardedWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit GuardedWebPage(QObject *parent);

    // The address every page is loaded with: a qrc base makes the page a secure context.
    static QUrl baseUrl();

    // Loads the host's page text; the one navigation it starts is accepted.
    void loadHostPage(const QString &html);

    // Whether a navigation may proceed: only the host's own load (armed, main frame, typed).
    static bool isAccepted(NavigationType type, bool isMainFrame, bool armed);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    bool m_armed = false;
};
