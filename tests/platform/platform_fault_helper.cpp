// Drives the fault layer alone: installs it, provokes the fault chosen by the first argument and
// reports on standard output what the layer handed over. Driven by tst_faulthandler.

#include "platform/CrtHandlers.h"
#include "platform/FaultException.h"
#include "platform/FaultHandler.h"
#include "platform/FixedText.h"
#include "platform/Process.h"
#include "tests/support/FaultTriggers.h"

#include <QByteArray>

#include <csignal>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

// Writes straight to descriptor 1 with no stdio buffer, so a line printed inside a fault callback
// is already out when the process ends by _exit or a signal; a short write is not retried.
void out(std::string_view text)
{
    (void)!write(1, text.data(), text.size());
}

void outCode(std::string_view label, std::uint32_t code)
{
    // Builds the whole line before one write, with the code as 8 hex digits, e.g. label "caught"
    // and 0xc0000005 give "caught c0000005\n".
    Platform::FixedText<128> line;
    line.append(label).appendChar(' ').appendHex(code, 8).appendChar('\n');
    out(line.view());
}

// Scope filter: prints the code and asks for the handler, so in scope mode the fault comes back as
// a FaultException.
Platform::FaultHandler::FilterResult execute(const Platform::ExceptionPointers *info)
{
    outCode("filter", info->code);
    return Platform::FaultHandler::FilterResult::ExecuteHandler;
}

Platform::FaultHandler::FilterResult continueSearch(const Platform::ExceptionPointers *)
{
    return Platform::FaultHandler::FilterResult::ContinueSearch;
}

// Ends the process at once with code 5, which the test reads as proof this filter ran; the return
// is never reached.
Platform::FaultHandler::FilterResult unhandled(const Platform::ExceptionPointers *info)
{
    outCode("unhandled", info->code);
    _exit(5);
}

// Faults again while the layer runs a filter; the test expects the raw reporter to get this with
// the reason "nested fault".
Platform::FaultHandler::FilterResult faultingFilter(const Platform::ExceptionPointers *)
{
    TestSupport::writeThroughNull();
    return Platform::FaultHandler::FilterResult::ContinueSearch;
}

void rawReporter(const Platform::ExceptionPointers *info, const char *reason)
{
    Platform::FixedText<128> label;
    label.append("raw ").append(reason);
    outCode(label.view(), info->code);
}

// Unknown names provoke nothing, so the caller goes on to print "survived". After "raise:" the
// rest is read as hex, e.g. "raise:c0000374" raises 0xc0000374. The fpe result is printed so the
// division is used.
void provoke(const QByteArray &fault)
{
    if (fault == "segv")
        TestSupport::writeThroughNull();
    else if (fault == "fpe")
        std::printf("%d\n", TestSupport::divideByZero());
    else if (fault == "ill")
        __builtin_trap();
    else if (fault.startsWith("raise:"))
        Platform::FaultHandler::raiseException(fault.mid(6).toUInt(nullptr, 16));
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const QByteArray fault = argc > 2 ? QByteArray(argv[2]) : QByteArray("segv");
    // The layer is installed before the reporter and filter are set, so every later fault reaches
    // it.
    Platform::FaultHandler::install();
    Platform::FaultHandler::setRawReporter(&rawReporter);
    // In no-filter mode no unhandled filter is set; the test then expects the process to die by
    // SIGSEGV.
    if (mode != "no-filter")
        Platform::FaultHandler::setUnhandledExceptionFilter(&unhandled);

    if (mode == "scope") {
        // Every fault of a guarded scope comes back as an exception, again and again.
        const Platform::FaultScope scope(&execute);
        for (int i = 0; i < 3; ++i) {
            try {
                provoke(fault);
                out("not caught\n");
            } catch (const Platform::FaultException &caught) {
                // Called in each catch before the loop provokes again; the test expects three
                // filter and caught pairs.
                Platform::FaultHandler::faultCaught();
                outCode("caught", caught.code);
            }
        }
        return 0;
    }
    if (mode == "scope-continue") {
        const Platform::FaultScope scope(&continueSearch);
        provoke(fault);
    } else if (mode == "unhandled" || mode == "no-filter") {
        provoke(fault);
    } else if (mode == "nested") {
        Platform::FaultHandler::setUnhandledExceptionFilter(&faultingFilter);
        provoke(fault);
    } else if (mode == "overflow") {
        return TestSupport::recurseForever();
    } else if (mode == "thread") {
        std::thread([&fault] { provoke(fault); }).join();
    } else if (mode == "purecall") {
        Platform::CrtHandlers::setPureCallHandler([] { out("pure call\n"); });
        TestSupport::callPureVirtual();
    } else if (mode == "invalid-parameter") {
        Platform::CrtHandlers::setInvalidParameterHandler(
            [](const char *expression, const char *function, const char *file, unsigned line) {
                std::printf("invalid %s|%s|%s|%u\n", expression, function, file ? file : "(null)", line);
                std::fflush(stdout);
            });
        Platform::CrtHandlers::invalidParameter("p != nullptr", "f", nullptr, 7);
    } else if (mode == "stray-alarm") {
        // A SIGALRM with no fault behind it must not stop the process; the test expects
        // "survived".
        raise(SIGALRM);
    } else if (mode == "executable") {
        std::printf("%s\n", Platform::Process::executablePath().toLocal8Bit().constData());
        return 0;
    }
    // Printed only when a mode returns from its fault, which shows the layer let the process go
    // on.
    out("survived\n");
    return 0;
}
