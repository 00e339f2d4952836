#pragma once

#include "webview/AnswerStreamPlanner.h"
#include "webview/AnswerViewContract.h"
#include "webview/RenderCrashWindow.h"
#include "webview/WebViewOptions.h"

#include <QWebEnginePage>

#include <memory>

class GuardedWebPage;
class Logger;
class WebChannelBridge;

namespace Ui {
class AnswerWebView;
}

// The answer viewer: the page "answer_viewer.html" in a web view, reached through a
// WebChannelBridge. It keeps the whole markdown text of the answer; at most one update is on its way
// to the page at a time, always carrying the newest text. While an answer streams only the changed
// tail is replaced, and the page keeps the end of such an answer in view until the reader scrolls
// away from it. A picture may stand under the answer. It reloads its page after a render-process
// crash, at most three times a minute. Remote images in an answer wait for a click; an answer past
// kMaxShownLength shows only its start.
class AnswerWebView : public AnswerViewContract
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
    void setPicture(const QString &url) override;

    // The most of an answer's text the page renders. A renderer grows to about 75 times the text it
    // lays out and dies at a few GB; real answers stay far below this bound.
    static constexpr qsizetype kMaxShownLength = 1'000'000;
    // The text the page renders: the whole answer, or, past the bound, its start cut at a block
    // boundary and a note that the rest is in the raw answer.
    static QString shownMarkdown(const QString &markdown);

private slots:
    void onViewerReady();
    void onRenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);

private:
    enum class Update { None, Whole, Tail };
    // Where the next update leaves the reading position: as it is, at the start of a new answer, or
    // at the end of a streaming one unless the reader has scrolled away from it.
    enum class Scroll { Keep, Top, Follow };

    void loadViewerPage();
    void onUrlChanged(const QUrl &url);
    void pageGone();
    void requestUpdate(Update kind);
    void requestScroll(Scroll scroll);
    void removePicture();
    void sendUpdate();
    QString wholeDocument() const;
    void log(int level, const QString &text) const;

    std::unique_ptr<Ui::AnswerWebView> m_ui;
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
    // The last content came in appended pieces.
    bool m_streaming = false;
    Scroll m_scroll = Scroll::Keep;
    // The next update forgets that the reader scrolled away.
    bool m_followAgain = false;
    // The address of the picture under the answer (empty: none), and whether the page lacks it.
    QString m_picture;
    bool m_pictureStale = false;
    bool m_loadingPage = false;
    bool m_closing = false;
};
