// Claims a profile folder the way the client does, in a process of its own.
//
//   single_instance_helper <profile folder>
//
// Says on standard output, one a line:
//   HOLDER      it holds the folder; it then says ACTIVATED for every activation and runs until its
//               standard input ends
//   RUNNING     another process holds it; then DELIVERED or UNREACHED, and it ends with 0
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillmarsh"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2)
        return 2;

    Platform::SingleInstance instance(arguments.at(1));
    if (!instance.claim()) {
        say("RUNNING");
        say(instance.activateRunning() ? "DELIVERED" : "UNREACHED");
        return 0;
    }
    say("HOLDER");
    QObject::connect(&instance, &Platform::SingleInstance::activationRequested, [] { say("ACTIVATED"); });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return QCoreApplication::exec();
}
