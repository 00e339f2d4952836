/*
 * Turns a topic's records into one Markdown text and, for the file export, writes it beside copies
 * of the kept paintings. topicToMarkdown walks the records in order, giving each one its headings,
 * the question from questionMarkdown, the reasoning through blockQuote and the answer from
 * answerMarkdown, which leaves the stored Markdown as it is apart from a closing fence and an
 * ending note. markdownPlainText escapes the title, the question's lines and the table cells so
 * they show literally. writeTopicMarkdown passes topicToMarkdown a pictureLink callback that
 * gathers the kept files, then creates the sibling folder and writes the pictures before the
 * document itself.
 */
#include "ui/chatpage/records/TopicMarkdownExport.h"

#include "chat/ContentPart.h"
#include "chat/MessageRecord.h"
#include "chat/PictureStore.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace {

// An image address in a link: in angle brackets when it holds what would end the link early.
QString imageLink(const QString &address, const QString &description)
{
    // A link target cannot span lines, so line breaks are dropped from the address first.
    const QString cleaned = QString(address).remove(u'\n').remove(u'\r');
    // For example "my pic.png" becomes "<my pic.png>"; any angle brackets inside are
    // percent-encoded so they cannot end the bracketed target.
    const bool bracket = cleaned.contains(u' ') || cleaned.contains(u'(') || cleaned.contains(u')');
    QString target = cleaned;
    if (bracket)
        target = u'<' + QString(cleaned).replace(u'<', QLatin1String("%3C")).replace(u'>', QLatin1String("%3E")) + u'>';
    // The two-argument arg fills %1 and %2 in one pass, so a percent sign inside the address is
    // not substituted again.
    return QStringLiteral("![%1](%2)").arg(description, target);
}

// A run of table rows (cells split by tabs) as a table whose first row is the header.
QStringList tableLines(const QStringList &rows)
{
    QList<QStringList> cells;
    // The widest row sets the column count: rows "a\tb" and "c" give two columns, and the second
    // row is padded with an empty cell.
    qsizetype columns = 1;
    for (const QString &row : rows) {
        QStringList cellsOfRow = row.split(u'\t');
        for (QString &cell : cellsOfRow)
            cell = markdownPlainText(cell.trimmed());
        columns = qMax(columns, cellsOfRow.size());
        cells.append(cellsOfRow);
    }
    QStringList lines;
    for (qsizetype r = 0; r < cells.size(); ++r) {
        QStringList row = cells.at(r);
        while (row.size() < columns)
            row.append(QString());
        lines.append(QStringLiteral("| ") + row.join(QStringLiteral(" | ")) + QStringLiteral(" |"));
        // A Markdown table needs a delimiter row after its header, so the first row is always
        // treated as the header.
        if (r == 0) {
            QStringList rule;
            for (qsizetype c = 0; c < columns; ++c)
                rule.append(QStringLiteral("---"));
            lines.append(QStringLiteral("| ") + rule.join(QStringLiteral(" | ")) + QStringLiteral(" |"));
        }
    }
    return lines;
}

// The question's parts as Markdown blocks: text lines joined by hard breaks, empty lines between
// paragraphs, pictures and tables as blocks of their own.
QString questionMarkdown(const MessageRecord *record)
{
    QList<ContentPart> parts = record->AskContents;
    if (parts.isEmpty()) // a record of an older file keeps only its text
        parts = partsFromText(toLfLineEndings(record->Ask).trimmed());
    QStringList blocks;
    QStringList paragraph;
    QStringList rows;
    // A backslash before the newline makes a hard break, keeping each text part on its own line
    // within the paragraph.
    const auto endParagraph = [&] {
        if (!paragraph.isEmpty())
            blocks.append(paragraph.join(QStringLiteral("\\\n")));
        paragraph.clear();
    };
    const auto endTable = [&] {
        if (!rows.isEmpty())
            blocks.append(tableLines(rows).join(u'\n'));
        rows.clear();
    };
    for (const ContentPart &part : parts) {
        // Any part that is not a table row closes the current table, so only consecutive rows
        // share one table.
        if (part.type != ContentPartType::TableRow)
            endTable();
        if (part.type == ContentPartType::Image) {
            endParagraph();
            blocks.append(imageLink(part.content, QStringLiteral("图片")));
        } else if (part.type == ContentPartType::TableRow) {
            endParagraph();
            // A table row must stay on one line, so line breaks inside it are removed before the
            // cells are split.
            rows.append(toLfLineEndings(part.content).remove(u'\n'));
        } else if (part.type == ContentPartType::Text) {
            const QString line = toLfLineEndings(part.content);
            // A blank text part ends the paragraph, giving a paragraph break instead of an empty
            // hard break.
            if (line.trimmed().isEmpty())
                endParagraph();
            else
                paragraph.append(markdownPlainText(line));
        } else {
            endParagraph();
        }
    }
    endParagraph();
    endTable();
    // Blocks are separated by a blank line, so paragraphs, pictures and tables stay apart.
    return blocks.join(QStringLiteral("\n\n"));
}

