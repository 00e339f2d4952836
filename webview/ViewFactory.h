#pragma once

class QObject;
class QWidget;

namespace ToolkitUI {
class ChoiceViewContract;
}

// Creates the single-choice view the screens use, behind its contract. The logger is not used by
// this view; the parent owns the result.
ToolkitUI::ChoiceViewContract *createChoiceView(QObject *logger, QWidget *parent);
