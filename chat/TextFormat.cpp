/*
 * Formats price ratios, model prices and points for display, and builds the footer shown under an
 * answer. Missing or invalid numbers show as "-" or as empty text, and zero or negative prices as
 * kFree.
 */
#include "chat/TextFormat.h"

#include "framework/Disclaimer.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace {

const QString kFree = QStringLiteral("免费");

} // namespace

QString formatPriceRatio(double price, bool hasPrice, double base, bool hasBase)
{
    // !(base > 0) also rejects NaN.
    if (!hasBase || !(base > 0))
        return QString();
    if (!hasPrice || !(price > 0))
        return kFree;
    // Rounded on doubles: a huge ratio must not pass through an int.
    const double ratio = std::round(price / base * 100.0) / 100.0;
    if (!std::isfinite(ratio))
        return QString();
    QString text = QString::number(ratio, 'f', 2);
    // Only one trailing zero is removed, so a ratio of 2 shows as "2.0x".
    if (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    return text + QLatin1Char('x');
}

QString formatModelPrice(double price, bool hasPrice, double base, bool hasBase, bool isImageModel)
{
    if (isImageModel) {
        if (!hasPrice || !(price > 0))
            return kFree;
        return QString::number(price, 'f', 2) + QStringLiteral("元/张");
    }
    const QString ratio = formatPriceRatio(price, hasPrice, base, hasBase);
    // With no usable base, the ratio is empty and shows as "-".
    return ratio.isEmpty() ? QStringLiteral("-") : ratio;
}

QString formatPoints(double value, bool valid)
{
    if (!valid || !std::isfinite(value))
        return QStringLiteral("-");
    // Always two decimals first, then trimmed: "3.00" becomes "3", "2.50" becomes "2.5", and
    // "2.05" stays as it is.
    return trimTrailingZeros(QString::number(value, 'f', 2));
}

QString formatPoints(const QString &numberText)
{
    if (numberText.isEmpty())
        return QStringLiteral("-");
    bool ok = false;
    const double value = numberText.toDouble(&ok);
    return formatPoints(value, ok);
}

double parseDouble(const QString &text, bool *ok)
{
    bool parsed = false;
    double value = 0;
    // Empty text gives 0 with ok false, as does text that does not parse.
    if (!text.isEmpty()) {
        value = text.toDouble(&parsed);
        if (!parsed)
            value = 0;
    }
    if (ok)
        *ok = parsed;
    return value;
}

QString trimTrailingZeros(const QString &text)
{
    if (text.endsWith(QLatin1String(".00")))
        return text.chopped(3);
    if (text.endsWith(QLatin1Char('0')))
        return text.chopped(1);
    return text;
}

QString modelInfoLabel()
{
    return QStringLiteral("模型信息：");
}

QString composeAnswerFooter(const QString &service, const QString &model)
{
    QStringList kept;
    // Names are trimmed and empty ones skipped. With none left, only the disclaimer is returned;
    // otherwise the label and the space-joined names follow it.
    for (const QString &name : {service.trimmed(), model.trimmed()}) {
        if (!name.isEmpty())
            kept.append(name);
    }
    if (kept.isEmpty())
        return aiDisclaimerText();
    return aiDisclaimerText() + modelInfoLabel() + kept.join(QLatin1Char(' '));
}
