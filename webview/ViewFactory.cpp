#include "webview/ViewFactory.h"

#include "toolkitui/ChoiceViewCombo.h"
#include "webview/AnswerViewContract.h"
#include "webview/AskViewContract.h"

namespace {

AskViewCreator &askCreator()
{
    static AskViewCreator creator;
    return creator;
}

AnswerViewCreator &answerCreator()
{
    static AnswerViewCreator creator;
    return creator;
}

} // namespace

void setWebViewCreators(AskViewCreator ask, AnswerViewCreator answer)
{
    askCreator() = std::move(ask);
    answerCreator() = std::move(answer);
}

bool ensureWebResources()
{
    return true;
}

// The web views come with the pages; until then only the creators set by the screens' tests exist.
AskViewContract *createAskView(QObject *logger, QWidget *parent)
{
    return askCreator() ? askCreator()(logger, parent) : nullptr;
}

AnswerViewContract *createAnswerView(QObject *logger, QWidget *parent)
{
    return answerCreator() ? answerCreator()(logger, parent) : nullptr;
}

ToolkitUI::ChoiceViewContract *createChoiceView(QObject *logger, QWidget *parent)
{
    Q_UNUSED(logger);
    return new ToolkitUI::ChoiceViewCombo(parent);
}
