#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// The test build of the real client (its main() with the triggers of ClientTriggers.h) in a child
// process that shares the test's profile: commands go to its standard input, answers come from its
// standard output, and its standard error is kept so that a sanitizer's report can be found in it.
class ClientProcess
{
public:
    explicit ClientProcess(const QString &program);
    // Kills a client that is still running.
    ~ClientProcess();

    ClientProcess(const ClientProcess &) = delete;
    ClientProcess &operator=(const ClientProcess &) = delete;

    // Starts the client and waits until its event loop runs.
    bool start();
    void send(const QByteArray &command);
    // The next line on standard output that starts with prefix; empty when the client ended or
    // stayed silent for the time given. The test's event loop runs meanwhile (the stand-in answers).
    QString nextLine(const QByteArray &prefix, int timeoutMs = 60000);
    bool waitForEnd(int timeoutMs = 60000);

    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    int exitCode() const { return m_process.exitCode(); }
    // Standard error from the first line of an AddressSanitizer, LeakSanitizer or
    // UndefinedBehaviorSanitizer report on; empty when there is none.
    QString sanitizerReport();
    // The last lines of standard error, for a failure message.
    QString errorTail();

private:
    void readErrors();

    QProcess m_process;
    QByteArray m_errors;
};
