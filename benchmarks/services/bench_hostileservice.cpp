// Peak memory and time of the client against each hostile reply of the stand-in. Every case runs
// the client in a child process of its own, so peaks do not mix; the stand-in stays in this
// process. Run by hand on a release build:
//   bench_hostileservice [--client PROGRAM] [case ...]
// --client runs another build of this program as the client (such as one built from older
// services), against the same stand-in. Time bounds are shortened where a case is about them.
#include "framework/logging/Logger.h"
#include "services/ApiClient.h"
#include "services/AppSettings.h"
#include "tests/support/TempProfile.h"
#include "tools/standin/HostileReplies.h"
#include "tools/standin/StandInServer.h"
#include "tools/standin/StreamScenarios.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTextStream>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

namespace Hostile = StandIn::Hostile;
using StandIn::ScriptedReply;
using StandIn::StandInServer;

// These bounds are passed to the client in runClient and printed in the header of runAll.
constexpr int kSilenceMs = 2000;       // an answer stream's silence bound, shortened
constexpr int kDurationMs = 5000;      // a whole reply's bound, shortened (where the client has one)
constexpr int kCaseDeadlineMs = 20000; // a case still going then is stopped by the benchmark
// 2 << 20 KiB is 2 GiB; it is printed as kMemoryCapKiB >> 20 = 2.
constexpr qint64 kMemoryCapKiB = qint64(2) << 20;

// Selects which client calls a case makes; the switch in runClient dispatches on it.
enum class Action { Stream, LoginThenStream, Login, LoginThenGet, Get, Chat };

struct Case
{
    // Matched against the --case argument in main and against the case names given on the command
    // line.
    const char *name;
    const char *what;
    Action action;
    QString api; // the request the case is about
    std::function<ScriptedReply(const StandInServer &target)> reply;
};

// Builds a fresh list on every call. The parent and the child process both call it, so the child
// finds a case by the same name.
QList<Case> cases()
{
    const auto stream = QStringLiteral("AI/v2/StreamChat");
    return {
        {"normal", "a normal streamed answer, for comparison", Action::Stream, stream,
         [](const StandInServer &) {
             return StandIn::StreamScenarios::build(QStringLiteral("normal"), StandIn::StreamScenarios::fixedScript());
         }},
        {"redirect-login", "log-in answered by a 307 to a second server", Action::Login, QStringLiteral("Login/v2"),
         [](const StandInServer &target) {
             // Points the redirect at the second server's log-in path, so that server records
             // whether the client followed it and what it sent.
             return Hostile::redirect(307, (target.baseUrl() + QStringLiteral("Login/v2")).toUtf8());
         }},
        {"redirect-stream", "answer stream answered by a 302 to a second server", Action::LoginThenStream, stream,
         [](const StandInServer &target) { return Hostile::redirect(302, target.baseUrl().toUtf8()); }},
        {"crlf-token", "log-in token with CR LF, a header and a request", Action::LoginThenGet,
         QStringLiteral("Login/v2"),
         [](const StandInServer &) { return Hostile::loginWithToken(Hostile::injectingToken()); }},
        {"huge-line", "100 MiB event line without a break", Action::Stream, stream,
         [](const StandInServer &) { return Hostile::hugeLine(qint64(100) << 20); }},
        {"flood", "endless answer events at full speed", Action::Stream, stream,
         [](const StandInServer &) { return Hostile::flood(16 * 1024, false); }},
        {"flood-think", "endless reasoning events at full speed", Action::Stream, stream,
         [](const StandInServer &) { return Hostile::flood(16 * 1024, true); }},
        {"byte-drip", "a byte every 100 ms, never a whole event", Action::Stream, stream,
         [](const StandInServer &) { return Hostile::byteDrip(100); }},
        {"slow-endless", "an event every 50 ms without end", Action::Stream, stream,
         [](const StandInServer &) {
             return ScriptedReply::eventStream({StandIn::Events::delta(QStringLiteral("慢"), QString())}, 50,
                                               ScriptedReply::Ending::Repeat);
         }},
        {"huge-body", "200 MiB plain body, chunked", Action::Get, QStringLiteral("Concept"),
         [](const StandInServer &) { return Hostile::hugeBody(qint64(200) << 20, false); }},
        {"huge-body-told", "200 MiB non-streamed answer, length told", Action::Chat, QStringLiteral("AI/v2/Chat"),
         [](const StandInServer &) { return Hostile::hugeBody(qint64(200) << 20, true); }},
        {"endless-body", "plain body without end", Action::Get, QStringLiteral("Concept"),
         [](const StandInServer &) { return Hostile::hugeBody(-1, false); }},
        {"huge-catalogue", "100,001 services, a 10 MiB name", Action::Get, QStringLiteral("AI/v2/GetServiceModel"),
         [](const StandInServer &) { return Hostile::hugeCatalogue(100001, qint64(10) << 20); }},
    };
}

