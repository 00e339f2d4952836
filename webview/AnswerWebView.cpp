#include "webview/AnswerWebView.h"

#include "ui_AnswerWebView.h"

#include "framework/logging/Logger.h"
#include "webview/GuardedWebPage.h"
#include "webview/MarkdownRenderer.h"
#include "webview/ViewFactory.h"
#include "webview/WebChannelBridge.h"
#include "webview/WebPageTemplate.h"
#include "webview/WebViewSupport.h"

#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

namespace {

QString base64Of(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// The address of a picture the page may show: http or https with a host, fully percent-encoded, or
// a base64 data address of a raster picture as it is; empty otherwise.
QString pictureAddress(const QString &url)
{
    static const QRegularExpression embedded(
        QStringLiteral("^data:image/(png|jpeg|gif|webp);base64,[A-Za-z0-9+/]*={0,2}$"));
    if (url.startsWith(QLatin1String("data:")))
        return embedded.match(url).hasMatch() ? url : QString();
    const QUrl address(url);
    const QString scheme = address.scheme();
    if (!address.isValid() || address.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QString();
    return address.toString(QUrl::FullyEncoded);
}

// Where a long answer is cut for the page: the last blank line (a block boundary) in the second
// half of the bound, else the last line end, else the bound itself (never inside a surrogate pair).
qsizetype cutPosition(const QString &markdown, qsizetype bound)
{
    const qsizetype blankLine = markdown.lastIndexOf(QLatin1String("\n\n"), bound - 2);
    if (blankLine >= bound / 2)
        return blankLine + 2;
    const qsizetype lineEnd = markdown.lastIndexOf(QLatin1Char('\n'), bound - 1);
    if (lineEnd >= bound / 2)
        return lineEnd + 1;
    return markdown[bound - 1].isHighSurrogate() ? bound - 1 : bound;
}

// Whether the text leaves a code fence open at its end.
bool endsInsideFence(QStringView text)
{
    bool inside = false;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = text.indexOf(u'\n', at);
        if (end < 0)
            end = text.size();
        if (text.mid(at, end - at).trimmed().startsWith(u"```"))
            inside = !inside;
        at = end + 1;
    }
    return inside;
}

} // namespace

QString AnswerWebView::shownMarkdown(const QString &markdown)
{
    if (markdown.size() <= kMaxShownLength)
        return markdown;
    const qsizetype cut = cutPosition(markdown, kMaxShownLength);
    QString shown = markdown.left(cut);
    if (!shown.endsWith(QLatin1Char('\n')))
        shown += QLatin1Char('\n');
    if (endsInsideFence(shown))
        shown += QLatin1String("```\n");
    shown += QStringLiteral("\n---\n\n**回答过长（共 %1 字），此处只显示前 %2 字，完整内容见「原始答案」。**\n")
                 .arg(markdown.size())
                 .arg(cut);
    return shown;
}

AnswerWebView::AnswerWebView(QObject *logger, QWidget *parent, WebViewOptions options)
    : AnswerViewContract(parent)
    , m_ui(std::make_unique<Ui::AnswerWebView>())
    , m_logger(WebViewSupport::loggerFrom(logger))
    , m_crashWindow(options.clock)
    , m_options(std::move(options))
{
    ensureWebResources();
    m_ui->setupUi(this);
    m_bridge = new WebChannelBridge(this);
    m_page = new GuardedWebPage(m_ui->m_webView);
    m_ui->m_webView->setPage(m_page);
    // Nothing dropped on an answer has a use; the page refuses drops as well.
    m_ui->m_webView->setAcceptDrops(false);

    m_bridge->attachToPage(m_page);
    connect(m_bridge, &WebChannelBridge::answerReady, this, &AnswerWebView::onViewerReady);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, &AnswerWebView::onRenderProcessTerminated);
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        // Refused navigations end in a failed load too; only the host's own load counts.
        if (!std::exchange(m_loadingPage, false) || ok)
            return;
        log(Logger::Error, QStringLiteral("回答视图页面加载失败: %1").arg(m_ui->m_webView->url().toString()));
    });
    connect(m_page, &QWebEnginePage::urlChanged, this, &AnswerWebView::onUrlChanged);
    connect(m_bridge, &WebChannelBridge::externalLinkRequested, this, [this](const QUrl &url) {
        if (m_options.openExternal)
            m_options.openExternal(url);
        else
            WebViewSupport::openInSystemBrowser(url);
    });
    loadViewerPage();
}

