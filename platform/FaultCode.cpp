/*
 * Maps a fault signal and its si_code to one of the Windows exception codes. A SIGSEGV or SIGBUS
 * near the low end of the faulting thread's stack counts as a stack overflow.
 */
#include "platform/FaultCode.h"

#include "platform/ExceptionCodes.h"

#include <csignal>

namespace Platform {
namespace {

// The zone is [low - kGuardZoneBelow, low + kGuardZoneAbove), clamped at 0. With low 0x70000000 it
// runs from 0x6FF00000 up to 0x70010000. Unknown bounds or a null address never count.
bool inGuardZone(std::uintptr_t address, const StackBounds &stack)
{
    if (stack.low == 0 || address == 0)
        return false;
    const std::uintptr_t from = stack.low > kGuardZoneBelow ? stack.low - kGuardZoneBelow : 0;
    return address >= from && address < stack.low + kGuardZoneAbove;
}

} // namespace

std::uint32_t exceptionCodeFor(int signalNumber, int signalCode, std::uintptr_t faultAddress, const StackBounds &stack)
{
    switch (signalNumber) {
    case SIGSEGV:
        return inGuardZone(faultAddress, stack) ? ExceptionCode::StackOverflow : ExceptionCode::AccessViolation;
    case SIGBUS:
        // Misalignment is checked first, so an unaligned access inside the zone is still reported
        // as misalignment.
        if (signalCode == BUS_ADRALN)
            return ExceptionCode::DatatypeMisalignment;
        if (inGuardZone(faultAddress, stack))
            return ExceptionCode::StackOverflow;
        return ExceptionCode::InPageError;
    case SIGFPE:
        switch (signalCode) {
        case FPE_INTDIV:
            return ExceptionCode::IntegerDivideByZero;
        case FPE_INTOVF:
            return ExceptionCode::IntegerOverflow;
        case FPE_FLTDIV:
            return ExceptionCode::FloatDivideByZero;
        case FPE_FLTOVF:
            return ExceptionCode::FloatOverflow;
        case FPE_FLTUND:
            return ExceptionCode::FloatUnderflow;
        case FPE_FLTRES:
            return ExceptionCode::FloatInexactResult;
        case FPE_FLTINV:
            return ExceptionCode::FloatInvalidOperation;
        // FPE_FLTSUB is a subscript out of range, hence ArrayBounds.
        case FPE_FLTSUB:
            return ExceptionCode::ArrayBounds;
        default:
            return ExceptionCode::UnknownFault;
        }
    case SIGILL:
        if (signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG)
            return ExceptionCode::PrivilegedInstruction;
        return ExceptionCode::IllegalInstruction;
    default:
        return ExceptionCode::UnknownFault;
    }
}

} // namespace Platform
