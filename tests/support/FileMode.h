#pragma once

#include <QString>

namespace TestSupport {

// The permission bits of a file or folder (such as 0600), or -1 when it does not exist.
int fileMode(const QString &path);
// Sets the permission bits; false on failure.
bool setFileMode(const QString &path, int mode);

} // namespace TestSupport