AnswerWebView::~AnswerWebView()
{
    m_closing = true;
    // The page goes first, while the bridge it talks to still exists.
    delete m_ui->m_webView;
    delete m_bridge;
}

void AnswerWebView::loadViewerPage()
{
    const Platform::Result<QString> page =
        readWebPage(QStringLiteral(":/answer_viewer.html"), WebViewSupport::isDarkTheme());
    if (!page) {
        log(Logger::Error, QStringLiteral("无法加载回答视图 HTML 模板"));
        return;
    }
    m_loadingPage = true;
    m_page->loadHostPage(page.value());
}

void AnswerWebView::onViewerReady()
{
    log(Logger::Info, QStringLiteral("回答视图就绪"));
    // A new page shows nothing yet: whatever there is to show goes to it whole.
    m_inFlight = false;
    if (std::exchange(m_rerenderPending, false) || m_pending != Update::None)
        requestUpdate(Update::Whole);
    else
        sendUpdate();
    emit answerReady();
}

void AnswerWebView::pageGone()
{
    m_bridge->resetReady();
    m_inFlight = false;
    ++m_pageGeneration;
    m_planner.invalidate();
    m_rerenderPending = true;
    // The new page starts at the top with nothing under the answer.
    m_pictureStale = !m_picture.isEmpty();
    m_followAgain = false;
    m_scroll = m_streaming ? Scroll::Follow : Scroll::Keep;
}

void AnswerWebView::onUrlChanged(const QUrl &url)
{
    if (WebViewSupport::isHostPageUrl(url))
        return;
    log(Logger::Warning, QStringLiteral("回答视图页面被导航到 %1，重新加载").arg(url.toString()));
    pageGone();
    loadViewerPage();
}

void AnswerWebView::onRenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    log(Logger::Error,
        QStringLiteral("WebEngine 渲染进程终止（回答视图）: status=%1 exitCode=%2").arg(int(status)).arg(exitCode));
    // The page's answers to updates in flight never come; what is sent from now on waits for the
    // new page, which gets the whole answer.
    pageGone();
    if (m_crashWindow.noteCrash()) {
        emit rendererCrashed(QStringLiteral("回答显示组件已自动恢复"));
        loadViewerPage();
        return;
    }
    log(Logger::Error, QStringLiteral("回答视图渲染进程反复异常，停止自动恢复"));
    emit rendererCrashed(QStringLiteral("回答显示组件异常，请切换页面后重试"));
}

void AnswerWebView::setAnswer(const QString &markdown, bool dark, bool showStatement, const QString &statement)
{
    // The final answer of a stream is the text already shown: only its statement is new, and a tail
    // update shows what a whole render would without sending the whole answer again.
    const bool sameText = !m_showsHtml && !markdown.isEmpty() && markdown == m_markdown && dark == m_dark;
    // The final text of a stream keeps following it; any other answer is shown from its start.
    const bool endsStream = m_streaming && !m_showsHtml && markdown.startsWith(m_markdown);
    m_streaming = false;
    requestScroll(endsStream ? Scroll::Follow : Scroll::Top);
    removePicture();
    m_markdown = markdown;
    m_dark = dark;
    m_showStatement = showStatement;
    m_statement = statement;
    m_showsHtml = false;
    requestUpdate(sameText ? Update::Tail : Update::Whole);
}

void AnswerWebView::setHtml(const QString &html)
{
    m_markdown.clear();
    m_showsHtml = true;
    m_html = html;
    m_streaming = false;
    requestScroll(Scroll::Top);
    removePicture();
    requestUpdate(Update::Whole);
}

void AnswerWebView::appendMarkdown(const QString &chunk)
{
    m_markdown += chunk;
    m_showsHtml = false;
    m_html.clear();
    m_streaming = true;
    requestScroll(Scroll::Follow);
    requestUpdate(Update::Tail);
}

