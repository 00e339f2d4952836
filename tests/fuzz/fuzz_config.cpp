// "config.json" as a person or a broken disk may leave it: it loads or is refused with a
// ConfigError, and what loads is written and read back unchanged.
#include "framework/ConfigError.h"
#include "services/AppSettings.h"
#include "services/SettingsJson.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initProcess(argc, argv, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzSupport::scratchFolder() + QStringLiteral("/config.json");
    FuzzSupport::writeFile(path, FuzzSupport::bytes(data, size));
    AppSettingsData loaded;
    try {
        loaded = AppSettings::loadFromFile(path);
    } catch (const Framework::ConfigError &) {
        return 0;
    }
    const QByteArray written = SettingsJson::serialise(loaded);
    FuzzSupport::writeFile(path, written);
    try {
        if (SettingsJson::serialise(AppSettings::loadFromFile(path)) != written)
            FuzzSupport::fail("settings change when written and read back", written);
    } catch (const Framework::ConfigError &error) {
        FuzzSupport::fail("settings the client wrote cannot be read back", written);
    }
    return 0;
}