// A field of /proc/self/status in KiB, such as "VmHWM"; -1 where it cannot be read.
qint64 statusKiB(const char *field)
{
    // Only readable where /proc exists. Elsewhere this returns -1, so the memory cap never
    // triggers and the peak column shows -1.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QString shortened(const QString &text)
{
    return text.size() > 60 ? text.left(60) + QStringLiteral("…") : text;
}

QString describe(const ChatResult &result, qsizetype chars)
{
    // Failures report the streamed character count, which shows how much arrived before the client
    // gave up.
    if (result.success)
        return QStringLiteral("answer of %1 chars").arg(result.message.size());
    return QStringLiteral("failed [%1] after %2 chars: %3")
        .arg(result.errorCode)
        .arg(chars)
        .arg(shortened(result.message));
}

// The client's side of one case; prints one line: RESULT, ms, peak KiB, longest log line, outcome.
int runClient(const Case &c, const QString &server)
{
    Logger logger;
    qsizetype longestLog = 0;
    // Records the longest log line, to see how much of a hostile reply reaches the log.
    QObject::connect(&logger, &Logger::logMessage, &logger, [&longestLog](Logger::LogLevel, const QString &line) {
        longestLog = qMax(longestLog, line.size());
    });
    AppSettings settings;
    settings.setServerAddress(server);
    ApiClient client(&logger, &settings);
    // The second value is the shortened silence bound, kSilenceMs.
    client.setTimeoutsForTesting(30000, kSilenceMs, 600000, 2000);
#if __has_include("services/NetworkLimits.h")
    client.setDurationLimitsForTesting(kDurationMs, kDurationMs);
#endif

    QEventLoop loop;
    QElapsedTimer clock;
    QString outcome;
    // Only the first outcome is kept, so a later callback or guard tick cannot overwrite it. The
    // loop is quit on every call.
    auto finish = [&](const QString &text) {
        if (outcome.isEmpty())
            outcome = text;
        loop.quit();
    };
    // Polls every 20 ms: it stops the case once resident memory exceeds the cap, or once the clock
    // has started and the deadline has passed.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        if (statusKiB("VmRSS") > kMemoryCapKiB)
            finish(QStringLiteral("stopped by the benchmark at %1 GiB resident").arg(kMemoryCapKiB >> 20));
        else if (clock.isValid() && clock.elapsed() > kCaseDeadlineMs)
            finish(QStringLiteral("no end after %1 s, stopped by the benchmark").arg(kCaseDeadlineMs / 1000));
    });
    guard.start(20);

    qsizetype chars = 0;
    const auto onDelta = [&chars](const QString &content, const QString &think) {
        chars += content.size() + think.size();
    };
    const auto streamNow = [&] {
        clock.start();
        // The final callback describes the result together with the characters counted so far by
        // onDelta.
        client.streamChat(QJsonObject(), onDelta, [&](const ChatResult &r) { finish(describe(r, chars)); }, {});
    };
    const auto getNow = [&](const QString &api) {
        client.get(api, [&](const ApiResponse &r) {
            finish(r.success ? QStringLiteral("read, %1 chars of body").arg(r.rawBody.size())
                             : QStringLiteral("failed: %1").arg(shortened(r.message)));
        });
    };
    const auto loginNow = [&](const std::function<void(bool)> &then) {
        client.login(QStringLiteral("demo"), QStringLiteral("demo123"),
                     [then](bool ok, const LoginInfo &) { then(ok); });
    };

    switch (c.action) {
    case Action::Stream:
        streamNow();
        break;
    case Action::LoginThenStream:
        // The stream starts whatever the log-in result, because the redirect in this case is on
        // the stream request.
        loginNow([&](bool) { streamNow(); });
        break;
    case Action::Login:
        clock.start();
        loginNow([&](bool ok) {
            // The redirect's token means the client took the token from the redirected server's
            // reply.
            finish(!ok ? QStringLiteral("log-in failed")
                   : client.token() == QLatin1String(Hostile::kRedirectToken)
                       ? QStringLiteral("logged in with the redirect's token")
                       : QStringLiteral("logged in"));
        });
        break;
    case Action::LoginThenGet:
        clock.start();
        loginNow([&](bool ok) {
            outcome = ok ? QStringLiteral("log-in accepted; ") : QStringLiteral("log-in refused; ");
            client.get(QStringLiteral("Concept"), [&](const ApiResponse &) {
                outcome += QStringLiteral("next request sent");
                loop.quit();
            });
        });
        break;
    case Action::Get:
        clock.start();
        getNow(c.api);
        break;
    case Action::Chat:
        clock.start();
        client.chat(QJsonObject(), [&](const ChatResult &r) { finish(describe(r, 0)); });
        break;
    }
    // Returns when finish runs, when the LoginThenGet request completes, or when the guard stops
    // the case.
    loop.exec();
    // runAll parses this tab-separated line as: tag, elapsed ms, peak resident KiB (VmHWM),
    // longest log line, outcome.
    QTextStream(stdout) << "RESULT\t" << clock.elapsed() << '\t' << statusKiB("VmHWM") << '\t' << longestLog << '\t'
                        << outcome << '\n';
    return 0;
}

