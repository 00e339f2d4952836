/*
 * Drives the client as a child process for tests. Commands are written as lines on the client's
 * standard input. Replies are collected as trimmed lines from standard output, and a cursor marks
 * how far nextLine has consumed. Standard error is gathered in the background so a sanitizer
 * report or a failure tail can be pulled out of it. While waiting, nextLine and waitForEnd spin
 * nested event loops, so the test's own objects keep working.
 */
#include "tests/app/ClientProcess.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

ClientProcess::ClientProcess(const QString &program)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variable is added on top of the test's full environment, which the child inherits.
    environment.insert(QStringLiteral("CRASHGUARD_NO_UI"), QStringLiteral("1"));
    m_process.setProcessEnvironment(environment);
    m_process.setProgram(program);
    // Draining standard error on every signal keeps the pipe from filling up and stalling the
    // child.
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process, [this] { readErrors(); });
}

ClientProcess::~ClientProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

bool ClientProcess::start()
{
    // Comparing the whole line means a line that only starts with "READY" does not count as a
    // start. A timeout returns an empty string and also fails.
    return launch() && nextLine("READY") == QLatin1String("READY");
}

bool ClientProcess::launch()
{
    m_process.start();
    return m_process.waitForStarted();
}

void ClientProcess::send(const QByteArray &command)
{
    m_process.write(command + '\n');
}

// Lines that do not match are consumed as well, so a later call never sees them. count still does.
QString ClientProcess::nextLine(const QByteArray &prefix, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readLines();
        while (m_next < m_lines.size()) {
            const QByteArray &line = m_lines.at(m_next++);
            if (line.startsWith(prefix))
                return QString::fromUtf8(line);
        }
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
            return QString();
        // A nested loop lets the test's event loop keep serving while it waits. It quits on new
        // output, on the child's end, or at the deadline.
        QEventLoop loop;
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
        QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(deadline.remainingTime(), &loop, &QEventLoop::quit);
        loop.exec();
    }
}

qsizetype ClientProcess::count(const QByteArray &prefix)
{
    readLines();
    // This counts every line read so far, whether or not nextLine has consumed it.
    return std::count_if(m_lines.cbegin(), m_lines.cend(),
                         [&prefix](const QByteArray &line) { return line.startsWith(prefix); });
}

bool ClientProcess::waitForEnd(int timeoutMs)
{
    if (m_process.state() != QProcess::NotRunning) {
        QEventLoop loop;
        QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return m_process.state() == QProcess::NotRunning;
}

QString ClientProcess::sanitizerReport()
{
    readErrors();
    // The multiline ^.* makes the result start at the beginning of the marker's line. For
    // "a.cpp:12:3: runtime error: x", that is "a.cpp".
    static const QRegularExpression firstLine(
        QStringLiteral("^.*(: runtime error: |ERROR: AddressSanitizer|ERROR: LeakSanitizer)"),
        QRegularExpression::MultilineOption);
    const QString errors = QString::fromUtf8(m_errors);
    const QRegularExpressionMatch match = firstLine.match(errors);
    return match.hasMatch() ? errors.mid(match.capturedStart()) : QString();
}

QString ClientProcess::errorTail()
{
    readErrors();
    return QString::fromUtf8(m_errors.right(4000));
}

void ClientProcess::readLines()
{
    // A final line without its newline stays unread until the newline arrives. trimmed also strips
    // any "\r".
    while (m_process.canReadLine())
        m_lines << m_process.readLine().trimmed();
}

void ClientProcess::readErrors()
{
    m_errors += m_process.readAllStandardError();
}
