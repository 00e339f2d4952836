#include "webview/ViewFactory.h"

#include "toolkitui/ChoiceViewCombo.h"
#include "webview/AnswerWebView.h"
#include "webview/AskWebView.h"
#include "webview/ScriptEngineFlags.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static bool initWebPageResources()
{
    Q_INIT_RESOURCE(webpages);
    // Every update of a page is a script of its own (its content is in the source), and the script
    // engine would otherwise keep each compiled one for as long as the page lives.
    addScriptEngineFlag("--no-compilation-cache");
    return true;
}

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
    static const bool registered = initWebPageResources();
    return registered;
}

AskViewContract *createAskView(QObject *logger, QWidget *parent)
{
    if (askCreator())
        return askCreator()(logger, parent);
    ensureWebResources();
    return new AskWebView(logger, parent);
}

AnswerViewContract *createAnswerView(QObject *logger, QWidget *parent)
{
    if (answerCreator())
        return answerCreator()(logger, parent);
    ensureWebResources();
    return new AnswerWebView(logger, parent);
}

ToolkitUI::ChoiceViewContract *createChoiceView(QObject *logger, QWidget *parent)
{
    Q_UNUSED(logger);
    return new ToolkitUI::ChoiceViewCombo(parent);
}
