/*
 * Lets a test drive the running client through its standard input. A socket notifier gathers
 * command lines, and each complete line runs as its own queued event. Answers are printed to
 * standard output as prefixed lines, which ClientProcess reads. Every log line is echoed with a
 * LOG prefix, and the crash recovery log line also triggers a RECOVERED state report. install
 * attaches the reader to the main window, so it lives and dies with that window.
 */
#include "tests/app/ClientTriggers.h"

#include "app/Application.h"
#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "tests/support/FaultTriggers.h"
#include "ui/chatpage/ChatPageWidget.h"
#include "ui/chatpage/conversation/ConversationWidget.h"
#include "ui/window/MainWindow.h"
#include "webview/AskViewContract.h"

#include <QByteArray>
#include <QCheckBox>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace ClientTriggers {
namespace {

// The flush matters because standard output to a pipe is buffered. Without it, the parent's
// nextLine could wait for a line that was already written.
void say(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class CommandReader : public QObject
{
public:
    explicit CommandReader(MainWindow *window)
        : QObject(window)
        , m_window(window)
        , m_notifier(STDIN_FILENO, QSocketNotifier::Read, this)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { readInput(); });
        if (auto *logger = Application::service<Logger>()) {
            // The recovery message compared below is the one line that makes the state be
            // reported.
            connect(logger, &Logger::logMessage, this, [this](Logger::LogLevel, const QString &line) {
                say(QStringLiteral("LOG ") + line);
                if (line == QStringLiteral("已从崩溃中自动恢复到安全状态"))
                    reportState();
            });
        }
        // This is queued with a zero delay, so READY is printed only once the event loop runs,
        // which ClientProcess::start waits for.
        QTimer::singleShot(0, this, [] { say(QStringLiteral("READY")); });
    }

private:
    void readInput()
    {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // At end of input or on an error, the notifier is turned off. Otherwise a readable end of
        // file would activate it again and again.
        if (count <= 0) {
            m_notifier.setEnabled(false);
            return;
        }
        m_pending.append(buffer, count);
        // Only complete lines run. For "close\nmini", close is queued and "mini" waits in
        // m_pending for the rest of its line.
        for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
            const QByteArray command = m_pending.left(end).trimmed();
            m_pending.remove(0, end + 1);
            // Each command in an event delivery of its own, as a click would be.
            QMetaObject::invokeMethod(
                this, [this, command] { run(command); }, Qt::QueuedConnection);
        }
    }

    void run(const QByteArray &command)
    {
        if (!m_window)
            return;
        // The commands are exact byte matches after trimming. An unknown command does nothing and
        // prints nothing.
        if (command == "close")
            m_window->close();
        if (command == "minimize")
            m_window->showMinimized();
        if (command == "window")
            say(QStringLiteral("WINDOW visible=%1 minimized=%2")
                    .arg(int(m_window->isVisible()))
                    .arg(int(m_window->isMinimized())));
        if (command.startsWith("topic "))
            createTopic(QString::fromUtf8(command.mid(6)));
        if (command.startsWith("ask "))
            ask(QString::fromUtf8(command.mid(4)));
        if (command == "tick")
            tickFirstRecord();
        if (command != "fault")
            return;
        auto *store = Application::service<ChatManager>();
        MChatUnit *topic = store && !store->chatUnits().isEmpty() ? store->chatUnits().constFirst() : nullptr;
        if (topic) {
            // The slot is invoked by name, so onChatSelected must stay invokable under that name.
            QMetaObject::invokeMethod(m_window, "onChatSelected", Q_ARG(MChatUnit *, topic));
            store->waitForSaves(); // what the choice saved is on disk
            // Held only in memory: the reload after the crash must drop it.
            topic->setChatTitle(QStringLiteral("changed in memory"));
        }
        // The comment above expects a crash after this call, followed by a reload. That is why
        // nothing is printed here.
        TestSupport::writeThroughNull();
    }

    void createTopic(const QString &title)
    {
        auto *store = Application::service<ChatManager>();
        if (!store)
            return;
        store->createChatUnit(title);
        // SAVED is printed only when waitForSaves reports success. Otherwise the test's nextLine
        // gets nothing until it times out.
        if (store->waitForSaves())
            say(QStringLiteral("SAVED topics=%1").arg(store->chatUnits().size()));
    }

    // Puts the question into the first topic's editor and clicks "提问", as a person would.
    void ask(const QString &question)
    {
        auto *store = Application::service<ChatManager>();
        // The QPointer lets reportAnswer see null if the topic is deleted before messageSent
        // fires.
        const QPointer<MChatUnit> topic =
            store && !store->chatUnits().isEmpty() ? store->chatUnits().constFirst() : nullptr;
        if (topic)
            QMetaObject::invokeMethod(m_window, "onChatSelected", Q_ARG(MChatUnit *, topic));
        ConversationWidget *conversation = m_window->chatPage()->conversationWidget();
        auto *editor = conversation->findChild<AskViewContract *>(QStringLiteral("askWebView"));
        auto *button = conversation->findChild<QPushButton *>(QStringLiteral("m_askButton"));
        // Any missing piece, or a disabled button, gives ANSWERED none instead of a click that
        // would do nothing.
        if (!topic || !editor || !button || !button->isEnabled()) {
            say(QStringLiteral("ANSWERED none"));
            return;
        }
        // The connection is made before the click, so it catches messageSent even if the click
        // emits it at once. It is a single-shot connection, so a later ask does not report a
        // second time.
        connect(
            conversation, &ConversationWidget::messageSent, this, [topic] { reportAnswer(topic); },
            Qt::SingleShotConnection);
        // Escaping keeps the question as literal text inside the paragraph.
        editor->setContent(QStringLiteral("<p>%1</p>").arg(question.toHtmlEscaped()));
        button->click();
    }

    // Opens the first topic at its first record and ticks "参与上文", as a person would.
    void tickFirstRecord()
    {
        auto *store = Application::service<ChatManager>();
        MChatUnit *topic = store && !store->chatUnits().isEmpty() ? store->chatUnits().constFirst() : nullptr;
        if (!topic || topic->recordCount() == 0) {
            say(QStringLiteral("TICKED none"));
            return;
        }
        QMetaObject::invokeMethod(m_window, "onChatSelected", Q_ARG(MChatUnit *, topic));
        store->waitForSaves(); // what opening the topic saved is on disk before the tick
        ConversationWidget *conversation = m_window->chatPage()->conversationWidget();
        conversation->showRecord(topic->records().constFirst());
        auto *check = conversation->findChild<QCheckBox *>(QStringLiteral("m_participateCheck"));
        // click toggles the box, and the reported value is the state after the toggle.
        check->click();
        say(QStringLiteral("TICKED checked=%1").arg(int(check->isChecked())));
    }

    static void reportAnswer(const MChatUnit *topic)
    {
        // The last record is taken as the answer to the question just sent.
        const MessageRecord *record = topic && topic->recordCount() > 0 ? topic->records().constLast() : nullptr;
        if (!record) {
            say(QStringLiteral("ANSWERED none"));
            return;
        }
        QString answer = record->Answer;
        // Newlines are escaped so the answer stays on one line for ClientProcess to read.
        say(QStringLiteral("ANSWERED records=%1 end=%2 answer=%3")
                .arg(topic->recordCount())
                .arg(record->isPartialAnswer() ? answerEndingText(record->AnswerEnd) : QStringLiteral("complete"),
                     answer.replace(QLatin1Char('\n'), QStringLiteral("\\n"))));
    }

    void reportState()
    {
        QStringList titles;
        if (auto *store = Application::service<ChatManager>()) {
            for (const MChatUnit *unit : store->chatUnits())
                titles << unit->chatTitle();
        }
        // If the stack widget is not found, the page is reported as -1.
        auto *stack = m_window->findChild<QStackedWidget *>(QStringLiteral("toolkitui_contentStack"));
        say(QStringLiteral("RECOVERED page=%1 chat=%2 title=%3 topics=%4")
                .arg(stack ? stack->currentIndex() : -1)
                .arg(m_window->chatPage()->chatUnit() ? QStringLiteral("set") : QStringLiteral("none"))
                .arg(m_window->windowTitle())
                .arg(titles.join(QLatin1Char(','))));
    }

    QPointer<MainWindow> m_window;
    QSocketNotifier m_notifier;
    QByteArray m_pending;
};

} // namespace

void install(Application &application)
{
    // Without a main window, no reader exists and READY is never printed.
    if (MainWindow *window = application.mainWindow())
        new CommandReader(window);
}

} // namespace ClientTriggers