// What the stand-ins saw of a case that says something by itself.
QString serverSide(const Case &c, const StandInServer &server, const StandInServer &target)
{
    // For redirect cases, the second server's record shows whether the client followed the
    // redirect. An Authorization header on its first request means the token went along.
    if (QByteArray(c.name).startsWith("redirect")) {
        QString seen = QStringLiteral("second server: %1 request(s)").arg(target.requests().size());
        if (!target.requests().isEmpty() && target.requests().first().hasHeader("Authorization"))
            seen += QStringLiteral(", with the bearer token");
        return seen;
    }
    if (QByteArray(c.name) == "crlf-token") {
        int smuggled = 0;
        int injected = 0;
        // Counts, over every request the first server recorded, those flagged as smuggled and
        // those carrying the injected header.
        for (const StandIn::RecordedRequest &request : server.requests()) {
            smuggled += request.problems.contains(QString::fromLatin1(StandInServer::kSmuggledProblem));
            injected += request.hasHeader(Hostile::kInjectedHeader);
        }
        return QStringLiteral("injected headers: %1, smuggled requests: %2").arg(injected).arg(smuggled);
    }
    return QString();
}

int runAll(const QStringList &only, const QString &clientProgram)
{
    QTextStream out(stdout);
    // Lists the selected cases first, then the bounds, then the table header.
    for (const Case &c : cases()) {
        if (only.isEmpty() || only.contains(QString::fromLatin1(c.name)))
            out << QStringLiteral("%1 %2\n").arg(QString::fromLatin1(c.name), -16).arg(QString::fromUtf8(c.what));
    }
    out << QStringLiteral("time bounds shortened: stream silence %1 ms, whole reply %2 ms; a case is stopped after "
                          "%3 s or at %4 GiB resident\n\n")
               .arg(kSilenceMs)
               .arg(kDurationMs)
               .arg(kCaseDeadlineMs / 1000)
               .arg(kMemoryCapKiB >> 20);
    out << QStringLiteral("%1 %2 %3 %4  %5\n")
               .arg(QStringLiteral("case"), -16)
               .arg(QStringLiteral("ms"), 7)
               .arg(QStringLiteral("peak MiB"), 9)
               .arg(QStringLiteral("log line"), 9)
               .arg(QStringLiteral("outcome"));
    for (const Case &c : cases()) {
        if (!only.isEmpty() && !only.contains(QString::fromLatin1(c.name)))
            continue;
        // A fresh pair of servers for each case, so recorded requests never mix. A failed listen
        // ends the whole run with 1.
        StandInServer server;
        StandInServer target;
        if (!server.listen() || !target.listen())
            return 1;
        // The reply is built with the second server, so redirect URLs point at it.
        server.queueReply(c.api, c.reply(target));

        QProcess child;
        // The child's stderr passes straight through; its stdout is captured for the RESULT line.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QEventLoop loop;
        QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
        // Outer bound of three times the case deadline (60 s), for a child whose own guard never
        // ends it.
        QTimer::singleShot(kCaseDeadlineMs * 3, &loop, &QEventLoop::quit);
        child.start(clientProgram, {QStringLiteral("--case"), QString::fromLatin1(c.name), QStringLiteral("--server"),
                                    server.baseUrl()});
        loop.exec();
        // A child still running after the outer bound is killed, then waited for, so its output
        // can be read.
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
        }
        QString line;
        // Only lines starting with the RESULT tag count, and the last one wins.
        for (const QByteArray &row : child.readAllStandardOutput().split('\n')) {
            if (row.startsWith("RESULT\t"))
                line = QString::fromUtf8(row);
        }
        const QStringList fields = line.split(QLatin1Char('\t'));
        // Covers a child that printed no RESULT line, because it crashed, was killed, or did not
        // know the case name (exit 2).
        if (fields.size() < 5) {
            out << QStringLiteral("%1 the client ended without a result (exit %2)\n")
                       .arg(QString::fromLatin1(c.name), -16)
                       .arg(child.exitCode());
            continue;
        }
        QString outcome = fields.at(4);
        const QString seen = serverSide(c, server, target);
        if (!seen.isEmpty())
            outcome += QStringLiteral("; ") + seen;
        out << QStringLiteral("%1 %2 %3 %4  %5\n")
                   .arg(QString::fromLatin1(c.name), -16)
                   .arg(fields.at(1), 7)
                   .arg(fields.at(2).toLongLong() / 1024.0, 9, 'f', 1)
                   .arg(fields.at(3), 9)
                   .arg(outcome);
        out.flush();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    TestSupport::TempProfile profile;
    QCoreApplication app(argc, argv);
    TestSupport::setApplicationIdentity();
    QStringList args = app.arguments().mid(1);

    // Child mode. An unknown case name returns 2, and the parent then reports no result.
    const qsizetype caseAt = args.indexOf(QStringLiteral("--case"));
    if (caseAt >= 0) {
        const QString name = args.value(caseAt + 1);
        // If --server is absent, indexOf gives -1 and value(0) takes the first argument.
        const QString server = args.value(args.indexOf(QStringLiteral("--server")) + 1);
        for (const Case &c : cases()) {
            if (QString::fromLatin1(c.name) == name)
                return runClient(c, server);
        }
        return 2;
    }
    // By default the client is this same executable.
    QString clientProgram = app.applicationFilePath();
    const qsizetype clientAt = args.indexOf(QStringLiteral("--client"));
    if (clientAt >= 0) {
        clientProgram = args.value(clientAt + 1);
        // Removes --client and its value, so the remaining arguments are all case names for the
        // filter.
        args.remove(clientAt, 2);
    }
    return runAll(args, clientProgram);
}
