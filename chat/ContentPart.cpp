/*
 * Converts a question's content between HTML, plain text, JSON storage and chat-request form, all
 * through lists of typed parts. partsFromHtml lets QTextDocument parse ordinary HTML and walks the
 * top level of its root frame: each table row becomes one tab-joined part, and each block becomes
 * text, image and line-break parts. HTML that measureHtml judges too big or deep for QTextDocument
 * goes to the one-pass parser instead. The other functions map parts to and from JSON objects,
 * render them as editor HTML or CRLF text, drop blank parts, and rewrite line endings.
 */
#include "chat/ContentPart.h"

#include "chat/ChatDataKeys.h"
#include "chat/LinearHtmlParts.h"
#include "framework/HtmlEscape.h"

#include <QJsonValue>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextTable>

namespace {

// An image address goes into a double-quoted attribute: the quote must not end it early.
QString escapeAttribute(const QString &text)
{
    QString escaped = escapeHtml(text);
    escaped.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return escaped;
}

void appendTable(const QTextTable *table, QList<ContentPart> &parts)
{
    // Each row becomes one TableRow whose cells are joined by tabs: a 2×2 table holding a, b / c,
    // d gives "a\tb" and "c\td".
    for (int row = 0; row < table->rows(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columns(); ++column) {
            const QTextTableCell cell = table->cellAt(row, column);
            // Only the first block of each cell is read, trimmed.
            cells.append(cell.firstCursorPosition().block().text().trimmed());
        }
        parts.append({ContentPartType::TableRow, cells.join(QLatin1Char('\t'))});
    }
}

void appendBlock(const QTextBlock &block, QList<ContentPart> &parts)
{
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const QTextCharFormat format = fragment.charFormat();
        if (format.isImageFormat()) {
            // One fragment may hold several images in a row with the same format.
            for (int i = 0; i < fragment.length(); ++i)
                parts.append({ContentPartType::Image, format.toImageFormat().name()});
            continue;
        }
        // A break inside a block appears as QChar::LineSeparator. For "a", break, "b" the parts
        // are Text a, EmptyLine, Text b; a trailing break still adds its EmptyLine.
        const QStringList pieces = fragment.text().split(QChar::LineSeparator);
        for (int i = 0; i < pieces.size(); ++i) {
            const QString line = pieces.at(i).trimmed();
            if (!line.isEmpty())
                parts.append({ContentPartType::Text, line});
            if (i + 1 < pieces.size())
                parts.append({ContentPartType::EmptyLine, QString()});
        }
    }
}

} // namespace

QList<ContentPart> partsFromHtml(const QString &html)
{
    QList<ContentPart> parts;
    // Blank HTML gives an empty list.
    if (html.trimmed().isEmpty())
        return parts;
    // A stored question may hold HTML far deeper or larger than an editor ever writes; a
    // QTextDocument would take minutes over it.
    if (!measureHtml(html).fitsTextDocument())
        return partsFromHtmlInOnePass(html);

    QTextDocument document;
    document.setHtml(html);
    const QTextFrame *root = document.rootFrame();
    // Only the root frame's direct children are visited. Frames that are not tables are skipped
    // along with their content.
    for (auto it = root->begin(); !it.atEnd(); ++it) {
        if (const QTextFrame *frame = it.currentFrame()) {
            if (const auto *table = qobject_cast<const QTextTable *>(frame))
                appendTable(table, parts);
            continue;
        }
        appendBlock(it.currentBlock(), parts);
    }
    return parts;
}

QList<ContentPart> requestParts(const QList<ContentPart> &parts)
{
    QList<ContentPart> sent;
    sent.reserve(parts.size());
    for (const ContentPart &part : parts) {
        // Blank parts of every type are dropped, including each EmptyLine and any image without an
        // address.
        if (part.content.trimmed().isEmpty())
            continue;
        // A TableRow goes out as Text with its tabs kept.
        const QString type = part.type == ContentPartType::Image ? ContentPartType::Image : ContentPartType::Text;
        sent.append({type, part.content});
    }
    return sent;
}

