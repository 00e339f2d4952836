// A child process for the chat store tests: it saves the store the way the program does, so that
// the test can kill it mid-save or make its disk fail.
//   chat_save_helper loop <topics> <records>   create the topics, print "ready", then save forever
//   chat_save_helper fsize <limit bytes>       load, grow the data, save with a file size limit;
//                                              exit 0 when the save reported failure, 1 when not
//   chat_save_helper generations <topics> <records>
//       saves the settings and then the store, forever, each save carrying a generation number:
//       the settings' "lastChatGuid" and the store's current topic GUID are the number, and topic
//       (number % topics) is titled "第 <number> 轮". Prints "ready <base>" once the base
//       generation is in both files and "gen <number>" before it starts writing that generation.
//       Each generation is a day of the store's backup clock (generation 0 is 2026-01-01), so
//       every save of the store also makes its daily copy.
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "services/AppSettings.h"
#include "tests/support/TempProfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>
#include <QTextStream>

#include <csignal>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

void fill(ChatManager &store, int topics, int records)
{
    const QString answer = QStringLiteral("这是一段回答，包含一些文字和代码。").repeated(20);
    for (int t = 0; t < topics; ++t) {
        MChatUnit *unit = store.createChatUnit(QStringLiteral("话题 %1").arg(t));
        for (int r = 0; r < records; ++r) {
            auto *record = new MessageRecord(QStringLiteral("%1-%2").arg(t).arg(r), QString(), answer, QString(), {},
                                             {{QStringLiteral("Text"), QStringLiteral("问题 %1").arg(r)}}, unit);
            unit->addRecord(record);
        }
    }
}

int loop(int topics, int records)
{
    ChatManager store(nullptr);
    store.loadData();
    if (store.chatUnits().isEmpty())
        fill(store, topics, records);
    if (!store.saveData())
        return 2;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (int round = 0;; ++round) {
        const QList<MChatUnit *> units = store.chatUnits();
        MChatUnit *unit = units.at(round % units.size());
        store.renameChatUnit(unit->chatGuid(), QStringLiteral("第 %1 轮").arg(round));
    }
}

void writeGeneration(AppSettings &settings, ChatManager &store, qint64 generation)
{
    const QString number = QString::number(generation);
    settings.setLastChatGuid(number);
    settings.save();
    const QList<MChatUnit *> units = store.chatUnits();
    if (generation > 0)
        units.at(generation % units.size())->setChatTitle(QStringLiteral("第 %1 轮").arg(generation));
    store.setCurrentChatUnitGUID(number);
}

void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Exit codes: 2 the settings could not be read, 3 the store could not be loaded whole.
int saveGenerations(int topics, int records)
{
    AppSettingsData loaded;
    try {
        loaded = AppSettings::loadFromFile(AppSettings::configPath());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "settings: %s\n", e.what());
        return 2;
    }
    AppSettings settings;
    qint64 generation = 0;
    ChatManager store(nullptr);
    store.setBackupClock([&generation] { return QDateTime(QDate(2026, 1, 1).addDays(generation), QTime(12, 0)); });
    store.loadData();
    if (store.chatUnits().isEmpty()) {
        fill(store, topics, records);
        settings.setUserName(QStringLiteral("测试用户"));
    }
    if (store.chatUnits().size() != topics)
        return 3;
    // Go on from the newer of the two files; an unfinished generation is written again whole.
    generation = qMax(loaded.lastChatGuid.toLongLong(), store.currentChatUnitGUID().toLongLong());
    writeGeneration(settings, store, generation);
    say("ready " + QByteArray::number(generation));
    for (;;) {
        ++generation;
        say("gen " + QByteArray::number(generation));
        writeGeneration(settings, store, generation);
    }
}

// Exit codes: 0 the save reported its failure, 1 it claimed success, 2 nothing to load, 3 the
// limit could not be set, 4 not supported here.
int saveWithSizeLimit(qulonglong limit)
{
#ifndef Q_OS_UNIX
    Q_UNUSED(limit)
    return 4;
#else
    ChatManager store(nullptr);
    store.loadData();
    if (store.chatUnits().isEmpty())
        return 2;
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit cap{rlim_t(limit), rlim_t(limit)};
    if (setrlimit(RLIMIT_FSIZE, &cap) != 0)
        return 3;
    fill(store, 5, 20);
    return store.saveData() ? 1 : 0;
#endif
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestSupport::setApplicationIdentity();
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("loop"))
        return loop(args.at(2).toInt(), args.at(3).toInt());
    if (args.size() == 4 && args.at(1) == QLatin1String("generations"))
        return saveGenerations(args.at(2).toInt(), args.at(3).toInt());
    if (args.size() == 3 && args.at(1) == QLatin1String("fsize"))
        return saveWithSizeLimit(args.at(2).toULongLong());
    QTextStream(stderr)
        << "usage: chat_save_helper loop <topics> <records> | fsize <limit> | generations <topics> <records>\n";
    return 64;
}
