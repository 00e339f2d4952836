/*
 * Connects a web page to native code through a channel object registered as "bridge": page scripts
 * call its slots, and native calls reach the page as script statements. Until the page reports
 * ready, plain statements queue in order, only the latest setContent statement is kept, and a
 * content request becomes a flag. flushPending sends them in that order, so the request is
 * answered after the content. resetReady returns to queuing for a reloaded page, and nothing is
 * sent before attachToPage sets the page.
 */
#include "webview/WebChannelBridge.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QWebChannel>
#include <QWebEnginePage>

namespace {

// Without a callback the result is not awaited. With one, the script's result value is ignored and
// done only signals completion. World 0 is the page's main world.
void runInPage(QWebEnginePage *page, const QString &statement, std::function<void()> done)
{
    if (!done) {
        page->runJavaScript(statement, 0);
        return;
    }
    page->runJavaScript(statement, 0, [done = std::move(done)](const QVariant &) { done(); });
}

} // namespace

WebChannelBridge::WebChannelBridge(QObject *parent, ScriptRunner runner)
    : QObject(parent)
    , m_runner(runner ? std::move(runner) : ScriptRunner(runInPage))
{}

WebChannelBridge::~WebChannelBridge() = default;

void WebChannelBridge::attachToPage(QWebEnginePage *page)
{
    m_page = page;
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QStringLiteral("bridge"), this);
    page->setWebChannel(m_channel, 0);
}

// Escapes for a single-quoted script literal. Backslashes go first so the backslashes added for
// quotes and line breaks are not doubled, e.g. it's becomes it\'s.
QString WebChannelBridge::escapeForScriptLiteral(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\''), QLatin1String("\\'"));
    escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    escaped.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return escaped;
}

// An empty argument gives a call with no arguments, such as getContent(). Otherwise the argument
// is passed as one quoted string, so toggleTheme receives 'true' or 'false' as text.
QString WebChannelBridge::callStatement(const QString &name, const QString &argument)
{
    if (argument.isEmpty())
        return name + QLatin1String("();");
    return name + QLatin1String("('") + escapeForScriptLiteral(argument) + QLatin1String("');");
}

QString WebChannelBridge::contentStatement(const QString &html)
{
    // Base64 needs no escaping inside the literal.
    return QStringLiteral("setContent('%1');").arg(QString::fromLatin1(html.toUtf8().toBase64()));
}

void WebChannelBridge::callJs(const QString &name, const QString &argument)
{
    if (!m_page)
        return;
    runScript(callStatement(name, argument));
}

void WebChannelBridge::runScript(const QString &statement)
{
    if (!m_page)
        return;
    if (m_ready)
        execute(statement);
    else
        m_pendingScripts.append(statement);
}

// Before the page is ready, each call replaces the queued content statement instead of adding to
// it, so only the last content is sent.
void WebChannelBridge::setContent(const QString &html)
{
    if (!m_page)
        return;
    const QString statement = contentStatement(html);
    if (m_ready)
        execute(statement);
    else
        m_pendingContentScript = statement;
}

void WebChannelBridge::requestContent(ContentCallback callback)
{
    m_contentCallback = std::move(callback);
    if (!m_page)
        return;
    // Asked before the page is ready, the page answers after it has taken the content sent meanwhile:
    // one request, run last, whatever the order of sending.
    if (!m_ready) {
        m_contentRequestPending = true;
        return;
    }
    callJs(QStringLiteral("getContent"));
}

void WebChannelBridge::toggleTheme(bool dark)
{
    callJs(QStringLiteral("toggleTheme"), dark ? QStringLiteral("true") : QStringLiteral("false"));
}

void WebChannelBridge::applyThemeTokens(const QString &css)
{
    if (!css.isEmpty())
        callJs(QStringLiteral("applyThemeTokens"), css);
}

void WebChannelBridge::setWordWrap(bool wrap)
{
    runScript(QStringLiteral("document.getElementById('editor').style.whiteSpace = '%1';")
                  .arg(wrap ? QStringLiteral("pre-wrap") : QStringLiteral("pre")));
}

void WebChannelBridge::flushPending()
{
    if (!m_page)
        return;
    const QStringList scripts = std::exchange(m_pendingScripts, {});
    for (const QString &statement : scripts)
        execute(statement);
    const QString content = std::exchange(m_pendingContentScript, {});
    if (!content.isEmpty())
        execute(content);
    // The flag is cleared as it is read, so a flush sends at most one getContent.
    if (std::exchange(m_contentRequestPending, false))
        callJs(QStringLiteral("getContent"));
}

void WebChannelBridge::resetReady()
{
    m_ready = false;
    // A request the old page will never answer is asked again of the new one.
    if (m_contentCallback)
        m_contentRequestPending = true;
}

// Returns false instead of queuing when there is no page or it is not ready. The caller then knows
// the statement was not sent, and done is not kept.
bool WebChannelBridge::runTracked(const QString &statement, std::function<void()> done)
{
    if (!m_page || !m_ready)
        return false;
    execute(statement, std::move(done));
    return true;
}

void WebChannelBridge::execute(const QString &statement, std::function<void()> done)
{
    m_runner(m_page, statement, std::move(done));
}

void WebChannelBridge::becomeReady()
{
    m_ready = true;
    flushPending();
}

void WebChannelBridge::onEditorReady()
{
    becomeReady();
    emit editorReady();
}

void WebChannelBridge::onAnswerReady()
{
    becomeReady();
    emit answerReady();
}

void WebChannelBridge::onSendMessage()
{
    emit sendMessageRequested();
}

void WebChannelBridge::receiveContent(QString content)
{
    // Content that arrives while no callback waits is dropped, so each callback runs at most once.
    if (!m_contentCallback)
        return;
    // Taken out first: the callback may store a new one.
    const ContentCallback callback = std::exchange(m_contentCallback, {});
    callback(content);
}

void WebChannelBridge::onDraftChanged(QString html)
{
    emit draftChanged(html);
}

// Returns false when there is no clipboard to write to.
bool WebChannelBridge::copyToClipboard(QString text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text);
    return true;
}

void WebChannelBridge::openLink(QString url)
{
    // StrictMode refuses malformed input instead of repairing it. Addresses without a host are
    // ignored, and only http and https are passed on; every other scheme is dropped without
    // notice.
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme();
    if (!address.isValid() || address.host().isEmpty())
        return;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        emit externalLinkRequested(address);
}
