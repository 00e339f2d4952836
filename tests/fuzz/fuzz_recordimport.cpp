// Record import files as a person may pick them: the shape check never crashes, and the question of
// every accepted record goes back into the editor with no tag or attribute of its own: the HTML
// holds exactly the angle brackets of the markup the parts produce, and quotes only there and in text.
#include "chat/ContentPart.h"
#include "chat/MessageRecord.h"
#include "tests/fuzz/FuzzSupport.h"
#include "chat/exchange/RecordExchange.h"

#include <QJsonObject>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initProcess(argc, argv, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const RecordExchange::Parsed parsed = RecordExchange::parseImport(FuzzSupport::bytes(data, size));
    if (!parsed.ok)
        return 0;
    for (const QJsonValue &value : parsed.records) {
        if (!value.isObject())
            continue;
        MessageRecord record;
        record.fromExportJson(value.toObject());
        qsizetype brackets = 0;
        qsizetype quotes = 0;
        for (const ContentPart &part : record.AskContents) {
            // A quote in text is only text; in an attribute it would end the value.
            if (part.type == ContentPartType::Text) {
                brackets += 2;
                quotes += part.content.count(QLatin1Char('"'));
            } else if (part.type == ContentPartType::Image) {
                brackets += 1;
                quotes += 4;
            } else if (part.type == ContentPartType::TableRow) {
                const qsizetype tabs = part.content.count(QLatin1Char('\t'));
                brackets += 2 + 2 * tabs;
                quotes += 2 * tabs + part.content.count(QLatin1Char('"'));
            } else {
                brackets += 1;
            }
        }
        const QString html = partsToHtml(record.AskContents);
        if (html.count(QLatin1Char('<')) != brackets || html.count(QLatin1Char('"')) != quotes)
            FuzzSupport::fail("an imported record's question carries markup of its own", html.toUtf8());
    }
    return 0;
}
