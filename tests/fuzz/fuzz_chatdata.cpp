// "mChatData.json" in both layouts through the real store: any content loads without a crash, and
// what the store then writes loads back to the same bytes.
#include "app/logging/Logger.h"
#include "chat/ChatManager.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDir>
#include <QFile>

static void clearFolder(const QString &folder)
{
    QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
        dir.remove(name);
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initProcess(argc, argv, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Logger logger;
    ChatManager store(&logger);
    const QString folder = QFileInfo(store.dataFilePath()).absolutePath();
    clearFolder(folder);
    FuzzSupport::writeFile(store.dataFilePath(), FuzzSupport::bytes(data, size));
    store.loadData();

    const QByteArray first = store.dataBytes();
    clearFolder(folder);
    FuzzSupport::writeFile(store.dataFilePath(), first);
    store.loadData();
    if (store.dataBytes() != first)
        FuzzSupport::fail("chat data changes when written and read back", first);
    return 0;
}
