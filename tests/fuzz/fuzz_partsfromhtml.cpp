// HTML from the question editor or from records of the older layout, read into content parts.
#include "chat/ContentPart.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initProcess(argc, argv, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString html = QString::fromUtf8(FuzzSupport::bytes(data, size));
    const QList<ContentPart> parts = partsFromHtml(html);
    // Image addresses go back into the editor's HTML: nothing of them may open a tag or attribute.
    const QString back = partsToHtml(parts);
    const QList<ContentPart> again = partsFromJson(partsToJson(parts));
    if (partsToHtml(again) != back)
        FuzzSupport::fail("content parts change through their JSON form", html.toUtf8());
    return 0;
}