QString blockQuote(const QString &text)
{
    QStringList lines = toLfLineEndings(text).split(u'\n');
    // Trailing blank lines are dropped so the quote does not end in empty ">" lines.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    for (QString &line : lines)
        line = line.isEmpty() ? QStringLiteral(">") : QStringLiteral("> ") + line;
    return lines.join(u'\n');
}

// Whether the text leaves a code fence open at its end.
bool endsInsideFence(const QString &text)
{
    // Up to three leading blanks and then ``` or ~~~ mark a fence line; MultilineOption lets ^
    // match at each line start.
    static const QRegularExpression fence(QStringLiteral("^\\s{0,3}(```|~~~)"), QRegularExpression::MultilineOption);
    bool inside = false;
    QString opener;
    for (auto it = fence.globalMatch(text); it.hasNext();) {
        const QString marker = it.next().captured(1);
        // The first marker opens a fence and only the same kind closes it: ```, then ~~~, then ```
        // leaves inside false.
        if (!inside) {
            inside = true;
            opener = marker;
        } else if (marker == opener) {
            inside = false;
        }
    }
    return inside;
}

QString answerMarkdown(const MessageRecord *record)
{
    QString answer = toLfLineEndings(record->Answer);
    // Trailing newlines are cut so the fence and the ending note attach right after the answer's
    // last line.
    while (answer.endsWith(u'\n'))
        answer.chop(1);
    // An answer left inside a ``` fence gets a closing ``` line, so the ending note and the next
    // record's headings stay out of the code block.
    if (endsInsideFence(answer))
        answer += QStringLiteral("\n```");
    if (record->AnswerEnd == AnswerEnding::Stopped)
        answer += QStringLiteral("\n\n*（已停止）*");
    else if (record->AnswerEnd == AnswerEnding::Interrupted)
        answer += QStringLiteral("\n\n*（回答中断）*");
    return answer;
}

QString pictureAddress(const MessageRecord *record)
{
    return record->DownloadImageUrl.isEmpty() ? record->PostImageUrl : record->DownloadImageUrl;
}

} // namespace

QString markdownPlainText(const QString &text)
{
    // Each of these characters gets a backslash before it: "a*b" becomes "a\*b".
    static const QString markup = QStringLiteral("\\`*_[]<>#|~!$&");
    QString escaped;
    escaped.reserve(text.size() + text.size() / 8);
    // Leading blanks would make an indented code block: they stay as no-break spaces.
    qsizetype start = 0;
    // Each leading tab becomes four no-break spaces and each space one, so "\tx" starts with four
    // no-break spaces.
    for (; start < text.size() && (text[start] == u' ' || text[start] == u'\t'); ++start)
        escaped += QString(text[start] == u'\t' ? 4 : 1, QChar(0xA0));
    for (const QChar c : QStringView(text).mid(start)) {
        if (markup.contains(c))
            escaped += u'\\';
        escaped += c;
    }
    // What starts a list item or an underlined heading at the start of the text.
    static const QRegularExpression listStart(QStringLiteral("^\\s*(?:[-+=]|\\d{1,9}([.)]))(?=\\s|$)"));
    if (const QRegularExpressionMatch match = listStart.match(escaped); match.hasMatch()) {
        // For a numbered item the backslash goes before the captured "." or ")", giving "1\. x";
        // for "-", "+" or "=" there is no capture, so it goes before the last matched character,
        // giving "\- x".
        const qsizetype at = match.capturedStart(1) >= 0 ? match.capturedStart(1) : match.capturedEnd() - 1;
        escaped.insert(at, u'\\');
    }
    return escaped;
}

