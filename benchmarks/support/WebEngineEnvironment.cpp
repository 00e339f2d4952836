/*
 * Sets the environment variables the web engine reads, so it runs offscreen, without a sandbox for
 * root and without the GPU by default.
 */
#include "benchmarks/support/WebEngineEnvironment.h"

#include <QByteArray>
#include <QtGlobal>

#include <unistd.h>

namespace BenchSupport {

void prepareOffscreenWebEngine()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Caller-supplied Chromium flags are left in place untouched.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
}

} // namespace BenchSupport
