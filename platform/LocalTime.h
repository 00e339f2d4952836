#pragma once

#include "platform/FixedText.h"

namespace Platform {

// Local wall-clock time that signal handlers can read: the offset from UTC is taken once by
// prepare() (outside any handler) and applied to the real-time clock afterwards.
class LocalTime
{
public:
    struct Parts
    {
        int year = 0;
        int month = 0;
        int day = 0;
        int hour = 0;
        int minute = 0;
        int second = 0;
        int millisecond = 0;
    };

    // Not async-signal-safe; call at start-up and whenever convenient outside handlers.
    static void prepare();
    // Async-signal-safe.
    static Parts now();
    // "yyyy-MM-dd hh:mm:ss.zzz"
    static void appendLogStamp(FixedText<64> &out, const Parts &when);
    // "yyyyMMdd_HHmmss_zzz"
    static void appendFileStamp(FixedText<64> &out, const Parts &when);
};

} // namespace Platform