QList<ContentPart> partsFromText(const QString &text)
{
    QList<ContentPart> parts;
    // Empty text gives no parts, but "\n" gives two EmptyLine parts. "a\n\nb" gives Text a,
    // EmptyLine, Text b; lines are not trimmed.
    if (text.isEmpty())
        return parts;
    const QStringList lines = text.split(QLatin1Char('\n'));
    parts.reserve(lines.size());
    for (const QString &line : lines) {
        if (line.isEmpty())
            parts.append({ContentPartType::EmptyLine, QString()});
        else
            parts.append({ContentPartType::Text, line});
    }
    return parts;
}

QList<ContentPart> partsFromJson(const QJsonArray &array)
{
    QList<ContentPart> parts;
    parts.reserve(array.size());
    // A value that is not an object yields a part with empty type and content.
    for (const QJsonValue &value : array)
        parts.append(partFromJson(value.toObject()));
    return parts;
}

ContentPart partFromJson(const QJsonObject &object)
{
    return {object.value(RecordKey::PartType).toString(), object.value(RecordKey::PartContent).toString()};
}

QJsonArray partsToJson(const QList<ContentPart> &parts)
{
    QJsonArray array;
    for (const ContentPart &part : parts)
        array.append(partToJson(part));
    return array;
}

QJsonObject partToJson(const ContentPart &part)
{
    QJsonObject object;
    object.insert(RecordKey::PartType, part.type);
    object.insert(RecordKey::PartContent, part.content);
    return object;
}

QList<ContentPart> normaliseParts(const QList<ContentPart> &parts)
{
    QList<ContentPart> kept;
    kept.reserve(parts.size());
    for (const ContentPart &part : parts) {
        // Only Text parts are checked; a blank TableRow or Image is kept.
        if (part.type == ContentPartType::Text && part.content.trimmed().isEmpty())
            continue;
        kept.append(part);
    }
    return kept;
}

QString partsToHtml(const QList<ContentPart> &parts)
{
    // white-space:pre keeps the tab between cells from collapsing in the editor.
    static const QString tabSpan = QStringLiteral("<span style=\"white-space:pre\">\t</span>");
    QString html;
    for (const ContentPart &part : parts) {
        if (part.type == ContentPartType::Text) {
            html += QStringLiteral("<div>%1</div>").arg(escapeHtml(part.content));
        } else if (part.type == ContentPartType::Image) {
            html += QStringLiteral("<img src=\"%1\" alt=\"Image\">").arg(escapeAttribute(part.content));
        } else if (part.type == ContentPartType::TableRow) {
            // Escaped first, then split, so each tab between cells becomes a tab span.
            const QStringList cells = escapeHtml(part.content).split(QLatin1Char('\t'));
            html += QStringLiteral("<div>%1</div>").arg(cells.join(tabSpan));
        } else {
            // EmptyLine and any unknown type both become a line break.
            html += QStringLiteral("<br>");
        }
    }
    return html;
}

QString partsToPlainText(const QList<ContentPart> &parts)
{
    static const QString crlf = QStringLiteral("\r\n");
    QString text;
    for (const ContentPart &part : parts) {
        // EmptyLine and unknown types add only the CRLF, so Text a followed by EmptyLine gives
        // "a\r\n\r\n".
        if (part.type == ContentPartType::Text || part.type == ContentPartType::TableRow)
            text += part.content;
        else if (part.type == ContentPartType::Image)
            text += QStringLiteral("<图片>");
        text += crlf;
    }
    return text;
}

QString toLfLineEndings(QString text)
{
    // CR LF must be replaced before lone CR, or each CR LF would become two LFs.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString normaliseLineEndings(const QString &text)
{
    QString result = toLfLineEndings(text);
    qsizetype end = result.size();
    // Walks back over trailing spaces, tabs and line ends, so "a \r\n\t" becomes "a".
    while (end > 0) {
        const QChar c = result.at(end - 1);
        if (c != QLatin1Char('\n') && c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\r'))
            break;
        --end;
    }
    result.truncate(end);
    return result;
}

QString toCrlfLineEndings(const QString &text)
{
    // Converting to LF first keeps an existing CR LF from becoming CR CR LF.
    QString result = toLfLineEndings(text);
    result.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return result;
}
