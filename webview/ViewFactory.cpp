#include "webview/ViewFactory.h"

#include "toolkitui/ChoiceViewCombo.h"

ToolkitUI::ChoiceViewContract *createChoiceView(QObject *logger, QWidget *parent)
{
    Q_UNUSED(logger);
    return new ToolkitUI::ChoiceViewCombo(parent);
}
