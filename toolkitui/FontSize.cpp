/*
 * Maps the four text-size steps to scale factors and labels, and applies a scale either to Qt
 * style sheets by rewriting their pixel font sizes or to web pages through a CSS variable.
 */
#include "toolkitui/FontSize.h"

#include <QRegularExpression>

#include <cmath>

namespace ToolkitUI {
namespace FontSize {

Level fromInt(int level)
{
    return level >= Small && level <= Largest ? Level(level) : Standard;
}

qreal scale(Level level)
{
    switch (level) {
    case Small:
        return 0.9;
    case Large:
        return 1.15;
    case Largest:
        return 1.3;
    case Standard:
        break;
    }
    return 1.0;
}

QString label(Level level)
{
    switch (level) {
    case Small:
        return QStringLiteral("小");
    case Large:
        return QStringLiteral("大");
    case Largest:
        return QStringLiteral("特大");
    case Standard:
        break;
    }
    return QStringLiteral("标准");
}

int scaledPixels(qreal pixels, qreal scale)
{
    return qMax(1, int(std::lround(pixels * scale)));
}

QString scaleStyleSheet(const QString &qss, qreal scale)
{
    // Scale 1 returns the sheet untouched.
    if (qFuzzyCompare(scale, 1.0))
        return qss;
    // Only pixel sizes after "font-size" match; "font-size: 13px" at scale 1.15 gives 14.95,
    // rounded to 15, and at 0.9 gives 11.7, rounded to 12.
    static const QRegularExpression size(QStringLiteral("(font-size\\s*:\\s*)(\\d+(?:\\.\\d+)?)px"));
    QString out;
    out.reserve(qss.size());
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = size.globalMatch(qss);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(qss).mid(last, match.capturedStart() - last);
        out += match.captured(1);
        out += QString::number(scaledPixels(match.captured(2).toDouble(), scale));
        out += QLatin1String("px");
        last = match.capturedEnd();
    }
    out += QStringView(qss).mid(last);
    return out;
}

QString cssVariables(Level level)
{
    // The default number format writes 1.15 as "1.15" and 1.0 as "1".
    return QStringLiteral("--font-scale:%1;").arg(scale(level));
}

} // namespace FontSize
} // namespace ToolkitUI
