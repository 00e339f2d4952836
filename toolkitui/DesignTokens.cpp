/*
 * Holds a fixed table of named style tokens, each with a light and a dark string, and a
 * process-wide override table that value() consults first; both tables are function-local statics
 * built on first use. Names may be written with or without a leading "@". applyToStyleSheet
 * substitutes "@name" occurrences in Qt style sheets, cssVariables renders the same tokens as CSS
 * custom properties, and uiFontFamilies splits the font token into family names. Overrides can
 * replace values but cannot add names, since setOverrides drops keys missing from the defaults.
 */
#include "toolkitui/DesignTokens.h"

#include <QtDebug>

#include <algorithm>

namespace ToolkitUI {
namespace DesignTokens {
namespace {

constexpr const char *kFontList = "\"Segoe UI Variable Text\", \"Segoe UI\", \"Microsoft YaHei UI\", "
                                  "\"Microsoft YaHei\", \"PingFang SC\", \"Noto Sans CJK SC\", sans-serif";

const QHash<QString, DesignTokenPair> &defaults()
{
    static const QHash<QString, DesignTokenPair> table = [] {
        QHash<QString, DesignTokenPair> t;
        t.reserve(28);
        t.insert(QStringLiteral("bg.window"), {"#F3F3F3", "#252526"});
        t.insert(QStringLiteral("bg.surface"), {"#FFFFFF", "#2D2D30"});
        t.insert(QStringLiteral("bg.subtle"), {"#ECECEC", "#2A2A2A"});
        t.insert(QStringLiteral("bg.input"), {"#FFFFFF", "#1E1E1E"});
        t.insert(QStringLiteral("text.primary"), {"#1F1F1F", "#E8E8E8"});
        t.insert(QStringLiteral("text.secondary"), {"#5C5C5C", "#B4B4B4"});
        t.insert(QStringLiteral("text.muted"), {"#686868", "#999999"});
        t.insert(QStringLiteral("text.disabled"), {"#B5B5B5", "#5F5F5F"});
        t.insert(QStringLiteral("text.on-accent"), {"#FFFFFF", "#141414"});
        t.insert(QStringLiteral("accent"), {"#2368B0", "#64A6E8"});
        t.insert(QStringLiteral("accent.hover"), {"#1D5A9C", "#7AB6EE"});
        t.insert(QStringLiteral("accent.pressed"), {"#174C85", "#529AE0"});
        t.insert(QStringLiteral("accent.subtle"), {"#DCE9F7", "#1F3550"});
        t.insert(QStringLiteral("border"), {"#D6D6D6", "#3C3C3C"});
        t.insert(QStringLiteral("border.strong"), {"#858585", "#7A7A7A"});
        t.insert(QStringLiteral("divider"), {"#E2E2E2", "#333333"});
        t.insert(QStringLiteral("danger"), {"#C0392B", "#E57368"});
        t.insert(QStringLiteral("success"), {"#2E7D32", "#7CC47F"});
        t.insert(QStringLiteral("disabled.bg"), {"#E4E4E4", "#333333"});
        t.insert(QStringLiteral("scroll.handle"), {"#C2C2C2", "#4A4A4A"});
        t.insert(QStringLiteral("scroll.hover"), {"#A8A8A8", "#5E5E5E"});
        t.insert(QStringLiteral("tip.bg"), {"#3B3B3B", "#E8E8E8"});
        t.insert(QStringLiteral("tip.text"), {"#F5F5F5", "#1F1F1F"});
        t.insert(QStringLiteral("overlay"), {"rgba(0, 0, 0, 30)", "rgba(0, 0, 0, 90)"});
        t.insert(QStringLiteral("radius.control"), {"4px", "4px"});
        t.insert(QStringLiteral("radius.card"), {"6px", "6px"});
        t.insert(QStringLiteral("radius.pill"), {"10px", "10px"});
        t.insert(QStringLiteral("font.ui"), {kFontList, kFontList});
        return t;
    }();
    return table;
}

Overrides &overrideTable()
{
    static Overrides table;
    return table;
}

const QStringList &longestFirst()
{
    static const QStringList names = [] {
        QStringList list = defaults().keys();
        // Longer names go first so that "@accent.hover" is replaced before "@accent", which would
        // otherwise turn it into the accent value followed by ".hover". Names of equal length keep
        // the hash's key order.
        std::stable_sort(list.begin(), list.end(),
                         [](const QString &a, const QString &b) { return a.size() > b.size(); });
        return list;
    }();
    return names;
}

} // namespace

QString normalizeName(const QString &name)
{
    return name.startsWith(QLatin1Char('@')) ? name.mid(1) : name;
}

QString value(const QString &name, bool dark)
{
    const QString key = normalizeName(name);
    const Overrides &overrides = overrideTable();
    const auto overridden = overrides.constFind(key);
    if (overridden != overrides.constEnd())
        return dark ? overridden->second : overridden->first;
    const auto &table = defaults();
    const auto found = table.constFind(key);
    if (found == table.constEnd())
        return QString();
    return QString::fromLatin1(dark ? found->dark : found->light);
}

bool contains(const QString &name)
{
    return defaults().contains(normalizeName(name));
}

void setOverrides(const Overrides &overrides)
{
    Overrides &table = overrideTable();
    // Each call replaces the whole set, so an override left out of the new map is gone.
    table.clear();
    for (auto it = overrides.constBegin(); it != overrides.constEnd(); ++it) {
        const QString key = normalizeName(it.key());
        if (!contains(key)) {
            qWarning().noquote() << "[toolkitui] unknown token override ignored:" << it.key();
            continue;
        }
        table.insert(key, it.value());
    }
}

void clearOverrides()
{
    overrideTable().clear();
}

Overrides currentOverrides()
{
    return overrideTable();
}

QStringList sortedNames()
{
    QStringList names = defaults().keys();
    names.sort(Qt::CaseSensitive);
    return names;
}

QStringList namesLongestFirst()
{
    return longestFirst();
}

QString applyToStyleSheet(const QString &qss, bool dark)
{
    QString text = qss;
    for (const QString &name : longestFirst()) {
        const QString pattern = QLatin1Char('@') + name;
        // The lookup is skipped for names absent from the text; an "@name" that matches no token
        // is left as written.
        if (text.contains(pattern, Qt::CaseSensitive))
            text.replace(pattern, value(name, dark), Qt::CaseSensitive);
    }
    return text;
}

QString cssVariables(bool dark)
{
    QString block;
    const auto &table = defaults();
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        QString name = it.key();
        name.replace(QLatin1Char('.'), QLatin1Char('-'));
        // For example "bg.window" in light mode gives "--bg-window:#F3F3F3;"; the order follows
        // the hash, not the names, and overrides apply through value().
        block += QStringLiteral("--%1:%2;").arg(name, value(it.key(), dark));
    }
    return block;
}

QStringList uiFontFamilies()
{
    QStringList families;
    // Reads the light value with any override applied; both defaults carry the same list.
    const QStringList parts = value(QStringLiteral("font.ui"), false).split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (QString part : parts) {
        part = part.trimmed();
        // Strips one pair of surrounding quotes, so a part written as Segoe UI in quotes becomes
        // Segoe UI; the size check keeps a lone quote from counting as both ends.
        if (part.size() > 1 && part.startsWith(QLatin1Char('"')) && part.endsWith(QLatin1Char('"')))
            part = part.mid(1, part.size() - 2);
        if (!part.isEmpty() && part != QLatin1String("sans-serif"))
            families.append(part);
    }
    if (families.isEmpty()) {
        // Used when an override leaves no named family, for example one that is only "sans-serif".
        families = {QStringLiteral("Segoe UI Variable Text"),
                    QStringLiteral("Segoe UI"),
                    QStringLiteral("Microsoft YaHei UI"),
                    QStringLiteral("Microsoft YaHei"),
                    QStringLiteral("PingFang SC"),
                    QStringLiteral("Noto Sans CJK SC")};
    }
    return families;
}

} // namespace DesignTokens
} // namespace ToolkitUI
