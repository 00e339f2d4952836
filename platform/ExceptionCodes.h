#pragma once

#include <cstdint>

namespace Platform {

// Windows exception codes that the fault layer reports, so that code names and messages stay the
// same on every platform.
namespace ExceptionCode {
constexpr std::uint32_t AccessViolation = 0xC0000005u;
constexpr std::uint32_t InPageError = 0xC0000006u;
constexpr std::uint32_t DatatypeMisalignment = 0x80000002u;
constexpr std::uint32_t ArrayBounds = 0xC000008Cu;
constexpr std::uint32_t FloatDivideByZero = 0xC000008Eu;
constexpr std::uint32_t FloatInvalidOperation = 0xC0000090u;
constexpr std::uint32_t FloatOverflow = 0xC0000091u;
constexpr std::uint32_t FloatUnderflow = 0xC0000093u;
constexpr std::uint32_t FloatInexactResult = 0xC000008Fu;
constexpr std::uint32_t IntegerDivideByZero = 0xC0000094u;
constexpr std::uint32_t IntegerOverflow = 0xC0000095u;
constexpr std::uint32_t StackOverflow = 0xC00000FDu;
constexpr std::uint32_t IllegalInstruction = 0xC000001Du;
constexpr std::uint32_t PrivilegedInstruction = 0xC0000096u;
constexpr std::uint32_t Noncontinuable = 0xC0000025u;
constexpr std::uint32_t ControlCExit = 0xC000013Au;
constexpr std::uint32_t HeapCorruption = 0xC0000374u;
constexpr std::uint32_t StackBufferOverrun = 0xC0000409u;
// A fault signal that no other code describes.
constexpr std::uint32_t UnknownFault = 0xE0000001u;
} // namespace ExceptionCode

} // namespace Platform
