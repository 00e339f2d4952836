/*
 * Fills a chat store with generated topics and records until a running byte estimate reaches the
 * target, all text coming from the deterministic filler generator. Each topic is created through
 * the ChatManager and gets up to 200 records. The function waits for pending saves before the
 * local store is destroyed.
 */
#include "benchmarks/support/ChatStoreGenerator.h"

#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"

#include <QList>

namespace BenchSupport {

QString chineseText(int seed, int length)
{
    static const QString words =
        QStringLiteral("我们可以通过以下步骤来解决这个问题首先需要确认数据的来源然后分析其中的规律"
                       "最后给出建议模型回答内容由于时间关系仅供参考代码示例如下");
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text += words.at((seed * 31 + i * 7 + i / 13) % words.size());
    return text;
}

void generateChatStore(qint64 targetBytes)
{
    ChatManager store(nullptr);
    store.initialize(); // the creations below are written once, at the end
    QList<QString> answers;
    for (int i = 0; i < 16; ++i)
        answers << chineseText(i, 2400 + 50 * i);
    qint64 estimate = 0;
    int t = 0;
    while (estimate < targetBytes) {
        MChatUnit *created = store.createChatUnit(QStringLiteral("话题 %1").arg(t));
        // A topic holds at most 200 records, and the inner loop also stops part-way through a
        // topic once the estimate reaches the target.
        for (int r = 0; r < 200 && estimate < targetBytes; ++r) {
            const QString &answer = answers.at((t + r) % answers.size());
            auto *record = new MessageRecord(
                QStringLiteral("%1-%2").arg(t).arg(r), QString(), QStringLiteral("%1 %2").arg(r).arg(answer),
                chineseText(r, 200), {{QStringLiteral("Total"), QString::number(r)}},
                {{QStringLiteral("Text"), QStringLiteral("问题 %1：").arg(r) + chineseText(t + r, 80)}}, created);
            created->addRecord(record);
            // Each record is counted as three times its answer length plus 300, plus 600; a
            // 2,400-character answer adds 3 × 2,700 + 600 = 8,700.
            estimate += 3 * (answer.size() + 300) + 600;
        }
        ++t;
    }
    // Blocks until the store's pending saves finish, so they complete before the store goes out of
    // scope.
    store.waitForSaves();
}

} // namespace BenchSupport
