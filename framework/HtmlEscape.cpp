/*
 * Escapes &, < and > as entities, replacing & first so the "&" of "&lt;" and "&gt;" is not escaped
 * again.
 */
#include "framework/HtmlEscape.h"

QString escapeHtml(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return escaped;
}
