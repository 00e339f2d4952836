#pragma once

#include <QByteArray>
#include <QString>

namespace TestSupport {

// The whole content of a file, or an empty array when it cannot be read.
QByteArray readFile(const QString &path);
// Replaces a file's content; false unless every byte was written and flushed.
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace TestSupport
