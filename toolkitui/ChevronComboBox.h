#pragma once

#include <QComboBox>

namespace ToolkitUI {

// The sheet gives a combo box's drop-down area no border, and with that the style draws no arrow:
// this combo box draws its own chevron in the tokens' secondary text colour.
class ChevronComboBox : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace ToolkitUI
