#include "webview/ExportTypesetter.h"

#include "webview/GuardedWebPage.h"
#include "webview/ViewFactory.h"
#include "webview/WebPageTemplate.h"

#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <utility>

ExportTypesetter::ExportTypesetter(QObject *parent)
    : QObject(parent)
{
    ensureWebResources();
    m_page = new GuardedWebPage(this);
    connect(m_page, &QWebEnginePage::loadFinished, this, &ExportTypesetter::onLoadFinished);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, &ExportTypesetter::onRenderProcessTerminated);
    loadPage();
}

ExportTypesetter::~ExportTypesetter()
{
    // Callbacks of the page's scripts check the generation; none may reach a half-destroyed object.
    ++m_generation;
}

void ExportTypesetter::loadPage()
{
    const Platform::Result<QString> page = readWebPage(QStringLiteral(":/answer_export.html"), false);
    if (!page) {
        m_state = State::Broken;
        return;
    }
    m_state = State::Loading;
    m_loading = true;
    m_page->loadHostPage(page.value());
}

void ExportTypesetter::onLoadFinished(bool ok)
{
    // Refused navigations end in a failed load too; only the host's own load counts.
    if (!std::exchange(m_loading, false))
        return;
    if (!ok) {
        m_state = State::Broken;
        send();
        return;
    }
    // The libraries are checked once: a page without them gives every answer back untouched.
    const QPointer<ExportTypesetter> self(this);
    const quint64 generation = m_generation;
    m_page->runJavaScript(QStringLiteral("exportReady()"), [self, generation](const QVariant &ready) {
        if (!self || generation != self->m_generation)
            return;
        self->m_state = ready.toBool() ? State::Ready : State::Broken;
        self->send();
    });
}

void ExportTypesetter::onRenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    Q_UNUSED(status);
    Q_UNUSED(exitCode);
    // Answers to scripts sent to the dead page never come.
    ++m_generation;
    if (m_sent)
        finish(m_body, false);
    if (m_reloads < kMaxReloads) {
        ++m_reloads;
        loadPage();
    } else {
        m_state = State::Broken;
    }
}

bool ExportTypesetter::typeset(const QString &body, Done done)
{
    if (m_pending)
        return false;
    m_pending = true;
    m_sent = false;
    m_body = body;
    m_done = std::move(done);
    // done is never called from inside this call, even when the page is broken.
    QTimer::singleShot(0, this, &ExportTypesetter::send);
    return true;
}

void ExportTypesetter::send()
{
    if (!m_pending || m_sent || m_state == State::Loading)
        return;
    if (m_state == State::Broken) {
        finish(m_body, false);
        return;
    }
    m_sent = true;
    const QString statement =
        QStringLiteral("typesetForExport('%1')").arg(QString::fromLatin1(m_body.toUtf8().toBase64()));
    const QPointer<ExportTypesetter> self(this);
    const quint64 generation = m_generation;
    m_page->runJavaScript(statement, [self, generation](const QVariant &markup) {
        if (!self || generation != self->m_generation)
            return;
        if (markup.typeId() == QMetaType::QString)
            self->finish(markup.toString(), true);
        else
            self->finish(self->m_body, false);
    });
}

void ExportTypesetter::finish(QString markup, bool typeset)
{
    m_pending = false;
    m_sent = false;
    m_body.clear();
    // The callback may ask for the next answer at once.
    const Done done = std::exchange(m_done, nullptr);
    if (done)
        done(markup, typeset);
}
