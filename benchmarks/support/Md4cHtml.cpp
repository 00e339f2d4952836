/*
 * Renders markdown to HTML with md4c, appending each output chunk the renderer produces to one
 * byte array through a callback.
 */
#include "benchmarks/support/Md4cHtml.h"

#include <md4c-html.h>

namespace {

void appendOutput(const MD_CHAR *text, MD_SIZE size, void *userData)
{
    static_cast<QByteArray *>(userData)->append(text, qsizetype(size));
}

} // namespace

QByteArray md4cHtml(const QByteArray &markdown, unsigned flags)
{
    QByteArray html;
    // Reserves 125 % of the input size, so typical output needs few reallocations.
    html.reserve(markdown.size() + markdown.size() / 4);
    md_html(markdown.constData(), MD_SIZE(markdown.size()), appendOutput, &html, flags, 0);
    return html;
}
