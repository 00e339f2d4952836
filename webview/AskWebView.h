#pragma once

#include "webview/AskViewContract.h"
#include "webview/RenderCrashWindow.h"
#include "webview/WebViewOptions.h"

#include <QWebEnginePage>

#include <memory>

class GuardedWebPage;
class Logger;
class WebChannelBridge;

namespace Ui {
class AskWebView;
}

// The question editor: the page "ask_editor.html" in a web view, reached through a WebChannelBridge.
// It reloads its page after a render-process crash, at most three times within a minute. Nothing
// opens from it: a click on a link places the caret, and the options' openExternal is not used.
class AskWebView : public AskViewContract
{
    Q_OBJECT
public:
    AskWebView(QObject *logger, QWidget *parent, WebViewOptions options = {});
    ~AskWebView() override;

    void requestContent() override;
    void setContent(const QString &html) override;
    void clearContent() override;
    void applyTheme(bool dark) override;
    void setWordWrap(bool wrap) override;
    void insertImage(const QString &dataUri) override;
    bool isPlainTextMode() const override;
    void setPlainTextMode(bool on) override;

private slots:
    void onRenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);

private:
    void setupConnections();
    void loadEditorPage();
    void onUrlChanged(const QUrl &url);
    void log(int level, const QString &text) const;

    std::unique_ptr<Ui::AskWebView> m_ui;
    Logger *m_logger = nullptr;
    WebChannelBridge *m_bridge = nullptr;
    GuardedWebPage *m_page = nullptr;
    bool m_plainTextMode = false;
    RenderCrashWindow m_crashWindow;
    bool m_loadingPage = false;
};
