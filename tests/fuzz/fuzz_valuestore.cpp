// The per-user value store's file: any content is read without a crash, and a value written
// afterwards reads back.
#include "platform/UserValueStore.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDir>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initProcess(argc, argv, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Each input starts from an emptied folder, so only the bytes just written make up the file
    // the store reads.
    const QString folder = FuzzSupport::scratchFolder() + QStringLiteral("/store");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/values.json");
    FuzzSupport::writeFile(path, FuzzSupport::bytes(data, size));

    Platform::UserValueStore store(path);
    // Looking up every listed key only exercises reading whatever the store accepted; the result
    // is dropped, since only a crash counts.
    for (const QString &key : store.keys())
        store.value(key, QStringLiteral("DumpFolder"));
    const QString key = QStringLiteral("Software\\Fuzz");
    // The read-back is checked only when the write reports success, so an input that makes the
    // store refuse writes passes.
    if (store.setValues(key, {{QStringLiteral("DumpCount"), {Platform::UserValueStore::Type::Dword, 10}}})) {
        const auto value = store.value(key, QStringLiteral("DumpCount"));
        if (!value || value->data.toInt() != 10)
            FuzzSupport::fail("a value written to the store does not read back");
    }
    return 0;
}
