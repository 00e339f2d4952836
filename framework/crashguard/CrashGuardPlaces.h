#pragma once

#include "platform/FixedText.h"

#include <cstdint>
#include <string_view>

// Copies of the crash guard's places and texts made outside any handler, so that the signal
// handlers write with raw system calls and never allocate.
namespace CrashGuard::Prepared {

struct Places
{
    Platform::FixedText<1024> folder;
    Platform::FixedText<1024> crashLog;
};

// Recomputes the places and the local-time offset; not async-signal-safe.
void refresh();
// The places as last refreshed (refreshed once on first use when never refreshed before).
const Places &places();
// Name and message of a known exception code, as UTF-8; false for an unknown code.
bool codeText(std::uint32_t code, std::string_view *name, std::string_view *message);

} // namespace CrashGuard::Prepared
