/*
 * Gives the abstract question-editor widget its parent-taking constructor and default destructor.
 */
#include "webview/AskViewContract.h"

AskViewContract::AskViewContract(QWidget *parent)
    : QWidget(parent)
{}

AskViewContract::~AskViewContract() = default;