QString topicToMarkdown(const QString &title, const QList<MessageRecord *> &records,
                        const std::function<QString(const MessageRecord &)> &pictureLink)
{
    QString out = QStringLiteral("# ") + markdownPlainText(toLfLineEndings(title).simplified()) + QStringLiteral("\n");
    int round = 0;
    for (const MessageRecord *record : records) {
        // Rounds are counted from 1 in record order.
        out += QStringLiteral("\n## 第 %1 轮\n\n### 问题\n\n").arg(++round);
        const QString question = questionMarkdown(record);
        if (!question.isEmpty())
            out += question + QStringLiteral("\n\n");
        out += QStringLiteral("### 回答\n\n");
        if (!record->Reason.trimmed().isEmpty())
            out += QStringLiteral("> **思考**\n>\n") + blockQuote(record->Reason) + QStringLiteral("\n\n");
        const QString answer = answerMarkdown(record);
        if (!answer.isEmpty())
            out += answer + QStringLiteral("\n");
        // pictureLink is asked only for paintings and only when one is given; an empty result
        // falls back to the record's address.
        QString picture = record->IsImage && pictureLink ? pictureLink(*record) : QString();
        if (picture.isEmpty())
            picture = pictureAddress(record);
        if (record->IsImage && !picture.isEmpty())
            out += QStringLiteral("\n") + imageLink(picture, QStringLiteral("绘画结果")) + QStringLiteral("\n");
    }
    return out;
}

Platform::Result<void> writeTopicMarkdown(const QString &path, const QString &title,
                                          const QList<MessageRecord *> &records, const QString &pictureFolder)
{
    const QFileInfo file(path);
    // The folder is named from the file's complete base name: "topic.md" gives "topic_pictures".
    const QString folderName = file.completeBaseName() + QStringLiteral("_pictures");
    const PictureStore pictures(pictureFolder);
    QStringList copies;
    // The callback gives a link relative to the document and notes the file to copy; it gives an
    // empty string when there is no picture folder or the store does not hold the file.
    const QString markdown = topicToMarkdown(title, records, [&](const MessageRecord &record) {
        if (pictureFolder.isEmpty() || !pictures.holds(record.LocalImageFile))
            return QString();
        copies.append(record.LocalImageFile);
        return folderName + u'/' + record.LocalImageFile;
    });
    const QString folder = file.absolutePath() + u'/' + folderName;
    // The folder is created only when at least one picture is linked.
    if (!copies.isEmpty() && !QDir().mkpath(folder))
        return Platform::Failure{Platform::ErrorKind::Io, QStringLiteral("无法创建文件夹 %1").arg(folder),
                                 QStringLiteral("cannot create the folder")};
    // A file linked by several records is copied once; each record still keeps its own link.
    copies.removeDuplicates();
    for (const QString &name : std::as_const(copies)) {
        const QByteArray bytes = pictures.read(name);
        // An empty read counts as a failure and returns before the Markdown file is written.
        if (bytes.isEmpty())
            return Platform::Failure{Platform::ErrorKind::Io, QStringLiteral("无法读取图片 %1").arg(name),
                                     QStringLiteral("the kept picture cannot be read")};
        if (Platform::Result<void> written =
                Platform::replaceFileWhole(folder + u'/' + name, bytes, Platform::FileKind::UserDocument);
            !written)
            return written;
    }
    // Bytes as they are: text exports end their lines in LF on every system.
    return Platform::replaceFileWhole(path, markdown.toUtf8(), Platform::FileKind::UserDocument);
}
