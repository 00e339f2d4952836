#pragma once

#include <QByteArray>

// Web engine command-line flags (QTWEBENGINE_CHROMIUM_FLAGS) hold the script engine's flags in one
// --js-flags switch, and the engine reads only the last such switch: flags are joined into it.

// chromiumFlags with scriptFlag added to its --js-flags (one is added when there is none).
QByteArray withScriptEngineFlag(const QByteArray &chromiumFlags, const QByteArray &scriptFlag);

// Adds scriptFlag to the process's web engine flags. Takes effect only before the first web page.
void addScriptEngineFlag(const QByteArray &scriptFlag);
