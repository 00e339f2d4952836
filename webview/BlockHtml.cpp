/*
 * Recognises text that opens with a block-level HTML tag, ignoring case and surrounding
 * whitespace.
 */
#include "webview/BlockHtml.h"

#include <QRegularExpression>

bool isBlockHtml(const QString &text)
{
    // The name must be followed by a blank, '>' or '/', so "<pre>" matches and "<preview>" does
    // not.
    static const QRegularExpression blockStart(
        QStringLiteral("^<(p|div|ul|ol|li|table|thead|tbody|tfoot|tr|td|th|h[1-6]|pre|blockquote|section|article|"
                       "header|footer|main|nav|aside|figure|figcaption|dl|dt|dd|hr|br|img|center|details|summary)"
                       "(\\s|>|/)"),
        QRegularExpression::CaseInsensitiveOption);
    return blockStart.match(text.trimmed()).hasMatch();
}
