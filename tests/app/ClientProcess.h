#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>

// The real client in a child process that shares the test's profile. Its test build (with the
// triggers of ClientTriggers.h) takes commands on standard input and answers on standard output;
// standard error is kept so that a sanitizer's report can be found in it.
class ClientProcess
{
public:
    explicit ClientProcess(const QString &program);
    // Kills a client that is still running.
    ~ClientProcess();

    ClientProcess(const ClientProcess &) = delete;
    ClientProcess &operator=(const ClientProcess &) = delete;

    // Starts the test build and waits until its event loop runs.
    bool start();
    // Starts the client without waiting for anything it says.
    bool launch();
    void send(const QByteArray &command);
    // The next line on standard output that starts with prefix; empty when the client ended or
    // stayed silent for the time given. The test's event loop runs meanwhile (the stand-in answers).
    QString nextLine(const QByteArray &prefix, int timeoutMs = 60000);
    // How many of the lines read so far start with prefix.
    qsizetype count(const QByteArray &prefix);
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
    void readLines();

    QProcess m_process;
    QByteArray m_errors;
    QList<QByteArray> m_lines;
    qsizetype m_next = 0;
};
