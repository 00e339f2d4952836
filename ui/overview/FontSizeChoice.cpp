/*
 * Fills a combo box with one item per text size level, each item carrying its level as data, and
 * keeps it two-way in step with the theme manager's level.
 */
#include "ui/overview/FontSizeChoice.h"

#include "toolkitui/FontSize.h"
#include "toolkitui/ThemeManager.h"

#include <QSignalBlocker>

using ToolkitUI::ThemeManager;
namespace FontSize = ToolkitUI::FontSize;

FontSizeChoice::FontSizeChoice(QWidget *parent)
    : ToolkitUI::ChevronComboBox(parent)
{
    setObjectName(QStringLiteral("fontSizeChoice"));
    for (int level = 0; level < FontSize::kLevelCount; ++level)
        addItem(FontSize::label(FontSize::Level(level)), level);
    showLevel(ThemeManager::instance()->fontSizeLevel());
    connect(this, &QComboBox::currentIndexChanged, this,
            [this](int index) { ThemeManager::instance()->setFontSizeLevel(itemData(index).toInt()); });
    connect(ThemeManager::instance(), &ThemeManager::fontSizeChanged, this, &FontSizeChoice::showLevel);
}

void FontSizeChoice::showLevel(int level)
{
    // Blocked so that showing a level emits no currentIndexChanged, which would write the same
    // level back.
    const QSignalBlocker quiet(this);
    setCurrentIndex(findData(level));
}
