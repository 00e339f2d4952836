// "mChatData.json" in both layouts through the real store: any content loads without a crash, and
// what the store then writes loads back to the same bytes. Whatever the fast reader takes, it reads
// as the QJsonDocument reader does.
#include "framework/logging/Logger.h"
#include "chat/ChatDataFastRead.h"
#include "chat/ChatDataFile.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

static void clearFolder(const QString &folder)
{
    // Removes every file, hidden ones included, so only the file written for the current input is
    // present.
    QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
        dir.remove(name);
}

// Flattens a read result into bytes: the status as a number, the reason, the current GUID, the
// older-layout topic count, the record count, then each unit as compact JSON on its own line. Two
// reads compare equal only when all of these match.
static QByteArray describe(const ChatDataRead &read)
{
    QByteArray text = QByteArray::number(int(read.status)) + ' ' + read.reason.toUtf8() + ' ' +
                      read.currentGuid.toUtf8() + ' ' + QByteArray::number(read.olderLayoutTopics) + ' ' +
                      QByteArray::number(read.records) + '\n';
    for (const MChatUnit *unit : read.units())
        text += QJsonDocument(unit->toJson()).toJson(QJsonDocument::Compact) + '\n';
    return text;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initProcess(argc, argv, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    // The fast reader gets its own copy, while the QJsonDocument reader reads the unchanged input.
    QByteArray taken = input;
    // An empty optional means the fast reader declined the input, and then nothing is compared.
    if (const std::optional<ChatDataRead> fast = readChatDataFast(taken, QThread::currentThread())) {
        const QByteArray expected = describe(readChatDataJson(input, QThread::currentThread()));
        if (describe(*fast) != expected)
            FuzzSupport::fail("the fast reader reads the chat data otherwise than QJsonDocument", expected);
    }

    // The logger is static so it outlives the store created for every input.
    static Logger logger;
    ChatManager store(&logger);
    const QString folder = QFileInfo(store.dataFilePath()).absolutePath();
    clearFolder(folder);
    FuzzSupport::writeFile(store.dataFilePath(), input);
    store.loadData();

    // The bytes the store holds after the first load are written back and loaded again, and the
    // bytes it then holds must be identical.
    const QByteArray first = store.dataBytes();
    clearFolder(folder);
    FuzzSupport::writeFile(store.dataFilePath(), first);
    store.loadData();
    if (store.dataBytes() != first)
        FuzzSupport::fail("chat data changes when written and read back", first);
    return 0;
}
