#include "tools/standin/StandInServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

// quillmarsh-standin --port N [--demo]: a local stand-in of the chat service.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillmarsh-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in of the chat service (127.0.0.1 only)."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption demoOption(QStringLiteral("demo"),
                                        QStringLiteral("Demo mode: paced answers, log-in required."));
    const QCommandLineOption quietOption(QStringLiteral("quiet"), QStringLiteral("Do not print each request."));
    parser.addOption(portOption);
    parser.addOption(demoOption);
    parser.addOption(quietOption);
    // process prints help or an error and exits on --help or an unknown option, so the code below
    // only runs with parsed options.
    parser.process(app);

    StandIn::StandInServer server;
    // Demo mode paces streamed pieces 35 ms apart and refuses chat and user requests without a
    // known token.
    if (parser.isSet(demoOption)) {
        server.setStreamDelay(35);
        server.setRequireLogin(true);
    }
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // An unparsable value, one over 65535 such as 70000, or a failed listen all exit with code 1
    // before anything reaches stdout.
    if (!portOk || port > 65535 || !server.listen(quint16(port))) {
        QTextStream(stderr) << "quillmarsh-standin: cannot listen on 127.0.0.1:" << parser.value(portOption) << "\n";
        return 1;
    }
    QTextStream out(stdout);
    out << "quillmarsh-standin listening on " << server.baseUrl() << "\n";
    out << "demo account: " << StandIn::StandInServer::kDemoUser << " / " << StandIn::StandInServer::kDemoPassword
        << "\n";
    // Flushed so the address line is out before the event loop starts, even when stdout is a
    // buffered pipe.
    out.flush();
    if (!parser.isSet(quietOption)) {
        // One line per request: method and raw path, plus its problems joined by semicolons when
        // there are any, such as the further-request note.
        QObject::connect(&server, &StandIn::StandInServer::requestReceived, &app,
                         [](const StandIn::RecordedRequest &request) {
                             QTextStream line(stdout);
                             line << request.method << ' ' << request.rawPath;
                             if (!request.problems.isEmpty())
                                 line << "  [" << request.problems.join(QStringLiteral("; ")) << ']';
                             line << "\n";
                         });
    }
    return app.exec();
}
