/*
 * Hosts the question editor page in a web view, with a plain-text editor widget in the same place
 * that replaces the page while plain-text mode is on. The constructor builds the widgets, attaches
 * a WebChannelBridge to a GuardedWebPage and loads the editor page; the bridge's ready, send and
 * draft signals become the contract's signals. After a navigation away from the host page, or a
 * render-process crash, the bridge is reset and the page reloaded, and for crashes only while
 * RenderCrashWindow allows another recovery. setContent and clearContent go to whichever editor is
 * shown.
 */
#include "webview/AskWebView.h"

#include "ui_AskWebView.h"

#include "framework/logging/Logger.h"
#include "webview/GuardedWebPage.h"
#include "webview/ViewFactory.h"
#include "webview/WebChannelBridge.h"
#include "webview/WebPageTemplate.h"
#include "webview/WebViewSupport.h"

AskWebView::AskWebView(QObject *logger, QWidget *parent, WebViewOptions options)
    : AskViewContract(parent)
    , m_ui(std::make_unique<Ui::AskWebView>())
    , m_logger(WebViewSupport::loggerFrom(logger))
    , m_crashWindow(std::move(options.clock))
{
    ensureWebResources();
    m_ui->setupUi(this);
    // Hidden at the start to match m_plainTextMode, which is false until setPlainTextMode turns it
    // on.
    m_ui->m_plainTextEditor->hide();
    m_bridge = new WebChannelBridge(this);
    // The page is a child of the web view, so deleting the web view in the destructor deletes the
    // page with it.
    m_page = new GuardedWebPage(m_ui->m_webView);
    m_ui->m_webView->setPage(m_page);
    setupConnections();
    loadEditorPage();
}

AskWebView::~AskWebView()
{
    // The page goes first, while the bridge it talks to still exists.
    delete m_ui->m_webView;
    delete m_bridge;
}

void AskWebView::setupConnections()
{
    // The bridge is attached before its signals are connected, so no ready signal from the first
    // load is missed.
    m_bridge->attachToPage(m_page);
    connect(m_bridge, &WebChannelBridge::editorReady, this, [this]() {
        log(Logger::Info, QStringLiteral("提问编辑器就绪"));
        emit editorReady();
    });
    connect(m_bridge, &WebChannelBridge::sendMessageRequested, this, &AskViewContract::sendMessageRequested);
    connect(m_bridge, &WebChannelBridge::draftChanged, this, &AskViewContract::draftChanged);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, &AskWebView::onRenderProcessTerminated);
    // std::exchange clears the flag on every finished load, so each load this view starts logs at
    // most one failure.
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        // Refused navigations end in a failed load too; only the host's own load counts.
        if (!std::exchange(m_loadingPage, false) || ok)
            return;
        log(Logger::Error, QStringLiteral("提问编辑器页面加载失败: %1").arg(m_ui->m_webView->url().toString()));
    });
    connect(m_page, &QWebEnginePage::urlChanged, this, &AskWebView::onUrlChanged);
    // The bridge's link requests are not taken up: nothing opens from the editor.
}

void AskWebView::loadEditorPage()
{
    // The template is filled for the theme in use at load time; applyTheme changes it later
    // through the bridge.
    const Platform::Result<QString> page =
        readWebPage(QStringLiteral(":/ask_editor.html"), WebViewSupport::isDarkTheme());
    // On a missing template no load starts and m_loadingPage keeps its value.
    if (!page) {
        log(Logger::Error, QStringLiteral("无法加载提问编辑器 HTML 模板"));
        return;
    }
    m_loadingPage = true;
    m_page->loadHostPage(page.value());
}

void AskWebView::onUrlChanged(const QUrl &url)
{
    // The host page's own address is the normal case; anything else means the page was taken
    // elsewhere.
    if (WebViewSupport::isHostPageUrl(url))
        return;
    log(Logger::Warning, QStringLiteral("提问编辑器页面被导航到 %1，重新加载").arg(url.toString()));
    // The page's earlier readiness no longer holds; the reload's editorReady restores it.
    m_bridge->resetReady();
    loadEditorPage();
}

void AskWebView::onRenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    log(Logger::Error,
        QStringLiteral("WebEngine 渲染进程终止（提问编辑器）: status=%1 exitCode=%2").arg(int(status)).arg(exitCode));
    // Whatever is sent from now on waits for the new page.
    m_bridge->resetReady();
    // noteCrash decides whether this crash still allows a reload; past the limit the view stays
    // without a page and only the message is emitted.
    if (m_crashWindow.noteCrash()) {
        emit rendererCrashed(QStringLiteral("编辑器组件已自动恢复（未提交的草稿可能丢失）"));
        loadEditorPage();
        return;
    }
    log(Logger::Error, QStringLiteral("提问编辑器渲染进程反复异常，停止自动恢复"));
    emit rendererCrashed(QStringLiteral("编辑器组件异常，请切换页面后重试"));
}

void AskWebView::requestContent()
{
    // The content arrives later through the callback, which turns it into contentReady.
    m_bridge->requestContent([this](const QString &content) { emit contentReady(content); });
}

void AskWebView::setContent(const QString &html)
{
    // In plain-text mode the HTML goes to the plain-text editor and the page is not touched.
    if (m_plainTextMode)
        m_ui->m_plainTextEditor->setHtml(html);
    else
        m_bridge->setContent(html);
}

void AskWebView::clearContent()
{
    if (m_plainTextMode)
        m_ui->m_plainTextEditor->clear();
    else
        m_bridge->callJs(QStringLiteral("clearContent"));
}

void AskWebView::applyTheme(bool dark)
{
    // The theme switch is sent before the design tokens for that theme.
    m_bridge->toggleTheme(dark);
    m_bridge->applyThemeTokens(WebViewSupport::pageCssVariables(dark));
}

void AskWebView::setWordWrap(bool wrap)
{
    // Only the page wraps; the plain-text editor is not changed.
    m_bridge->setWordWrap(wrap);
}

void AskWebView::insertImage(const QString &dataUri)
{
    // The data URI goes as the argument of the page's insertImage.
    m_bridge->callJs(QStringLiteral("insertImage"), dataUri);
}

bool AskWebView::isPlainTextMode() const
{
    return m_plainTextMode;
}

void AskWebView::setPlainTextMode(bool on)
{
    // Only visibility changes: neither editor's text is copied to the other.
    m_plainTextMode = on;
    m_ui->m_webView->setVisible(!on);
    m_ui->m_plainTextEditor->setVisible(on);
}

void AskWebView::log(int level, const QString &text) const
{
    WebViewSupport::log(m_logger, level, text);
}
