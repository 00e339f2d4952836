// Times the chat store's save and load on a large store against plain QJsonDocument work on the
// same file, and measures the memory a loaded store takes. Run by hand on a release build:
//   chat_store_benchmark [topics] [records per topic] [image records]
#include "benchmarks/support/ResidentMemory.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "tests/support/TempProfile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Single stdout stream shared by the report at the end of main.
QTextStream out(stdout);

// Runs work `runs` times, timing each run in nanoseconds and converting to milliseconds, then
// sorts the times and returns the middle one. With runs = 3 and times {12, 9, 40}, the sorted list
// is {9, 12, 40} and index 3/2 = 1 gives 12, so a single slow outlier does not move the result.
// runs must be at least 1, or at() reads an empty vector.
double medianMs(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

QString chineseText(QRandomGenerator &random, int length)
{
    // Pool of characters, each drawn independently at random to build text of the requested
    // length.
    static const QString words =
        QStringLiteral("我们可以通过以下步骤来解决这个问题首先需要确认数据的来源然后分析其中的规律"
                       "最后给出建议模型回答内容由于时间关系仅供参考代码示例如下");
    QString text;
    text.reserve(length + length / 40);
    for (int i = 0; i < length; ++i) {
        text += words.at(random.bounded(int(words.size())));
        // After every 60th character (i = 59, 119, …) a fenced code block is appended, so long
        // texts also carry newlines, backticks and ASCII.
        if (i % 60 == 59)
            text += QStringLiteral("\n\n```cpp\nint value = compute(42);\n```\n");
    }
    return text;
}

QString imageDataUrl(QRandomGenerator &random, int bytes)
{
    // Base64 turns every 3 bytes into 4 characters, so bytes*3/4 raw bytes give a payload of about
    // `bytes` characters: 200*1024 gives 153600 random bytes and 204800 Base64 characters.
    QByteArray raw(bytes * 3 / 4, Qt::Uninitialized);
    for (char &c : raw)
        c = char(random.bounded(256));
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(raw.toBase64());
}

void fill(ChatManager &store, int topics, int records, int imageRecords)
{
    // Fixed seed, so every run builds the same store content.
    QRandomGenerator random(42);
    const int total = topics * records;
    // Spacing between image records over all records. With the defaults, 200*200 = 40000 records
    // and 20 images give every 2000th record. With 0 images the spacing is total+1, and the count
    // test below then rejects index 0. With more images than records the spacing is clamped to 1.
    const int imageEvery = imageRecords > 0 ? std::max(1, total / imageRecords) : total + 1;
    int index = 0;
    // Topics first: each creation saves, and saving a growing store every time would dominate.
    for (int t = 0; t < topics; ++t)
        store.createChatUnit(QStringLiteral("话题 %1").arg(t));
    // Units are taken from chatUnits() by position t, so the topics just created are expected at
    // positions 0 to topics-1.
    for (int t = 0; t < topics; ++t) {
        MChatUnit *unit = store.chatUnits().at(t);
        unit->setSelectedService(QStringLiteral("service"));
        unit->setSelectedModel(QStringLiteral("model-large"));
        for (int r = 0; r < records; ++r, ++index) {
            QList<ContentPart> parts{{QStringLiteral("Text"), chineseText(random, 40 + random.bounded(160))},
                                     {QStringLiteral("EmptyLine"), QString()},
                                     {QStringLiteral("Text"), chineseText(random, 10 + random.bounded(60))}};
            // The second test caps the number of image records at imageRecords. For 40000 records
            // and spacing 2000, indices 0, 2000, …, 38000 qualify, which is 20 records.
            if (index % imageEvery == 0 && index / imageEvery < imageRecords)
                parts.append({QStringLiteral("Image"), imageDataUrl(random, 200 * 1024)});
            const QMap<QString, QString> info{{QStringLiteral("Prompt"), QString::number(random.bounded(4000))},
                                              {QStringLiteral("Completion"), QString::number(random.bounded(4000))},
                                              {QStringLiteral("Total"), QString::number(random.bounded(8000))},
                                              {QStringLiteral("Points"), QStringLiteral("1.25")},
                                              {QStringLiteral("PointsPrompt"), QStringLiteral("0.5")},
                                              {QStringLiteral("PointsCompletion"), QStringLiteral("0.75")}};
            // The id joins topic and record numbers, such as "3-17".
            auto *record = new MessageRecord(QStringLiteral("%1-%2").arg(t).arg(r), QString(),
                                             chineseText(random, 300 + random.bounded(1200)),
                                             chineseText(random, random.bounded(300)), info, parts, unit);
            record->setModelInfo(QStringLiteral("service model-large"));
            record->IsModelAnswer = true;
            unit->addRecord(record);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Declared first, so it is destroyed after the application object and every store.
    TestSupport::TempProfile profile;
    QCoreApplication app(argc, argv);
    TestSupport::setApplicationIdentity();
    const QStringList args = app.arguments();
    // Missing arguments fall back to 200 topics, 200 records and 20 images. Non-numeric text
    // converts to 0.
    const int topics = args.size() > 1 ? args.at(1).toInt() : 200;
    const int records = args.size() > 2 ? args.at(2).toInt() : 200;
    const int images = args.size() > 3 ? args.at(3).toInt() : 20;
    constexpr int runs = 3;

    QString path;
    qint64 fileSize = 0;
    double saveMs = 0;
    double bytesMs = 0;
    {
        // This store lives only inside the block, so it is destroyed before the resident size is
        // sampled for the load.
        ChatManager store(nullptr);
        fill(store, topics, records, images);
        path = store.dataFilePath();
        // Each run rewrites the whole store to `path`. The file left by the last run is the one
        // that the load and the plain QJsonDocument steps read, and whose size is reported.
        saveMs = medianMs(runs, [&] { store.saveData(); });
        bytesMs = medianMs(runs, [&] { store.dataBytes(); });
        fileSize = QFile(path).size();
    }

    // A negative value means resident size is unavailable; the memory line is printed only when
    // both samples are non-negative.
    const qint64 before = BenchSupport::residentBytes();
    ChatManager loaded(nullptr);
    // All three loads go into the same object, and `after` and the record count reflect its state
    // after the last one.
    const double loadMs = medianMs(runs, [&] { loaded.loadData(); });
    const qint64 after = BenchSupport::residentBytes();
    int loadedRecords = 0;
    for (const MChatUnit *unit : loaded.chatUnits())
        loadedRecords += unit->recordCount();

    QByteArray bytes;
    // Plain baseline, timed step by step: each step works on the result the previous step left in
    // bytes, document or serialised.
    const double readMs = medianMs(runs, [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        bytes = file.readAll();
    });
    QJsonDocument document;
    const double parseMs = medianMs(runs, [&] { document = QJsonDocument::fromJson(bytes); });
    QByteArray serialised;
    const double serialiseMs = medianMs(runs, [&] { serialised = document.toJson(QJsonDocument::Indented); });
    const double writeMs = medianMs(runs, [&] {
        // Writes to a separate ".plain" file, so the store's own file is left as saveData wrote
        // it.
        QFile file(path + QStringLiteral(".plain"));
        file.open(QIODevice::WriteOnly);
        file.write(serialised);
    });

    out << "store: " << topics << " topics x " << records << " records (" << loadedRecords << " loaded), " << images
        << " records with a 200 KB data-URL image\n";
    out << "file size:                 " << QString::number(fileSize / 1048576.0, 'f', 1) << " MiB\n";
    out << "saveData:                  " << QString::number(saveMs, 'f', 0) << " ms\n";
    out << "  of which dataBytes:      " << QString::number(bytesMs, 'f', 0)
        << " ms (the rest: write, flush, sync, rename)\n";
    out << "plain toJson(Indented):    " << QString::number(serialiseMs, 'f', 0) << " ms (+ "
        << QString::number(writeMs, 'f', 0) << " ms plain QFile write)\n";
    out << "loadData:                  " << QString::number(loadMs, 'f', 0) << " ms\n";
    out << "plain fromJson:            " << QString::number(parseMs, 'f', 0) << " ms (+ "
        << QString::number(readMs, 'f', 0) << " ms readAll)\n";
    // Values above 1 mean the store is slower than the plain steps. For example, save 300 ms
    // against toJson 200 ms plus write 50 ms prints 1.20.
    out << "save / (toJson + write):   " << QString::number(saveMs / (serialiseMs + writeMs), 'f', 2) << "\n";
    out << "load / (readAll + parse):  " << QString::number(loadMs / (readMs + parseMs), 'f', 2) << "\n";
    if (before >= 0 && after >= 0) {
        // Growth in resident size, both in MiB and relative to the file. For example, 90 MiB over
        // a 30 MiB file prints 3.00.
        out << "memory after load:         " << QString::number((after - before) / 1048576.0, 'f', 1) << " MiB ("
            << QString::number(double(after - before) / fileSize, 'f', 2) << " x file size)\n";
    }
    return 0;
}
