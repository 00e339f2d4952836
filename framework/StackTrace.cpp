/*
 * Captures a printed stack trace with backward-cpp, starting either at the current point or at the
 * fault recorded in exception pointers, and returns it as a QString.
 */
#include "framework/ErrorReport.h"

#include "platform/ExceptionPointers.h"

#include <backward.hpp>

#include <sstream>

namespace Framework {
namespace {

constexpr std::size_t kMaxFrames = 32;

QString printTrace(const Platform::ExceptionPointers *info)
{
    std::ostringstream out;
    try {
        backward::StackTrace trace;
        // The walk from the fault needs both the fault address and the machine context; if either
        // is missing the trace starts here instead.
        if (info && info->faultAddress && info->machineContext)
            trace.load_from(info->faultAddress, kMaxFrames, info->machineContext, info->faultAddress);
        else
            trace.load_here(kMaxFrames);
        backward::Printer printer;
        printer.color_mode = backward::ColorMode::never;
        printer.object = true;
        printer.print(trace, out);
    } catch (...) {
        // Partial output is discarded, so the result is either a whole trace or the placeholder.
        out.str(std::string());
        out << "(stacktrace unavailable)";
    }
    return QString::fromStdString(out.str());
}

} // namespace

QString captureStackTrace()
{
    return printTrace(nullptr);
}

QString captureStackTrace(const Platform::ExceptionPointers *info)
{
    // A null pointer gives a placeholder rather than the current stack, unlike the overload
    // without arguments.
    if (!info)
        return QStringLiteral("(no exception pointers)");
    return printTrace(info);
}

} // namespace Framework
