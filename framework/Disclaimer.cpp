/*
 * Gives the model-written notice and substitutes it for text left empty by trimming.
 */
#include "framework/Disclaimer.h"

QString aiDisclaimerText()
{
    return QStringLiteral("内容由AI生成，仅供参考。");
}

QString textOrDisclaimer(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? aiDisclaimerText() : trimmed;
}
