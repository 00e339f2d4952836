#pragma once

#include <functional>

class QObject;
class QWidget;
class AskViewContract;
class AnswerViewContract;

namespace ToolkitUI {
class ChoiceViewContract;
}

// The question editor (a web page); the parent owns the result.
AskViewContract *createAskView(QObject *logger, QWidget *parent);
// The answer viewer (a web page); the parent owns the result.
AnswerViewContract *createAnswerView(QObject *logger, QWidget *parent);
// Creates the single-choice view the screens use, behind its contract. The logger is not used by
// this view; the parent owns the result.
ToolkitUI::ChoiceViewContract *createChoiceView(QObject *logger, QWidget *parent);

// Registers the bundle holding the two web pages and sets the web engine's flags, once per process,
// before the first page is made.
bool ensureWebResources();

using AskViewCreator = std::function<AskViewContract *(QObject *logger, QWidget *parent)>;
using AnswerViewCreator = std::function<AnswerViewContract *(QObject *logger, QWidget *parent)>;

// Lets screens be tested without the web engine: while set, the creators stand in for the web
// views. Empty creators bring the web views back.
void setWebViewCreators(AskViewCreator ask, AnswerViewCreator answer);
