#include "webview/MarkdownInline.h"

#include "webview/SafeAddress.h"

#include <QRegularExpression>
#include <QStringBuilder>

namespace {

const QRegularExpression &expression(int rule)
{
    static const QRegularExpression expressions[] = {
        QRegularExpression(QStringLiteral("\\*\\*(.+?)\\*\\*")),
        QRegularExpression(QStringLiteral("\\*(.+?)\\*")),
        QRegularExpression(QStringLiteral("`([^`]+)`")),
        QRegularExpression(QStringLiteral("~~(.+?)~~")),
        QRegularExpression(QStringLiteral("!\\[([^\\]]*)\\]\\(([^)]+)\\)")),
        QRegularExpression(QStringLiteral("\\[([^\\]]+)\\]\\(([^)]+)\\)")),
    };
    return expressions[rule];
}

// A markdown address is escaped text; a raw double quote in it can only come from an image
// converted inside a link's parentheses and would end the attribute early.
bool keepsAddress(QStringView address, bool image)
{
    if (address.contains(u'"'))
        return false;
    return image ? isAllowedImageAddress(address) : isAllowedLinkAddress(address);
}

QString replaceAddressRule(const QString &text, bool image)
{
    QString out;
    qsizetype last = 0;
    auto it = expression(image ? 4 : 5).globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        const QStringView label = match.capturedView(1);
        const QStringView address = match.capturedView(2);
        if (!keepsAddress(address, image))
            out += match.capturedView(); // shown as the text it was
        else if (image)
            out += QLatin1String("<img src=\"") % address % QLatin1String("\" alt=\"") % label % QLatin1String("\"/>");
        else
            out += QLatin1String("<a href=\"") % address % QLatin1String("\">") % label % QLatin1String("</a>");
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

void appendMarkdownEscaped(QString &out, QStringView text)
{
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QLatin1String entity;
        switch (text[i].unicode()) {
        case u'&':
            entity = QLatin1String("&amp;");
            break;
        case u'<':
            entity = QLatin1String("&lt;");
            break;
        case u'>':
            entity = QLatin1String("&gt;");
            break;
        case u'"':
            entity = QLatin1String("&quot;");
            break;
        case u'\'':
            entity = QLatin1String("&#39;");
            break;
        default:
            continue;
        }
        out += text.mid(plainFrom, i - plainFrom);
        out += entity;
        plainFrom = i + 1;
    }
    out += text.mid(plainFrom);
}

void appendMarkdownInline(QString &out, QStringView text)
{
    QString html;
    appendMarkdownEscaped(html, text);
    html.replace(expression(0), QStringLiteral("<strong>\\1</strong>"));
    html.replace(expression(1), QStringLiteral("<em>\\1</em>"));
    html.replace(expression(2), QStringLiteral("<code>\\1</code>"));
    html.replace(expression(3), QStringLiteral("<del>\\1</del>"));
    html = replaceAddressRule(html, true);
    html = replaceAddressRule(html, false);
    out += html;
}
