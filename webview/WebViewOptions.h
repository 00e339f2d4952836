#pragma once

#include <QUrl>
#include <QtGlobal>

#include <functional>

// What the web views take from outside besides their logger; the defaults are the real ones.
struct WebViewOptions
{
    // Milliseconds of a monotonic clock (the crash window counts with it).
    std::function<qint64()> clock;
    // Opens an http or https address in the system browser.
    std::function<void(const QUrl &)> openExternal;
    // The answer viewer updates only the changed tail while an answer streams; off sends the whole
    // document for every update.
    bool incrementalUpdates = true;
};