void AnswerWebView::clearContent()
{
    m_markdown.clear();
    m_showsHtml = false;
    m_html.clear();
    m_pending = Update::None;
    m_planner.invalidate();
    m_streaming = false;
    m_scroll = Scroll::Keep;
    m_followAgain = false;
    // The page's clearContent also removes the picture and starts following again.
    m_picture.clear();
    m_pictureStale = false;
    m_bridge->callJs(QStringLiteral("clearContent"));
}

void AnswerWebView::applyTheme(bool dark)
{
    m_dark = dark;
    m_bridge->toggleTheme(dark);
    m_bridge->applyThemeTokens(WebViewSupport::pageCssVariables(dark));
    if (!m_markdown.isEmpty())
        requestUpdate(Update::Whole);
}

QString AnswerWebView::markdown() const
{
    return m_markdown;
}

void AnswerWebView::setPicture(const QString &url)
{
    const QString address = pictureAddress(url);
    if (!url.isEmpty() && address.isEmpty()) {
        log(Logger::Warning, QStringLiteral("忽略不是 http(s) 地址或图片数据的绘画结果图片"));
        return;
    }
    if (address == m_picture)
        return;
    m_picture = address;
    m_pictureStale = true;
    sendUpdate();
}

void AnswerWebView::removePicture()
{
    if (m_picture.isEmpty())
        return;
    m_picture.clear();
    m_pictureStale = true;
}

void AnswerWebView::requestScroll(Scroll scroll)
{
    if (scroll == Scroll::Keep)
        return;
    m_scroll = scroll;
    if (scroll == Scroll::Top)
        m_followAgain = true;
}

void AnswerWebView::requestUpdate(Update kind)
{
    if (kind == Update::Whole || !m_options.incrementalUpdates)
        m_pending = Update::Whole;
    else if (m_pending == Update::None)
        m_pending = Update::Tail;
    sendUpdate();
}

QString AnswerWebView::wholeDocument() const
{
    if (m_showsHtml)
        return m_html;
    return markdownToHtmlDocument(shownMarkdown(m_markdown), m_dark, m_showStatement, m_statement);
}

void AnswerWebView::sendUpdate()
{
    if (m_inFlight || (m_pending == Update::None && !m_pictureStale) || m_closing || !m_bridge->isReady())
        return;
    const Update kind = std::exchange(m_pending, Update::None);
    QString statement;
    if (m_pictureStale)
        statement = QStringLiteral("setPicture('%1');").arg(base64Of(m_picture));
    if (kind != Update::None) {
        if (kind == Update::Whole) {
            statement += WebChannelBridge::contentStatement(wholeDocument());
            m_planner.invalidate();
        } else {
            statement +=
                m_planner.nextStatement(shownMarkdown(m_markdown), m_dark, m_showStatement, m_statement, !m_streaming);
        }
        // The reader's position is read before the page changes and placed after.
        const QString placement = m_scroll == Scroll::Top      ? QStringLiteral("top")
                                  : m_scroll == Scroll::Follow ? QStringLiteral("follow")
                                                               : QStringLiteral("keep");
        statement =
            QStringLiteral("beginUpdate(%1);").arg(m_followAgain ? QLatin1String("true") : QLatin1String("false")) +
            statement + QStringLiteral("endUpdate('%1');").arg(placement);
    }
    QPointer<AnswerWebView> self(this);
    const quint64 generation = m_pageGeneration;
    m_inFlight = m_bridge->runTracked(statement, [self, generation]() {
        if (!self || self->m_closing || generation != self->m_pageGeneration)
            return;
        self->m_inFlight = false;
        self->sendUpdate();
    });
    if (m_inFlight) {
        m_pictureStale = false;
        if (kind != Update::None) {
            m_scroll = Scroll::Keep;
            m_followAgain = false;
        }
    } else if (kind != Update::None) {
        // Not sent: the page shows none of it, so the next update starts over whole.
        m_planner.invalidate();
        m_pending = Update::Whole;
    }
}

void AnswerWebView::log(int level, const QString &text) const
{
    WebViewSupport::log(m_logger, level, text);
}
