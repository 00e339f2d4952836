#pragma once

#include <QByteArray>
#include <QString>

namespace TestSupport {

// A named pipe in place of a file, so that a reader of that file waits, inside its open, until
// the test feeds it: a load that takes exactly as long as the test wants. Feeds "{}" on
// destruction when nothing was fed yet, so a reader left waiting by a failed test is released.
// POSIX only; isReady() is false elsewhere.
class PipeFile
{
public:
    explicit PipeFile(const QString &path);
    ~PipeFile();
    PipeFile(const PipeFile &) = delete;
    PipeFile &operator=(const PipeFile &) = delete;

    bool isReady() const { return m_ready; }
    // Waits for the reader to open the pipe, writes the bytes and closes it; then removes the pipe.
    bool feed(const QByteArray &bytes);

private:
    QString m_path;
    bool m_ready = false;
    bool m_fed = false;
};

} // namespace TestSupport
