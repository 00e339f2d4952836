#pragma once

#include <cstdint>

namespace Platform {

// The stack of one thread: [low, high). Zero when unknown.
struct StackBounds
{
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
};

// Bytes below and above a thread's low stack bound in which a fault counts as a stack overflow.
constexpr std::uintptr_t kGuardZoneBelow = 1024 * 1024;
constexpr std::uintptr_t kGuardZoneAbove = 64 * 1024;

// Maps a fault signal to the Windows exception code it stands for. Async-signal-safe.
std::uint32_t exceptionCodeFor(int signalNumber, int signalCode, std::uintptr_t faultAddress, const StackBounds &stack);

} // namespace Platform
