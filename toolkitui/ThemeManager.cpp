/*
 * Keeps one process-wide theme state. initialize registers the toolkit resources, remembers the
 * application, sets the Fusion style and the font. applyStyleSheet joins the sheets from
 * styleSheetPaths, substitutes the design tokens of the current mode and scales font sizes by the
 * text-size level. Mode, text-size and token-override setters reapply the sheet. The path setters
 * only store paths, which take effect at the next apply. Until an application is set, applyFont
 * and applyStyleSheet do nothing.
 */
#include "toolkitui/ThemeManager.h"

#include "toolkitui/ToolkitResources.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QStyle>
#include <QStyleFactory>
#include <QtDebug>

namespace ToolkitUI {
namespace {
const QString kDefaultBaseSheet = QStringLiteral(":/toolkitui/styles/base.qss");
const QString kRoleSheet = QStringLiteral(":/toolkitui/styles/components.qss");
} // namespace

ThemeManager *ThemeManager::instance()
{
    static ThemeManager manager;
    return &manager;
}

void ThemeManager::initialize(QApplication *application)
{
    initToolkitResources();
    m_application = application;
    if (!m_application)
        return;
    // If the factory cannot create Fusion, the current style stays.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    // No style sheet is applied here; it comes with the first applyStyleSheet or a setter that
    // calls it.
    applyFont();
}

void ThemeManager::applyFont()
{
    if (!m_application)
        return;
    QFont font = QApplication::font();
    font.setFamilies(DesignTokens::uiFontFamilies());
    font.setPixelSize(FontSize::scaledPixels(FontSize::kBasePixelSize, fontScale()));
    QApplication::setFont(font);
}

void ThemeManager::setFontSizeLevel(int level)
{
    // Because fromInt maps the value first, two different ints that map to the same level cause no
    // reapply and no signal.
    const FontSize::Level known = FontSize::fromInt(level);
    if (known == m_fontSize)
        return;
    m_fontSize = known;
    applyFont();
    applyStyleSheet();
    emit fontSizeChanged(known);
}

void ThemeManager::setThemeMode(ThemeMode mode)
{
    // Unlike the text size, setting the same mode again still reapplies the sheet and emits the
    // signal.
    m_mode = mode;
    applyStyleSheet();
    emit themeChanged(mode);
}

void ThemeManager::toggleTheme()
{
    setThemeMode(m_mode == Light ? Dark : Light);
}

void ThemeManager::setTokenOverrides(const DesignTokens::Overrides &overrides)
{
    DesignTokens::setOverrides(overrides);
    applyStyleSheet();
}

void ThemeManager::clearTokenOverrides()
{
    DesignTokens::clearOverrides();
    applyStyleSheet();
}

void ThemeManager::setBaseStyleSheets(const QString &light, const QString &dark)
{
    // The paths are only stored; nothing is read until applyStyleSheet runs.
    m_baseLight = light;
    m_baseDark = dark;
}

void ThemeManager::setAppStyleSheets(const QString &light, const QString &dark)
{
    m_appLight = light;
    m_appDark = dark;
}

void ThemeManager::addStyleSheet(const QString &path)
{
    // A repeated path is ignored, so every extra sheet appears once, in the order it was first
    // added.
    if (!m_extraSheets.contains(path, Qt::CaseSensitive))
        m_extraSheets.append(path);
}

QStringList ThemeManager::styleSheetPaths() const
{
    const QString base = isDark() ? m_baseDark : m_baseLight;
    // An empty base path falls back to the toolkit's own base sheet, and the role sheet always
    // follows it.
    QStringList paths{base.isEmpty() ? kDefaultBaseSheet : base, kRoleSheet};
    const QString app = isDark() ? m_appDark : m_appLight;
    if (!app.isEmpty())
        paths.append(app);
    paths.append(m_extraSheets);
    return paths;
}

void ThemeManager::applyStyleSheet()
{
    if (!m_application)
        return;
    QString joined;
    for (const QString &path : styleSheetPaths()) {
        QFile file(path);
        // A sheet that cannot be opened is skipped with a warning, and the others are still
        // applied.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            qWarning().noquote() << "[toolkitui] style sheet not found:" << path;
            continue;
        }
        joined += QString::fromUtf8(file.readAll());
        // The newline keeps a sheet that has no final newline from running into the next one.
        joined += QLatin1Char('\n');
    }
    m_application->setStyleSheet(
        FontSize::scaleStyleSheet(DesignTokens::applyToStyleSheet(joined, isDark()), fontScale()));
}

QString ThemeManager::cssVariables() const
{
    return DesignTokens::cssVariables(isDark());
}

} // namespace ToolkitUI
