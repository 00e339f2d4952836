#pragma once

#include <cstdint>

namespace Platform {

// Thrown out of the fault handler when a guarded scope takes a fault. Deliberately not a
// std::exception, so that only handlers that expect it catch it.
struct FaultException
{
    std::uint32_t code = 0;
};

} // namespace Platform
