#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <utility>

namespace Platform {

// What a file operation came to. A failure carries a fixed Chinese message for the person and the
// system's reason for the log.
struct IoResult
{
    bool ok = true;
    QString message;
    QString reason;

    explicit operator bool() const { return ok; }
    static IoResult success() { return {}; }
    static IoResult failure(QString message, QString reason) { return {false, std::move(message), std::move(reason)}; }
};

enum class FileKind {
    // The client's own data: a missing folder is made for the owner only, the file is owner-only
    // before it holds any data.
    PrivateData,
    // A file the person chose: its folder must exist, the file gets the usual mode.
    UserDocument,
};

// Writes every byte to an open device, checking each write.
IoResult writeEvery(QIODevice &device, const QByteArray &bytes);

// Replaces the file at path whole or leaves what was there untouched: a save file is opened,
// written, flushed and committed by a rename, every step checked.
IoResult replaceFileWhole(const QString &path, const QByteArray &bytes, FileKind kind,
                          QIODevice::OpenMode extraMode = {});

} // namespace Platform
