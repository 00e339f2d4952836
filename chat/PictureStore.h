#pragma once

#include "framework/PictureHeader.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

// The pictures of paintings, kept as files in a folder of their own beside the chat data
// ("pictures/"). Each file is named by a new UUID and the extension of its type, never by anything
// the service sent, and is written whole or not at all. A record names its file by that name only.
class PictureStore
{
public:
    using Type = PictureFormat;

    // The largest picture kept, in bytes.
    static constexpr qint64 kMaxBytes = 20 * 1024 * 1024;
    // The most pixels a kept picture may declare: a page decodes a picture at its declared size.
    static constexpr qint64 kMaxPixels = qint64(8192) * 8192;

    explicit PictureStore(QString folder);

    // "pictures" in the folder of the chat data file.
    static QString folderBeside(const QString &dataFilePath);
    QString folder() const { return m_folder; }

    // The type by the first bytes (magic numbers) alone.
    static Type typeOf(const QByteArray &bytes);
    // The width and height the picture's header declares; invalid when the header is incomplete.
    static QSize declaredSize(const QByteArray &bytes, Type type);
    static QString mimeTypeOf(Type type);
    static QString extensionOf(Type type);
    // A file name that stays inside the folder: no separator, no "..", not absolute, no control.
    static bool isPlainName(const QString &name);
    // The name as it may be stored, or empty for one that is not plain.
    static QString plainNameOrEmpty(const QString &name) { return isPlainName(name) ? name : QString(); }

    // Checks that the bytes are a picture of a known type within the bounds, and writes them as a
    // new file; the new file's name, or a failure of kind NotAnImage, TooLarge or Io. Blocks on the
    // disk: call it off the GUI thread.
    Platform::Result<QString> keep(const QByteArray &bytes) const;
    // The file's path; empty for a name that is not plain.
    QString pathOf(const QString &name) const;
    bool holds(const QString &name) const;
    // The file's bytes when it is a picture of a known type within kMaxBytes; empty otherwise.
    QByteArray read(const QString &name, Type *type = nullptr) const;
    // The picture as "data:image/…;base64,…"; empty when it cannot be read as one.
    QString dataUrl(const QString &name) const;
    // Deletes the files of these names that are not in stillReferenced; returns those deleted.
    QStringList remove(const QStringList &names, const QSet<QString> &stillReferenced = {}) const;

private:
    QString m_folder;
};
