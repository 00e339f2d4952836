#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Shared by the fuzz targets: a private profile (data folders under a temporary directory) and
// an offscreen GUI application, set up once per process.
namespace FuzzSupport {

// Points the data locations at a fresh temporary folder and creates the application object.
void initProcess(int *argc, char ***argv, bool gui);
// A folder inside the private profile, created once.
QString scratchFolder();
// Writes bytes to a file, replacing it; aborts the run when the file cannot be written.
void writeFile(const QString &path, const QByteArray &bytes);

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Ends the run with a finding the fuzzer reports (a crash with the message on stderr).
[[noreturn]] void fail(const char *what, const QByteArray &detail = {});

} // namespace FuzzSupport
