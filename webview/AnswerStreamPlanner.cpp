/*
 * Turns each new version of a streamed Markdown answer into one updateContent call for the page,
 * sending blocks that can no longer change once and resending the rest each time. The planner
 * keeps the finished prefix already sent and the theme it was sent in.
 */
#include "webview/AnswerStreamPlanner.h"

#include "webview/MarkdownRenderer.h"

namespace {

QString base64(const QString &text)
{
    // Base64 of the UTF-8 keeps quotes and newlines out of the quoted script arguments.
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// The document's head without its content element: the page builds that itself.
QString headWithoutContent(bool dark)
{
    const QString head = markdownDocumentHead(dark);
    const qsizetype content = head.lastIndexOf(QLatin1String("<div id=\"content\">"));
    // Cut at the last content div; when there is none the head is kept whole.
    return content < 0 ? head : head.left(content);
}

} // namespace

void AnswerStreamPlanner::invalidate()
{
    m_valid = false;
    m_finished.clear();
}

QString AnswerStreamPlanner::updateStatement(bool reset, const QString &head, const QString &finished,
                                             const QString &tail, bool complete)
{
    return QStringLiteral("updateContent(%1,'%2','%3','%4',%5);")
        .arg(reset ? QStringLiteral("true") : QStringLiteral("false"), base64(head), base64(finished), base64(tail),
             complete ? QStringLiteral("true") : QStringLiteral("false"));
}

QString AnswerStreamPlanner::nextStatement(const QString &markdown, bool dark, bool showStatement,
                                           const QString &statement, bool complete)
{
    // Starts over when nothing was sent yet, the theme changed, or the text no longer begins with
    // the sent prefix.
    const bool reset = !m_valid || dark != m_dark || !markdown.startsWith(m_finished);
    const int from = reset ? 0 : int(m_finished.size());
    // The finished length never drops below what the page already holds.
    const int finished = std::max(from, markdownStablePrefixLength(markdown, from));
    const QString newlyFinished = markdownBodyRange(markdown, from, finished);
    QString tail = markdownBodyRange(markdown, finished, int(markdown.size()));
    if (showStatement)
        tail += markdownStatementHtml(statement);

    m_valid = true;
    m_dark = dark;
    m_finished = markdown.left(finished);
    return updateStatement(reset, reset ? headWithoutContent(dark) : QString(), newlyFinished, tail, complete);
}
