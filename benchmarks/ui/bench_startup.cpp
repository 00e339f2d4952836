// How soon after its process starts a window is usable: the real client's login page (a fresh
// profile, no service) beside a plain Qt Widgets window with a comparable page and a bare window
// holding one web view. Each process prints "USABLE" once its page was painted with the keyboard
// focus in a field (the web view: its page loaded and painted); the time is taken here, from the
// start of the process until that line arrives. Target: the client within twice the plain window.
//   bench_startup [runs]   (default 5; min/median/max per process)
// The client is quillmarsh_startupmark, the client's own main() with only that marker added.
#include "benchmarks/support/Spread.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>

namespace {

QTextStream out(stdout);

void markUsable()
{
    std::fputs("USABLE\n", stdout);
    std::fflush(stdout);
}

// Prints the marker in the turn after the first paint of watched, once check() holds.
class FirstPaintMarker : public QObject
{
public:
    FirstPaintMarker(QWidget *watched, std::function<bool()> check)
        : QObject(watched)
        , m_check(std::move(check))
    {
        watched->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { poll(); });
        }
        return false;
    }

private:
    void poll()
    {
        if (m_check())
            markUsable();
        else
            QTimer::singleShot(1, this, [this] { poll(); });
    }

    std::function<bool()> m_check;
    bool m_painted = false;
};

// A log-in page of plain widgets: two fields, a check box's worth of buttons.
int runPlainWidgets(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    auto *form = new QFormLayout(&window);
    auto *server = new QLineEdit(QStringLiteral("http://127.0.0.1:1"));
    auto *user = new QLineEdit;
    auto *password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("服务器"), server);
    form->addRow(QStringLiteral("用户名"), user);
    form->addRow(QStringLiteral("密码"), password);
    form->addRow(new QPushButton(QStringLiteral("登录")));
    form->addRow(new QPushButton(QStringLiteral("注册")));
    window.resize(960, 640);
    window.show();
    user->setFocus();
    new FirstPaintMarker(&window, [&] { return qobject_cast<QLineEdit *>(window.focusWidget()) != nullptr; });
    return app.exec();
}

// One web view holding a page with a focused field.
int runBareWebView(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWebEngineView view;
    bool loaded = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
    view.setHtml(QStringLiteral("<html><body><input id=u autofocus><input type=password>"
                                "<button>登录</button></body></html>"));
    view.resize(960, 640);
    view.show();
    // The page paints in a child of the view, which the view covers.
    QWidget *surface = view.focusProxy() ? view.focusProxy() : &view;
    new FirstPaintMarker(surface, [&] { return loaded; });
    return app.exec();
}

struct Figures
{
    QList<double> ms;
    QString failure;
};

// Starts the process and waits for its marker; kills it after.
double timeToUsable(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                    QString *failure)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    QByteArray seen;
    double usable = -1;
    while (clock.elapsed() < 60000) {
        if (!process.waitForReadyRead(100)) {
            if (process.state() == QProcess::NotRunning)
                break;
            continue;
        }
        seen += process.readAllStandardOutput();
        if (seen.contains("USABLE\n")) {
            usable = clock.nsecsElapsed() / 1e6;
            break;
        }
    }
    if (usable < 0)
        *failure =
            QStringLiteral("no marker; stderr: ") + QString::fromLocal8Bit(process.readAllStandardError().right(400));
    process.kill();
    process.waitForFinished(5000);
    return usable;
}

// A profile of its own for each start: nothing remembered, nothing loaded.
QProcessEnvironment freshProfile(const QString &root)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QDir(root).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("HOME"), root);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + "/config");
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root + "/data");
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), root + "/cache");
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + "/runtime");
    return environment;
}

QString summary(const QList<double> &values)
{
    const BenchSupport::Spread s = BenchSupport::spreadOf({values.cbegin(), values.cend()});
    const auto f = [](double v) { return QString::number(v, 'f', 0).rightJustified(7); };
    return f(s.min) + f(s.median) + f(s.max);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && qstrcmp(argv[1], "--child") == 0) {
        if (qstrcmp(argv[2], "widgets") == 0)
            return runPlainWidgets(argc, argv);
        if (qstrcmp(argv[2], "webview") == 0)
            return runBareWebView(argc, argv);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const int runs = std::max(1, argc > 1 ? QByteArray(argv[1]).toInt() : 5);
    const QString here = QCoreApplication::applicationDirPath();
    const QString self = QCoreApplication::applicationFilePath();
    const QString client = here + "/quillmarsh_startupmark";

    struct Subject
    {
        QString name;
        QString program;
        QStringList arguments;
        QList<double> ms;
        QString failure;
    };
    QList<Subject> subjects = {
        {QStringLiteral("plain widgets window"), self, {QStringLiteral("--child"), QStringLiteral("widgets")}, {}, {}},
        {QStringLiteral("bare web view window"), self, {QStringLiteral("--child"), QStringLiteral("webview")}, {}, {}},
        {QStringLiteral("client login page"), client, {}, {}, {}},
    };
    // Taken in turns, so that a busy moment of the machine falls on all of them alike.
    for (int run = 0; run < runs; ++run) {
        for (Subject &subject : subjects) {
            QTemporaryDir profile;
            QString failure;
            const double ms = timeToUsable(subject.program, subject.arguments, freshProfile(profile.path()), &failure);
            if (ms < 0)
                subject.failure = failure;
            else
                subject.ms << ms;
        }
    }
    out << "start to usable, ms, " << runs << " runs        min median    max\n";
    for (const Subject &subject : subjects) {
        out << subject.name.leftJustified(34);
        out << (subject.ms.isEmpty() ? QStringLiteral("   (failed) ") + subject.failure : summary(subject.ms)) << "\n";
    }
    const Subject &plain = subjects.first();
    const Subject &mine = subjects.last();
    if (!plain.ms.isEmpty() && !mine.ms.isEmpty()) {
        const auto median = [](const QList<double> &ms) {
            return BenchSupport::spreadOf({ms.cbegin(), ms.cend()}).median;
        };
        out << "client / plain widgets (medians): " << QString::number(median(mine.ms) / median(plain.ms), 'f', 2)
            << " (target at most 2)\n";
    }
    return 0;
}
