#pragma once

#include "toolkitui/DesignTokens.h"
#include "toolkitui/FontSize.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QApplication;

namespace ToolkitUI {

// The one object of the process that knows whether the interface is light or dark. It prepares the
// application (resources, "Fusion" style, interface font), builds the application style sheet from
// the toolkit's sheets and the design tokens of the current mode, and announces every change of mode.
class ThemeManager : public QObject
{
    Q_OBJECT
public:
    // A fixed underlying type keeps any stored int value well defined (only Dark counts as dark).
    enum ThemeMode : int { Light = 0, Dark = 1 };
    Q_ENUM(ThemeMode)

    static ThemeManager *instance();

    void initialize(QApplication *application);

    void setThemeMode(ThemeMode mode);
    void toggleTheme();
    ThemeMode themeMode() const { return m_mode; }
    bool isDark() const { return m_mode == Dark; }

    // The text size of the whole interface: the application font and every font size of the
    // style sheets. A level outside the steps counts as the standard one.
    void setFontSizeLevel(int level);
    FontSize::Level fontSizeLevel() const { return m_fontSize; }
    qreal fontScale() const { return FontSize::scale(m_fontSize); }

    void setTokenOverrides(const DesignTokens::Overrides &overrides);
    void clearTokenOverrides();

    void setBaseStyleSheets(const QString &light, const QString &dark);
    void setAppStyleSheets(const QString &light, const QString &dark);
    void addStyleSheet(const QString &path);

    QStringList styleSheetPaths() const;
    void applyStyleSheet();
    QString cssVariables() const;

signals:
    void themeChanged(ToolkitUI::ThemeManager::ThemeMode mode);
    void fontSizeChanged(int level);

private:
    ThemeManager() = default;

    void applyFont();

    ThemeMode m_mode = Light;
    FontSize::Level m_fontSize = FontSize::Standard;
    QApplication *m_application = nullptr;
    QString m_baseLight;
    QString m_baseDark;
    QString m_appLight;
    QString m_appDark;
    QStringList m_extraSheets;
};

} // namespace ToolkitUI
