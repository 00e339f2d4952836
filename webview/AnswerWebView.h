#pragma once

#include "ui_AnswerWebView.h"
#include "webview/AnswerStreamPlanner.h"
#include "webview/AnswerViewContract.h"
#include "webview/RenderCrashWindow.h"
#include "webview/WebViewOptions.h"

#include <QWebEnginePage>

class GuardedWebPage;
class Logger;
class WebChannelBridge;

// The answer viewer: the page "answer_viewer.html" in a web view, reached through a
// WebChannelBridge. It keeps the whole markdown text of the answer; at most one update is on its way
// to the page at a time, always carrying the newest text. While an answer streams only the changed
// tail is replaced. It reloads its page after a render-process crash, at most three times a minute.
class AnswerWebView
    : public AnswerViewContract
    , private Ui::AnswerWebView
{
    Q_OBJECT
public:
    AnswerWebView(QObject *logger, QWidget *parent, WebViewOptions options = {});
    ~AnswerWebView() override;

    void setAnswer(const QString &markdown, bool dark, bool showStatement, const QString &statement) override;
    void setHtml(const QString &html) override;
    void appendMarkdown(const QString &chunk) override;
    void clearContent() override;
    void applyTheme(bool dark) override;
    QString markdown() const override;

private slots:
    void onViewerReady();
    void onRenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);

private:
    enum class Update { None, Whole, Tail };

    void loadViewerPage();
    void onUrlChanged(const QUrl &url);
    void pageGone();
    void requestUpdate(Update kind);
    void sendUpdate();
    QString wholeDocument() const;
    void log(int level, const QString &text) const;

    Logger *m_logger = nullptr;
    WebChannelBridge *m_bridge = nullptr;
    GuardedWebPage *m_page = nullptr;
    QString m_markdown;
    bool m_dark = false;
    bool m_showStatement = false;
    QString m_statement;
    bool m_rerenderPending = false;
    RenderCrashWindow m_crashWindow;
    WebViewOptions m_options;

    // Content set with setHtml, shown as it is (and again after a crash).
    bool m_showsHtml = false;
    QString m_html;
    // What the page still has to get, and whether an update is on its way.
    Update m_pending = Update::None;
    bool m_inFlight = false;
    // Distinguishes the answers of one page from those of an earlier one.
    quint64 m_pageGeneration = 0;
    AnswerStreamPlanner m_planner;
    bool m_loadingPage = false;
    bool m_closing = false;
};
