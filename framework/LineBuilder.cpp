/*
 * Replaces each %N in a format with the N-th argument in one left-to-right pass, copying inserted
 * text without scanning it again.
 */
#include "framework/LineBuilder.h"

namespace Framework {

QString fillPlaceholders(const QString &format, const QStringList &args)
{
    // With no arguments the format comes back unchanged, placeholders included.
    if (args.isEmpty())
        return format;
    QString out;
    out.reserve(format.size() + 16 * args.size());
    const qsizetype n = format.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%') || i + 1 >= n || !format.at(i + 1).isDigit()) {
            out.append(c);
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        qint64 number = 0;
        // Digits are read greedily until the number reaches 1000000, which keeps it from
        // overflowing; "%10" with two arguments reads 10, which is out of range, so it is copied
        // as written rather than becoming "%1" and "0".
        while (end < n && format.at(end).isDigit() && number < 1000000) {
            number = number * 10 + format.at(end).digitValue();
            ++end;
        }
        if (number >= 1 && number <= args.size())
            out.append(args.at(number - 1));
        else
            out.append(QStringView(format).mid(i, end - i));
        i = end;
    }
    return out;
}

} // namespace Framework
