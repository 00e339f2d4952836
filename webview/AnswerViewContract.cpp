/*
 * Gives the abstract answer-viewer widget its parent-taking constructor and default destructor.
 */
#include "webview/AnswerViewContract.h"

AnswerViewContract::AnswerViewContract(QWidget *parent)
    : QWidget(parent)
{}

AnswerViewContract::~AnswerViewContract() = default;
