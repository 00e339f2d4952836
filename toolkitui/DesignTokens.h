#pragma once

#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>

namespace ToolkitUI {

// Light and dark value of one default token, as 8-bit literals.
struct DesignTokenPair
{
    const char *light;
    const char *dark;
};

// The toolkit's single source of colours, radii and the interface font: 28 named tokens with a
// light and a dark value, plus a process-wide table of overrides. GUI thread only.
namespace DesignTokens {

using Overrides = QHash<QString, QPair<QString, QString>>;

// Removes exactly one leading "@".
QString normalizeName(const QString &name);

QString value(const QString &name, bool dark);
bool contains(const QString &name);

void setOverrides(const Overrides &overrides);
void clearOverrides();
Overrides currentOverrides();

QStringList sortedNames();
QStringList namesLongestFirst();

// Replaces every "@token" in the text by the token's value for the mode, longest names first.
QString applyToStyleSheet(const QString &qss, bool dark);
// "--name:value;" for every token, dots turned into hyphens, without separators.
QString cssVariables(bool dark);
// The families of "font.ui" without quotes and without the generic "sans-serif".
QStringList uiFontFamilies();

} // namespace DesignTokens
} // namespace ToolkitUI
