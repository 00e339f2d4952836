/*
 * Defines only the contract's constructor and its defaulted destructor, out of line.
 */
#include "toolkitui/ChoiceViewContract.h"

namespace ToolkitUI {

ChoiceViewContract::ChoiceViewContract(QWidget *parent)
    : QWidget(parent)
{}

ChoiceViewContract::~ChoiceViewContract() = default;

} // namespace ToolkitUI
