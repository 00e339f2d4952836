// The pictures of paintings kept beside the chat data: what is taken for a picture, where it goes,
// how a record names it in the data file, and when it is deleted.
#include "framework/logging/Logger.h"
#include "chat/ChatDataFile.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "chat/PictureStore.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <optional>

using Type = PictureStore::Type;
using Refusal = std::optional<Platform::ErrorKind>;

namespace {

// Headers as the formats lay them out, with the declared size and a few bytes of body.
QByteArray gif(quint16 width, quint16 height)
{
    // Six signature bytes, then width and height as 16-bit values with the low byte first: 640×480
    // gives 80 02 and E0 01.
    QByteArray bytes("GIF89a");
    bytes += char(width & 0xFF);
    bytes += char(width >> 8);
    bytes += char(height & 0xFF);
    bytes += char(height >> 8);
    return bytes + QByteArray(16, '\0');
}

QByteArray webpLossless(int width, int height)
{
    // Width and height are each stored less one, width in the low 14 bits and height from bit 14
    // up: 512×256 gives 0x3FC1FF, written low byte first as FF C1 3F 00.
    const quint32 bits = quint32(width - 1) | (quint32(height - 1) << 14);
    QByteArray bytes = QByteArray("RIFF") + QByteArray(4, '\0') + "WEBPVP8L" + QByteArray(4, '\0') + char(0x2F);
    for (int i = 0; i < 4; ++i)
        bytes += char((bits >> (8 * i)) & 0xFF);
    return bytes + QByteArray(16, '\0');
}

// Writes the lowest `bytes` bytes of value, most significant first: bigEndian(13, 4) gives 00 00
// 00 0D, and bigEndian(16, 2) gives 00 10.
QByteArray bigEndian(quint32 value, int bytes)
{
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xFF);
    return out;
}

// Written by hand rather than by an image writer: the store reads headers only, and the test
// stays free of image plugins.
QByteArray png(quint32 width, quint32 height)
{
    // Width, height and five more bytes make the 13 bytes of header data, matching the length 13
    // written in front of the chunk name.
    const QByteArray header = QByteArray("IHDR") + bigEndian(width, 4) + bigEndian(height, 4) + "\x08\x02" +
                              QByteArray(3, '\0');
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + bigEndian(13, 4) + header + QByteArray(4, '\x5A') +
           bigEndian(0, 4) + "IEND" + QByteArray(4, '\x5A');
}

QByteArray jpeg(quint16 width, quint16 height)
{
    const QByteArray app0 = QByteArray("\xFF\xE0", 2) + bigEndian(16, 2) + QByteArray("JFIF\0\x01\x01\0", 8) +
                            QByteArray(6, '\x01');
    // Height comes before width here. The length 17 counts its own two bytes, one byte before the
    // sizes, four size bytes, one count byte and nine more.
    const QByteArray frame = QByteArray("\xFF\xC0", 2) + bigEndian(17, 2) + "\x08" + bigEndian(height, 2) +
                             bigEndian(width, 2) + "\x03" + QByteArray(9, '\x11');
    return QByteArray("\xFF\xD8", 2) + app0 + frame + QByteArray("\xFF\xD9", 2);
}

// Hidden files are listed too, so any stray file the store leaves shows up; a folder that does not
// exist lists as empty.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

// Parent folders are made first, then a small PNG is written; any failing step returns false, so
// the caller's QVERIFY catches a broken setup.
bool touch(const QString &path)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly) &&
           file.write(png(3, 2)) > 0;
}

// The unit is the record's parent and holds it after addRecord; only LocalImageFile differs
// between the records these tests build, and an empty one names no kept picture.
MessageRecord *pictureRecord(MChatUnit *unit, const QString &guid, const QString &file)
{
    auto *record = new MessageRecord(guid, QStringLiteral("画"), QString(), QString(), {}, {}, unit);
    record->IsImage = true;
    record->DownloadImageUrl = QStringLiteral("http://127.0.0.1:9/images/1.png");
    record->LocalImageFile = file;
    unit->addRecord(record);
    return record;
}

} // namespace

