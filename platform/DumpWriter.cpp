/*
 * Writes a text crash dump using raw system calls and fixed buffers, and prunes old dumps. write()
 * picks a free file name from the local time, then appends sections in a fixed order: magic line,
 * process facts, registers, memory map, thread list and "end". trim() lists the folder, sorts the
 * matching names and unlinks the oldest. Both read directories through forEachEntry with
 * getdents64 rather than opendir, which may allocate.
 */
#include "platform/DumpWriter.h"

#include "platform/ExceptionPointers.h"
#include "platform/LocalTime.h"
#include "platform/RawFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace Platform {
namespace {

constexpr std::string_view kSuffix = ".dmp";

// Layout of the records that getdents64 fills in; d_name runs to the end of the record, whose
// length is d_reclen.
struct LinuxDirent64
{
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Calls visit(name, type) for each entry of the open directory fd.
template<typename Visit> void forEachEntry(int dirFd, Visit visit)
{
    alignas(8) char buffer[4096];
    for (;;) {
        // Each call refills the buffer with as many records as fit. A result of 0 means the end of
        // the directory and a negative one an error; both end the walk.
        const long n = ::syscall(SYS_getdents64, dirFd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (long offset = 0; offset < n;) {
            const auto *entry = reinterpret_cast<const LinuxDirent64 *>(buffer + offset);
            visit(entry->d_name, entry->d_type);
            // Records vary in length, so the next one starts d_reclen bytes further on.
            offset += entry->d_reclen;
        }
    }
}

void writeLine(int fd, std::string_view key, std::string_view value)
{
    FixedText<256> line;
    line.append(key).appendChar(' ').append(value).appendChar('\n');
    RawFile::writeAll(fd, line.view());
}

void writeRegisters(int fd, const ucontext_t *context)
{
    RawFile::writeAll(fd, "registers\n");
#if defined(__x86_64__)
    static const char *const names[] = {"r8",  "r9",  "r10",    "r11", "r12",    "r13",     "r14", "r15",
                                        "rdi", "rsi", "rbp",    "rbx", "rdx",    "rax",     "rcx", "rsp",
                                        "rip", "efl", "csgsfs", "err", "trapno", "oldmask", "cr2"};
    // Bounded by both the register count and the name table, so neither is read past its end.
    for (int i = 0; i < NGREG && i < static_cast<int>(sizeof names / sizeof names[0]); ++i) {
        FixedText<32> value;
        value.append("0x").appendHex(static_cast<std::uint64_t>(context->uc_mcontext.gregs[i]), 16);
        writeLine(fd, names[i], value.view());
    }
#elif defined(__aarch64__)
    for (int i = 0; i < 31; ++i) {
        FixedText<16> name;
        name.appendChar('x').appendDecimal(i);
        FixedText<32> value;
        value.append("0x").appendHex(context->uc_mcontext.regs[i], 16);
        writeLine(fd, name.view(), value.view());
    }
    FixedText<32> sp, pc;
    sp.append("0x").appendHex(context->uc_mcontext.sp, 16);
    pc.append("0x").appendHex(context->uc_mcontext.pc, 16);
    writeLine(fd, "sp", sp.view());
    writeLine(fd, "pc", pc.view());
#else
    (void)context;
    RawFile::writeAll(fd, "(not available on this architecture)\n");
#endif
}

void writeThreads(int fd)
{
    RawFile::writeAll(fd, "threads\n");
    // Each entry of /proc/self/task is one thread of this process, named by its thread id.
    const int dirFd = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    forEachEntry(dirFd, [fd](const char *name, unsigned char) {
        // Skips "." and ".." and any other name that does not start with a digit.
        if (name[0] < '0' || name[0] > '9')
            return;
        FixedText<64> commPath;
        commPath.append("/proc/self/task/").append(name).append("/comm");
        char comm[64] = {};
        const int commFd = ::open(commPath.data(), O_RDONLY | O_CLOEXEC);
        ssize_t n = 0;
        if (commFd >= 0) {
            n = ::read(commFd, comm, sizeof comm - 1);
            ::close(commFd);
        }
        // comm ends with a newline, which is trimmed so the value is the bare name; a failed open
        // or read leaves an empty value.
        while (n > 0 && (comm[n - 1] == '\n' || comm[n - 1] == '\0'))
            --n;
        writeLine(fd, name, std::string_view(comm, n > 0 ? static_cast<std::size_t>(n) : 0));
    });
    ::close(dirFd);
}

bool hasDumpName(const char *name, const char *prefix)
{
    // With prefix "p", "pa.dmp" matches but "p.dmp" does not, because the length must exceed
    // prefix plus suffix.
    const std::size_t length = std::strlen(name);
    const std::size_t prefixLength = std::strlen(prefix);
    return length > prefixLength + kSuffix.size() && std::strncmp(name, prefix, prefixLength) == 0 &&
           std::string_view(name + length - kSuffix.size()) == kSuffix;
}

} // namespace

bool DumpWriter::write(const char *folder, const char *prefix, const ExceptionPointers *info, Path &pathOut)
{
    RawFile::makePath(folder);
    const LocalTime::Parts now = LocalTime::now();
    FixedText<64> stamp;
    LocalTime::appendFileStamp(stamp, now);

    int fd = -1;
    // Attempt 0 uses the bare stamp and attempts 1 to 99 add "_1" to "_99". Only EEXIST moves on
    // to the next name; any other failure gives up at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        pathOut.clear();
        pathOut.append(folder).appendChar('/').append(prefix).append(stamp.view());
        if (attempt > 0)
            pathOut.appendChar('_').appendDecimal(attempt);
        pathOut.append(kSuffix);
        fd = RawFile::createExclusive(pathOut.data());
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    ucontext_t here;
    // With no info or no machine context, getcontext captures the registers at this call instead.
    const ucontext_t *context = info ? static_cast<const ucontext_t *>(info->machineContext) : nullptr;
    if (!context && getcontext(&here) == 0)
        context = &here;

    FixedText<64> value;
    RawFile::writeAll(fd, kMagic);
    RawFile::writeAll(fd, "\nprocess\n");
    LocalTime::appendLogStamp(value, now);
    writeLine(fd, "time", value.view());
    value.clear();
    value.appendDecimal(::getpid());
    writeLine(fd, "pid", value.view());
    value.clear();
    value.appendDecimal(static_cast<long long>(::syscall(SYS_gettid)));
    writeLine(fd, "tid", value.view());
    value.clear();
    // Without info, the signal, sicode, code and address lines are written as zero.
    value.appendDecimal(info ? info->signalNumber : 0);
    writeLine(fd, "signal", value.view());
    value.clear();
    value.appendDecimal(info ? info->signalCode : 0);
    writeLine(fd, "sicode", value.view());
    value.clear();
    value.append("0x").appendHex(info ? info->code : 0, 8);
    writeLine(fd, "code", value.view());
    value.clear();
    value.append("0x").appendHex(reinterpret_cast<std::uintptr_t>(info ? info->faultAddress : nullptr), 16);
    writeLine(fd, "address", value.view());
    // If getcontext failed, the bare header is still written, so the section order stays the same.
    if (context)
        writeRegisters(fd, context);
    else
        RawFile::writeAll(fd, "registers\n");
    RawFile::writeAll(fd, "maps\n");
    RawFile::copyFile("/proc/self/maps", fd);
    writeThreads(fd);
    // Written last, so a dump that lacks it stopped before finishing.
    RawFile::writeAll(fd, "end\n");
    RawFile::close(fd);
    return true;
}

void DumpWriter::trim(const char *folder, const char *prefix, int keep)
{
    // One trimmer at a time: the name table is static so that no allocation is needed.
    static std::atomic_flag busy = ATOMIC_FLAG_INIT;
    // A call that arrives while another trim runs returns at once and deletes nothing.
    if (busy.test_and_set())
        return;
    constexpr int kMaxNames = 512;
    constexpr int kMaxName = 128;
    static char names[kMaxNames][kMaxName];
    static int order[kMaxNames];

    const int dirFd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        int count = 0;
        forEachEntry(dirFd, [&](const char *name, unsigned char type) {
            // DT_UNKNOWN is accepted because some file systems leave d_type unset. Names past the
            // 512th and names of 128 characters or more are not considered.
            if (count >= kMaxNames || (type != DT_REG && type != DT_UNKNOWN) || !hasDumpName(name, prefix) ||
                std::strlen(name) >= kMaxName)
                return;
            std::strcpy(names[count], name);
            order[count] = count;
            ++count;
        });
        // Insertion sort of indices by name. The stamp's fixed-width digits make name order match
        // time order, and "x.dmp" sorts before "x_1.dmp" because '.' comes before '_'.
        for (int i = 1; i < count; ++i) {
            const int current = order[i];
            int j = i - 1;
            while (j >= 0 && std::strcmp(names[order[j]], names[current]) > 0) {
                order[j + 1] = order[j];
                --j;
            }
            order[j + 1] = current;
        }
        // Deletes the first count minus keep names. With 7 matches and keep 5, the two oldest go;
        // keep at or above count deletes none.
        for (int i = 0; i + keep < count; ++i)
            ::unlinkat(dirFd, names[order[i]], 0);
        ::close(dirFd);
    }
    busy.clear();
}

} // namespace Platform
