#pragma once

#include <QObject>

#include <array>
#include <csignal>

class QSocketNotifier;

namespace CrashGuard {

// While it lives, SIGTERM, SIGINT and SIGHUP no longer end the process at once: each becomes
// requested(), emitted from the event loop of the thread that made this object, so the program can
// close as it does for its own close button. A signal that was ignored stays ignored; the handlers
// from before come back when it goes. One at a time per process.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    void requested(int signalNumber);

private:
    void readPending();

    int m_readEnd = -1;
    int m_writeEnd = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::array<struct sigaction, 3> m_previous{};
};

} // namespace CrashGuard
