#pragma once

#include "toolkitui/ChevronComboBox.h"

// The "字体大小" choice of the global settings: 小, 标准, 大, 特大. It sets the theme manager's text
// size (which the application stores) and follows changes made elsewhere, by the shortcuts say.
class FontSizeChoice : public ToolkitUI::ChevronComboBox
{
    Q_OBJECT
public:
    explicit FontSizeChoice(QWidget *parent = nullptr);

private:
    void showLevel(int level);
};
