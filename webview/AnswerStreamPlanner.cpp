#include "webview/AnswerStreamPlanner.h"

#include "chat/TextFormat.h"
#include "webview/MarkdownRenderer.h"

namespace {

QString base64(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// Everything of the document in front of its content: the style of the mode.
QString documentHead(const AnswerRenderer &renderer, bool dark)
{
    const QString empty = renderer.document(QString(), dark, false, QString());
    const qsizetype content = empty.indexOf(QLatin1String("<div id=\"content\">"));
    return content < 0 ? empty : empty.left(content);
}

} // namespace

AnswerRenderer AnswerRenderer::markdown()
{
    return AnswerRenderer{
        markdownToHtmlDocument,
        [](const QString &text) { return markdownToHtmlBody(text); },
        [](const QString &text, int from) { return markdownFinishedLength(text, from); },
    };
}

QString renderAnswerDocument(const QString &markdown, bool dark, bool showStatement, const QString &statement)
{
    return markdownToHtmlDocument(markdown, dark, showStatement, statement);
}

AnswerStreamPlanner::AnswerStreamPlanner(AnswerRenderer renderer)
    : m_renderer(std::move(renderer))
{}

void AnswerStreamPlanner::invalidate()
{
    m_valid = false;
    m_finished.clear();
}

QString AnswerStreamPlanner::statementBlock(bool showStatement, const QString &statement)
{
    if (!showStatement)
        return QString();
    return QStringLiteral("<div class=\"model-statement\">") + escapeHtml(textOrDisclaimer(statement)) +
           QStringLiteral("</div>\n");
}

QString AnswerStreamPlanner::updateStatement(bool reset, const QString &head, const QString &finished,
                                             const QString &tail)
{
    return QStringLiteral("updateContent(%1,'%2','%3','%4');")
        .arg(reset ? QStringLiteral("true") : QStringLiteral("false"), base64(head), base64(finished), base64(tail));
}

QString AnswerStreamPlanner::nextStatement(const QString &markdown, bool dark, bool showStatement,
                                           const QString &statement)
{
    const bool reset = !m_valid || dark != m_dark || !markdown.startsWith(m_finished);
    const int from = reset ? 0 : int(m_finished.size());
    const int finished = m_renderer.finishedLength(markdown, from);
    const QString newlyFinished = m_renderer.body(markdown.mid(from, finished - from));
    const QString tail = m_renderer.body(markdown.mid(finished)) + statementBlock(showStatement, statement);

    m_valid = true;
    m_dark = dark;
    if (reset)
        m_finished = markdown.left(finished);
    else
        m_finished += markdown.mid(from, finished - from);
    return updateStatement(reset, reset ? documentHead(m_renderer, dark) : QString(), newlyFinished, tail);
}
