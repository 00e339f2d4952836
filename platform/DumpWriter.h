#pragma once

#include "platform/FixedText.h"

namespace Platform {

struct ExceptionPointers;

// The layer's own crash dump: a text file with a header, process and thread ids, the signal and
// exception code, the registers, the memory map and the thread list. Written with raw system calls
// only, so it may be called from a signal handler.
class DumpWriter
{
public:
    static constexpr const char *kMagic = "QUILLMARSH-DUMP 1";
    using Path = FixedText<1024>;

    // Writes folder + "/" + prefix + "yyyyMMdd_HHmmss_zzz" + ".dmp" (local time); when that name is
    // taken, "_1", "_2", ... is added before ".dmp", so no dump overwrites another. With info null
    // the registers of the calling thread are written. Stores the path written in pathOut.
    static bool write(const char *folder, const char *prefix, const ExceptionPointers *info, Path &pathOut);

    // Keeps the newest `keep` (by name) of the files in folder named prefix*".dmp"; deletes the rest.
    static void trim(const char *folder, const char *prefix, int keep);
};

} // namespace Platform
