// A child process for the tests of the started chat store: it saves the way the running program
// does, on the store's worker thread, so that a test can kill it while a write is under way.
//   chat_background_save_helper <topics> <records>   create the topics, print "ready", then rename
//                                                     a topic in every turn of the event loop
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "tests/support/TempProfile.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestSupport::setApplicationIdentity();
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        QTextStream(stderr) << "usage: chat_background_save_helper <topics> <records>\n";
        return 64;
    }
    ChatManager store(nullptr);
    store.initialize();
    store.loadData();
    if (store.chatUnits().isEmpty()) {
        const QString answer = QStringLiteral("这是一段回答，包含一些文字和代码。").repeated(20);
        for (int t = 0; t < args.at(1).toInt(); ++t) {
            MChatUnit *unit = store.createChatUnit(QStringLiteral("话题 %1").arg(t));
            for (int r = 0; r < args.at(2).toInt(); ++r)
                unit->addRecord(new MessageRecord(QStringLiteral("%1-%2").arg(t).arg(r), QString(), answer, QString(),
                                                  {}, {{QStringLiteral("Text"), QStringLiteral("问题 %1").arg(r)}},
                                                  unit));
        }
    }
    if (!store.waitForSaves())
        return 2;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    int round = 0;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const QList<MChatUnit *> units = store.chatUnits();
        store.renameChatUnit(units.at(round % units.size())->chatGuid(), QStringLiteral("第 %1 轮").arg(round));
        ++round;
    });
    turn.start(0);
    return app.exec();
}
