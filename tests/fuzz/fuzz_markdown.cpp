// Answers from the network through the markdown renderer and its sanitiser: no output carries a tag,
// attribute or address outside the allow-lists (no live event handler, no script address), and the
// streaming split renders the same body as the whole text.
#include "tests/fuzz/FuzzSupport.h"
#include "tests/webview/HarmlessMarkup.h"
#include "webview/MarkdownRenderer.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initProcess(argc, argv, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString markdown = QString::fromUtf8(FuzzSupport::bytes(data, size));
    const QString body = markdownToHtmlBody(markdown);
    const QString harmful = firstHarmfulMarkup(body);
    if (!harmful.isEmpty())
        FuzzSupport::fail("the renderer let harmful markup through", (harmful + u'\n' + markdown).toUtf8());

    const int stable = markdownStablePrefixLength(markdown);
    if (stable < 0 || stable > markdown.size())
        FuzzSupport::fail("stable prefix outside the text", markdown.toUtf8());
    if (markdownBodyRange(markdown, 0, stable) + markdownBodyRange(markdown, stable, int(markdown.size())) != body)
        FuzzSupport::fail("the streaming split renders another body", markdown.toUtf8());
    return 0;
}