class TestPictureStore : public QObject
{
    Q_OBJECT

private slots:
    // Refusal is empty for bytes that are kept; extension is what a kept file's name must end
    // with.
    void onlyKnownPicturesAreKept_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Type>("type");
        QTest::addColumn<Refusal>("refusal");
        QTest::addColumn<QString>("extension");

        QTest::addRow("png") << png(3, 2) << Type::Png << Refusal() << "png";
        QTest::addRow("jpeg") << jpeg(3, 2) << Type::Jpeg << Refusal() << "jpg";
        QTest::addRow("gif") << gif(640, 480) << Type::Gif << Refusal() << "gif";
        QTest::addRow("webp") << webpLossless(512, 256) << Type::Webp << Refusal() << "webp";
        // Text in no known format gets Type::None and a NotAnImage refusal.
        QTest::addRow("html") << QByteArray("<!doctype html><title>404</title>") << Type::None
                              << Refusal(Platform::ErrorKind::NotAnImage) << "";
        QTest::addRow("empty") << QByteArray() << Type::None << Refusal(Platform::ErrorKind::NotAnImage) << "";
        QTest::addRow("truncated signature")
            << QByteArray("\x89PNG") << Type::None << Refusal(Platform::ErrorKind::NotAnImage) << "";
        // Width sits at bytes 16 to 19 and height at 20 to 23, so the first 20 bytes still read as
        // Png by signature but lack the height, and are refused.
        QTest::addRow("png cut before its header")
            << png(3, 2).left(20) << Type::Png << Refusal(Platform::ErrorKind::NotAnImage) << "";
        // Four bytes hold only the start marker and the next segment's marker: the data reads as
        // Jpeg, but there are no sizes to find.
        QTest::addRow("jpeg cut before its frame")
            << jpeg(3, 2).left(4) << Type::Jpeg << Refusal(Platform::ErrorKind::NotAnImage) << "";
        // 100000 × 100000 declares 10^10 pixels in a file of a few dozen bytes, so the refusal
        // follows the declared size, not the byte count.
        QTest::addRow("declares too many pixels")
            << png(100000, 100000) << Type::Png << Refusal(Platform::ErrorKind::TooLarge) << "";
        QByteArray huge = png(3, 2);
        // Zeros pad the file to exactly kMaxBytes + 1 bytes, so only the byte count is over the
        // bound.
        huge.append(PictureStore::kMaxBytes + 1 - huge.size(), '\0');
        QTest::addRow("one byte beyond the bound") << huge << Type::Png << Refusal(Platform::ErrorKind::TooLarge) << "";
    }

    void onlyKnownPicturesAreKept()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Type, type);
        QFETCH(Refusal, refusal);
        QFETCH(QString, extension);
        // Each row gets a fresh folder, so files from one row never show up in another row's
        // listing.
        QTemporaryDir root;
        const PictureStore store(root.filePath(QStringLiteral("pictures")));

        // The type is checked apart from keep(): the cut rows still read as their format and are
        // refused only by keep.
        QCOMPARE(PictureStore::typeOf(bytes), type);
        const Platform::Result<QString> kept = store.keep(bytes);
        QCOMPARE(kept ? Refusal() : Refusal(kept.failure().kind), refusal);
        if (refusal != Refusal()) {
            QVERIFY(!kept);
            QVERIFY(!kept.failure().detail.isEmpty());
            // A refused picture leaves no file behind, whether or not the folder was made.
            QVERIFY(filesIn(store.folder()).isEmpty());
            return;
        }
        // A new UUID and the type's extension, nothing else.
        const QRegularExpression name(QStringLiteral("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\.") + extension +
                                      u'$');
        QVERIFY2(name.match(kept.value()).hasMatch(), qPrintable(kept.value()));
        QCOMPARE(filesIn(store.folder()), QStringList{kept.value()});
        // The kept bytes read back unchanged, and the data URL carries the type's MIME type with
        // those same bytes in Base64.
        QCOMPARE(store.read(kept.value()), bytes);
        QCOMPARE(store.dataUrl(kept.value()),
                 QStringLiteral("data:%1;base64,%2")
                     .arg(PictureStore::mimeTypeOf(type), QString::fromLatin1(bytes.toBase64())));
        // Keeping identical bytes again gives a second, different name, so equal content is not
        // stored under one file.
        QVERIFY(store.keep(bytes).value() != kept.value());
    }

    void namesStayInTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::addRow("uuid and extension") << "0b7e5f7e-64b0-4c6e-9d1e-2a4c1e0f9a11.png" << true;
        QTest::addRow("empty") << "" << false;
        QTest::addRow("parent") << ".." << false;
        QTest::addRow("dot") << "." << false;
        QTest::addRow("up and out") << "../mChatData.json" << false;
        QTest::addRow("inside dots") << "a..png" << false;
        QTest::addRow("sub folder") << "sub/a.png" << false;
        QTest::addRow("backslash") << "..\\a.png" << false;
        QTest::addRow("absolute") << "/etc/passwd" << false;
        QTest::addRow("drive") << "C:a.png" << false;
        QTest::addRow("line break") << "a\n.png" << false;
        QTest::addRow("too long") << QString(256, u'a') << false;
    }

    void namesStayInTheFolder()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QCOMPARE(PictureStore::isPlainName(name), plain);
        // pathOf gives an empty path for every name isPlainName refuses, and a path for the one it
        // accepts.
        QCOMPARE(PictureStore(QStringLiteral("/p")).pathOf(name).isEmpty(), !plain);

        // Neither reader of the data file nor the import lets such a name into a record.
        const QJsonObject stored{{"GUID", "r"}, {"IsImage", true}, {"LocalImageFile", name}};
        // A minimal data file: one unit holding one picture record that names the row's file.
        const QByteArray file =
            QJsonDocument(QJsonObject{{"MChatUnits",
                                       QJsonArray{QJsonObject{{"ChatGuid", "t"}, {"Records", QJsonArray{stored}}}}}})
                .toJson();
        QTemporaryDir root;
        QFile out(root.filePath(QStringLiteral("mChatData.json")));
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
        out.close();
        // One reader takes the file from disk and the other takes the same bytes from memory; each
        // must load it and keep the record while clearing a name that is not plain.
        ChatDataRead fast = readChatDataFile(out.fileName(), QThread::currentThread());
        ChatDataRead lenient = readChatDataJson(file, QThread::currentThread());
        for (ChatDataRead *read : {&fast, &lenient}) {
            QCOMPARE(read->status, ChatDataRead::Status::Loaded);
            // takeUnits hands the units over, so the test deletes them.
            const QList<MChatUnit *> units = read->takeUnits();
            QCOMPARE(units.first()->records().first()->LocalImageFile, plain ? name : QString());
            qDeleteAll(units);
        }
        MessageRecord imported;
        imported.fromExportJson(stored);
        QCOMPARE(imported.LocalImageFile, plain ? name : QString());
    }

    // The key is written only when a record has a kept picture: a file without it saves as it was.
    void theKeyIsAdditive()
    {
        Logger logger;
        // The bytes saved while no record names a picture, kept to compare with later saves.
        QByteArray before;
        {
            ChatManager store(&logger);
            MChatUnit *unit = store.createChatUnit(QStringLiteral("画"));
            pictureRecord(unit, QStringLiteral("r1"), QString());
            pictureRecord(unit, QStringLiteral("r2"), QString());
            QVERIFY(store.saveData());
            before = store.dataBytes();
        }
        // Records with an empty LocalImageFile write no key at all.
        QVERIFY(!before.contains("LocalImageFile"));
        ChatManager store(&logger);
        // A fresh manager loads the same file and saves it again; matching bytes show that loading
        // adds no empty key.
        store.loadData();
        QVERIFY(store.saveData());
        QFile file(store.dataFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();

        store.chatUnits().first()->records().at(1)->LocalImageFile = QStringLiteral("k.png");
        QVERIFY(store.saveData());
        // Only the second record got a name, so a count of exactly one also shows the first record
        // still writes no key.
        QCOMPARE(store.dataBytes().count("\"LocalImageFile\": \"k.png\""), 1);
        ChatManager again(&logger);
        again.loadData();
        const QList<MessageRecord *> records = again.chatUnits().first()->records();
        // After a reload the name stays on its own record only, and both export and clone carry
        // it.
        QCOMPARE(records.at(0)->LocalImageFile, QString());
        QCOMPARE(records.at(1)->LocalImageFile, QStringLiteral("k.png"));
        QVERIFY(records.at(1)->toExportJson().value("LocalImageFile") == QStringLiteral("k.png"));
        QObject parent;
        QCOMPARE(records.at(1)->clone(&parent)->LocalImageFile, QStringLiteral("k.png"));
    }

    // Deleted with the last record that names it, after the save without it is on disk.
    void aPictureGoesWithItsLastRecord()
    {
        Logger logger;
        ChatManager store(&logger);
        store.loadData();
        const PictureStore pictures(store.pictureFolder());
        // The picture folder is a folder called pictures beside the data file.
        QCOMPARE(pictures.folder(), QFileInfo(store.dataFilePath()).absolutePath() + QStringLiteral("/pictures"));
        // own.png is named by one record, shared.png by a record in each unit, and copied.png by
        // two records in the second unit.
        for (const char *name : {"own.png", "shared.png", "copied.png"})
            QVERIFY(touch(pictures.pathOf(QString::fromLatin1(name))));
        MChatUnit *first = store.createChatUnit(QStringLiteral("一"));
        MChatUnit *second = store.createChatUnit(QStringLiteral("二"));
        pictureRecord(first, QStringLiteral("a"), QStringLiteral("own.png"));
        pictureRecord(first, QStringLiteral("b"), QStringLiteral("shared.png"));
        pictureRecord(second, QStringLiteral("b"), QStringLiteral("shared.png"));
        pictureRecord(second, QStringLiteral("c"), QStringLiteral("copied.png"));
        pictureRecord(second, QStringLiteral("c"), QStringLiteral("copied.png"));
        store.initialize();
        // Saving and waiting here means the checks below start from a file on disk that holds all
        // five records.
        QVERIFY(store.saveData());
        QVERIFY(store.waitForSaves());

        QVERIFY(store.deleteChatUnit(first->chatGuid()));
        // Nothing goes before the save without the topic is on disk.
        QCOMPARE(filesIn(pictures.folder()).size(), 3);
        QVERIFY(store.waitForSaves());
        // Once the save lands, only own.png is gone, because the second unit still names
        // shared.png.
        QCOMPARE(filesIn(pictures.folder()), (QStringList{"copied.png", "shared.png"}));

        // One of two records naming a picture is removed: the picture stays for the other.
        second->removeRecord(QStringLiteral("c"));
        store.updateChatUnit(second);
        // Releasing copied.png by name still keeps the file while another record names it.
        store.releasePictures({QStringLiteral("copied.png")});
        QVERIFY(store.waitForSaves());
        QCOMPARE(filesIn(pictures.folder()), (QStringList{"copied.png", "shared.png"}));

        // With the second unit gone no record names either file, so both go after this save.
        QVERIFY(store.deleteChatUnit(second->chatGuid()));
        QVERIFY(store.waitForSaves());
        QCOMPARE(filesIn(pictures.folder()), QStringList());
        store.shutdown();
    }
};

QM_TEST_GUILESS_MAIN(TestPictureStore)
#include "tst_picturestore.moc"
