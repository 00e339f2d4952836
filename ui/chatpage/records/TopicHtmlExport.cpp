/*
 * Builds one self-contained HTML page from a copy of a topic's records, working on one record per
 * turn of the event loop. The constructor copies each record into an Entry, and start creates the
 * typesetter and schedules next. next either hands the rendered answer to the typesetter or goes
 * straight to addSection for a blank answer; addSection appends the cleaned section, reports
 * progress and schedules next again. The chain ends when m_done reaches the entry count, where
 * document() assembles the page. m_over is checked at each step, so cancel or completion ends the
 * chain and finished is emitted once.
 */
#include "ui/chatpage/records/TopicHtmlExport.h"

#include "chat/ContentPart.h"
#include "chat/MessageRecord.h"
#include "chat/PictureStore.h"
#include "webview/AnswerWebView.h"
#include "webview/ExportMarkup.h"
#include "webview/ExportTypesetter.h"
#include "webview/MarkdownRenderer.h"

#include <QPointer>
#include <QTimer>

namespace {

// What the file adds to the answer viewer's rules: a page that scrolls and prints as a whole, and
// the records' parts.
const char kExtraStyle[] = R"css(
html, body { height: auto; overflow: visible; }
body { max-width: 980px; margin: 0 auto; padding: 16px 24px; }
h1.topic-title { font-size: 24px; margin: 8px 0 16px 0; }
section.record { border-top: 1px solid var(--border); padding: 8px 0 16px 0; }
section.record > h2 { font-size: 18px; color: var(--text-secondary); }
section.record > h3 { font-size: 15px; margin-top: 14px; }
.question { background: var(--bg-window); border: 1px solid var(--border); border-radius: 6px; padding: 8px 12px; white-space: pre-wrap; }
.question table { white-space: normal; }
.question img { max-width: 100%; display: block; margin: 4px 0; }
blockquote.reasoning { white-space: pre-wrap; margin: 8px 0; }
blockquote.reasoning .reasoning-title { font-weight: bold; white-space: normal; }
.answer-end { color: var(--text-secondary); font-style: italic; }
a.remote-image { display: inline-block; cursor: pointer; text-decoration: none; }
)css";

QString escaped(const QString &text)
{
    return markdownEscapeHtml(text);
}

} // namespace

TopicHtmlExport::TopicHtmlExport(const QString &title, const QList<MessageRecord *> &records,
                                 const QString &pictureFolder, QObject *parent)
    : QObject(parent)
    , m_title(title)
    , m_pictureFolder(pictureFolder)
{
    // The download address wins over the posted one when both are set; records that are not
    // paintings get empty picture fields, so addSection writes no picture for them.
    m_entries.reserve(records.size());
    for (const MessageRecord *record : records) {
        const QString picture = record->DownloadImageUrl.isEmpty() ? record->PostImageUrl : record->DownloadImageUrl;
        m_entries.append({record->AskContents, record->Ask, record->Answer, record->Reason, record->AnswerEnd,
                          record->IsImage ? picture : QString(), record->IsImage ? record->LocalImageFile : QString()});
    }
}

TopicHtmlExport::~TopicHtmlExport() = default;

void TopicHtmlExport::start()
{
    // std::exchange returns the old flag, so a second call does nothing instead of starting a
    // second typesetter and a second chain of next calls.
    if (std::exchange(m_started, true))
        return;
    m_typesetter = new ExportTypesetter(this);
    emit progressed(0, total());
    // next runs from the event loop, so start returns before any record is worked on.
    QTimer::singleShot(0, this, &TopicHtmlExport::next);
}

void TopicHtmlExport::cancel()
{
    if (m_over)
        return;
    m_over = true;
    m_sections.clear();
    // The page may still be working on an answer: its result goes nowhere.
    delete std::exchange(m_typesetter, nullptr);
    // Emitted synchronously, inside cancel, as the header promises; m_over keeps next and any late
    // typesetter callback from adding more.
    emit finished(false, QByteArray());
}

void TopicHtmlExport::next()
{
    if (m_over)
        return;
    // All entries are written: m_over is set before finished is emitted, so a cancel made from a
    // slot of finished returns at once.
    if (m_done == m_entries.size()) {
        m_over = true;
        const QByteArray html = document();
        m_sections.clear();
        emit finished(true, html);
        return;
    }
    const Entry &entry = m_entries.at(m_done);
    // A blank answer skips the typesetter and gets an empty answer block within this same call.
    if (entry.answer.trimmed().isEmpty()) {
        addSection(QString());
        return;
    }
    const QString body = markdownToHtmlBody(AnswerWebView::shownMarkdown(toLfLineEndings(entry.answer)));
    // The callback may arrive after cancel or after this object is deleted; the QPointer and the
    // m_over check drop such late results.
    const QPointer<TopicHtmlExport> self(this);
    m_typesetter->typeset(body, [self](const QString &markup, bool typeset) {
        if (!self || self->m_over)
            return;
        // Each answer the page could not typeset is counted for untypesetCount and still written
        // with the markup given.
        if (!typeset)
            ++self->m_untypeset;
        self->addSection(markup);
    });
}

