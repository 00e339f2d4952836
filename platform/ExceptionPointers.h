#pragma once

#include <cstdint>

namespace Platform {

// What a fault handler knows about a hardware fault: the Windows-style exception code it maps to,
// the faulting address and the machine context (a ucontext_t* on Linux).
struct ExceptionPointers
{
    std::uint32_t code = 0;
    void *faultAddress = nullptr;
    void *machineContext = nullptr;
    int signalNumber = 0;
    int signalCode = 0;
};

} // namespace Platform