void TopicHtmlExport::addSection(const QString &answerMarkup)
{
    // m_done is the index of the record being written; it grows only after the section is stored,
    // so the heading for entry 0 reads round 1.
    const Entry &entry = m_entries.at(m_done);
    QString section = QStringLiteral("<section class=\"record\">\n<h2>第 %1 轮</h2>\n<h3>问题</h3>\n").arg(m_done + 1);
    section += QStringLiteral("<div class=\"question\">") + questionHtml(entry) + QStringLiteral("</div>\n");
    section += QStringLiteral("<h3>回答</h3>\n");
    // The reasoning is escaped as text; the blockquote's pre-wrap rule keeps its line breaks.
    if (!entry.reason.trimmed().isEmpty())
        section += QStringLiteral("<blockquote class=\"reasoning\"><div class=\"reasoning-title\">思考</div>") +
                   escaped(toLfLineEndings(entry.reason).trimmed()) + QStringLiteral("</blockquote>\n");
    section += QStringLiteral("<div class=\"answer\">") + answerMarkup + QStringLiteral("</div>\n");
    if (entry.answerEnd == AnswerEnding::Stopped)
        section += QStringLiteral("<p class=\"answer-end\">（已停止）</p>\n");
    else if (entry.answerEnd == AnswerEnding::Interrupted)
        section += QStringLiteral("<p class=\"answer-end\">（回答中断）</p>\n");
    // The kept copy goes into the file; without one the address stays a link.
    QString picture;
    // An empty data address, when the kept copy cannot be embedded, falls back to the record's
    // address.
    if (!entry.pictureFile.isEmpty() && !m_pictureFolder.isEmpty())
        picture = PictureStore(m_pictureFolder).dataUrl(entry.pictureFile);
    if (picture.isEmpty())
        picture = entry.picture;
    if (!picture.isEmpty())
        section += QStringLiteral("<p><img alt=\"绘画结果\" src=\"%1\"></p>\n").arg(escaped(picture));
    section += QStringLiteral("</section>\n");

    const QString clean = cleanExportMarkup(section);
    // The flag only ever turns on; it is passed to exportStyleSheet once the whole document is
    // assembled.
    m_anyFormula = m_anyFormula || containsTypesetFormula(clean);
    m_sections.append(clean);
    ++m_done;
    emit progressed(m_done, total());
    // Each record in its own turn of the event loop.
    QTimer::singleShot(0, this, &TopicHtmlExport::next);
}

QString TopicHtmlExport::questionHtml(const Entry &entry)
{
    QList<ContentPart> parts = entry.question;
    if (parts.isEmpty()) // a record of an older file keeps only its text
        parts = partsFromText(toLfLineEndings(entry.askText).trimmed());
    // One line per part (the box keeps line breaks); a run of table rows is one table.
    QStringList lines;
    QString rows;
    // Flushes the collected rows as one table and empties them through std::exchange, so the next
    // run of rows starts a new table.
    const auto endTable = [&] {
        if (!rows.isEmpty())
            lines.append(QStringLiteral("<table>") + std::exchange(rows, QString()) + QStringLiteral("</table>"));
    };
    for (const ContentPart &part : parts) {
        if (part.type == ContentPartType::TableRow) {
            rows += QStringLiteral("<tr>");
            // Cells are split at tabs: a row "a\tb" becomes two cells.
            for (const QString &cell : toLfLineEndings(part.content).split(u'\t'))
                rows += QStringLiteral("<td>") + escaped(cell.trimmed()) + QStringLiteral("</td>");
            rows += QStringLiteral("</tr>");
            continue;
        }
        endTable();
        if (part.type == ContentPartType::Image)
            lines.append(QStringLiteral("<img alt=\"图片\" src=\"%1\">").arg(escaped(part.content)));
        else if (part.type == ContentPartType::Text)
            lines.append(escaped(toLfLineEndings(part.content)));
        else
            lines.append(QString());
    }
    endTable();
    // Lines are joined with newlines, which the question box's pre-wrap rule shows as breaks; its
    // tables are set back to normal wrapping by the extra style.
    return lines.join(u'\n');
}

QByteArray TopicHtmlExport::document() const
{
    // simplified turns line breaks and runs of blanks in the title into single spaces, for both
    // the title tag and the heading.
    const QString title = escaped(toLfLineEndings(m_title).simplified());
    const QString body = m_sections.join(QString());
    // By the Content Security Policy standard, default-src 'none' leaves no source for scripts,
    // fetches or frames; only inline styles and data: images and fonts may load.
    QString html = QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
                                  "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                                  "style-src 'unsafe-inline'; img-src data:; font-src data:\">\n"
                                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    html += QStringLiteral("<title>") + title + QStringLiteral("</title>\n<style>\n");
    html += exportStyleSheet(m_anyFormula, body, QString::fromUtf8(kExtraStyle));
    html += QStringLiteral("</style>\n</head>\n<body>\n<h1 class=\"topic-title\">") + title + QStringLiteral("</h1>\n");
    html += body;
    html += QStringLiteral("</body>\n</html>\n");
    // Encoded as UTF-8 to match the meta charset declared above.
    return html.toUtf8();
}
