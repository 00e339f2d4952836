// One process per profile folder, between real processes: the holder is this test or the helper
// program, a later start is the other.
#include "platform/SingleInstance.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FileMode.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/TestMain.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using Platform::SingleInstance;
using TestSupport::fileMode;

namespace {

void startHelper(QProcess &helper, const QString &folder)
{
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(QM_SINGLE_INSTANCE_HELPER), {folder});
}

QString nextLine(QProcess &helper)
{
    while (!helper.canReadLine()) {
        if (!helper.waitForReadyRead(30000))
            return QString();
    }
    return QString::fromUtf8(helper.readLine().trimmed());
}

// A later start of the folder, run to its end: what it said.
QString runLaterStart(const QString &folder)
{
    QProcess later;
    startHelper(later, folder);
    if (!later.waitForFinished(30000) || later.exitStatus() != QProcess::NormalExit || later.exitCode() != 0)
        return QStringLiteral("did not end with 0");
    return QString::fromUtf8(later.readAllStandardOutput());
}

// A request the holder does not know: it closes the connection once it has read it, and by then it
// has handled every request sent before.
bool roundTrip(const SingleInstance &holder)
{
    QLocalSocket socket;
    QSignalSpy closed(&socket, &QLocalSocket::disconnected);
    socket.connectToServer(holder.serverPath());
    if (!socket.waitForConnected(5000))
        return false;
    socket.write("ping\n");
    return closed.wait(10000);
}

bool writeLockFile(const QString &path, const QByteArray &content, qint64 ageSeconds)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.flush())
        return false;
    return file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void init() { QVERIFY(m_root.isValid()); }

    void laterStartActivatesTheHolderOnce();
    void holderFilesAreTheUsersOnly();
    void lockOfAKilledHolderIsTakenOver();
    void leftLockFiles_data();
    void leftLockFiles();
    void otherProfilesRunSideBySide();
    void folderWithoutRoomForALockStillRuns();

private:
    QString folder(const char *name) const { return m_root.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_root;
};

void TestSingleInstance::laterStartActivatesTheHolderOnce()
{
    SingleInstance holder(folder("once"));
    QVERIFY(holder.claim());
    QVERIFY(holder.isHolder());
    QSignalSpy activations(&holder, &SingleInstance::activationRequested);
    for (int start = 1; start <= 2; ++start) {
        QCOMPARE(runLaterStart(folder("once")), QStringLiteral("RUNNING\nDELIVERED\n"));
        QVERIFY(activations.count() == start || activations.wait(10000));
        QVERIFY(roundTrip(holder));
        QCOMPARE(activations.count(), start);
    }
}

void TestSingleInstance::holderFilesAreTheUsersOnly()
{
    SingleInstance holder(folder("private/Orvelle/Quillmarsh"));
    QVERIFY(holder.claim());
    QCOMPARE(fileMode(folder("private/Orvelle/Quillmarsh")), 0700);
    QCOMPARE(fileMode(holder.lockFilePath()), 0600);
    QVERIFY(QFileInfo(holder.serverPath()).exists());
    QCOMPARE(fileMode(holder.serverPath()) & 077, 0);
    QCOMPARE(fileMode(QFileInfo(holder.serverPath()).absolutePath()) & 077, 0);
}

void TestSingleInstance::lockOfAKilledHolderIsTakenOver()
{
    const QString profile = folder("killed");
    QProcess first;
    startHelper(first, profile);
    QCOMPARE(nextLine(first), QStringLiteral("HOLDER"));

    SingleInstance second(profile);
    QVERIFY(!second.claim());
    QVERIFY(!second.isHolder());
    QVERIFY(second.activateRunning());
    QCOMPARE(nextLine(first), QStringLiteral("ACTIVATED"));

    first.kill();
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitStatus(), QProcess::CrashExit);
    // Both left behind: the lock file and the socket.
    QVERIFY(QFileInfo::exists(second.lockFilePath()));
    QVERIFY(QFileInfo::exists(second.serverPath()));

    QVERIFY(second.claim());
    QSignalSpy activations(&second, &SingleInstance::activationRequested);
    QCOMPARE(runLaterStart(profile), QStringLiteral("RUNNING\nDELIVERED\n"));
    QVERIFY(activations.wait(10000));
}

// Lock files no living holder keeps, and two that must be left alone.
void TestSingleInstance::leftLockFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("ageSeconds");
    QTest::addColumn<bool>("takenOver");

    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    const QByteArray ids = QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n';
    // This very process: alive and of the same name, as when a number is given to a new run of the
    // program after a crash. It holds no lock on the file.
    const QByteArray reusedNumber = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                                    QFile::encodeName(QCoreApplication::applicationFilePath()) + '\n' + host + '\n' +
                                    ids;
    QTest::addRow("number now used by another run") << reusedNumber << 0 << true;
    QTest::addRow("never filled in, from long ago") << QByteArray() << 60 << true;
    QTest::addRow("never filled in, just now: a start in progress") << QByteArray() << 0 << false;
    const QByteArray elsewhere = QByteArray::number(QCoreApplication::applicationPid()) +
                                 "\nquillmarsh\nelsewhere.example\nother-machine\nother-boot\n";
    QTest::addRow("another machine's, in a shared folder") << elsewhere << 60 << false;
}

void TestSingleInstance::leftLockFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(int, ageSeconds);
    QFETCH(bool, takenOver);

    const QString profile = folder(QTest::currentDataTag());
    SingleInstance instance(profile);
    QVERIFY(QDir().mkpath(profile));
    QVERIFY(writeLockFile(instance.lockFilePath(), content, ageSeconds));

    QCOMPARE(instance.claim(), takenOver);
    QCOMPARE(instance.isHolder(), takenOver);
    const QByteArray now = TestSupport::readFile(instance.lockFilePath());
    if (takenOver)
        QVERIFY(now.startsWith(QByteArray::number(QCoreApplication::applicationPid()) + '\n') && now != content);
    else
        QCOMPARE(now, content);
}

void TestSingleInstance::otherProfilesRunSideBySide()
{
    QProcess first;
    startHelper(first, folder("profile-a"));
    QCOMPARE(nextLine(first), QStringLiteral("HOLDER"));

    SingleInstance other(folder("profile-b"));
    QVERIFY(other.claim());
    SingleInstance same(folder("profile-a"));
    QVERIFY(!same.claim());
    QVERIFY(other.serverPath() != same.serverPath());

    first.closeWriteChannel();
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
    // Given up at its end, and claimed by the next start without a take-over.
    QVERIFY(!QFileInfo::exists(same.lockFilePath()));
    QVERIFY(same.claim());
}

// Nothing can be written there, the chat data included, so nothing can be lost: the client starts
// and shows what the folder holds.
void TestSingleInstance::folderWithoutRoomForALockStillRuns()
{
    const QString profile = folder("read-only");
    QVERIFY(QDir().mkpath(profile));
    SingleInstance instance(profile);
    {
        const TestSupport::ReadOnlyFolder readOnly(profile);
        if (!readOnly.isReadOnly())
            QSKIP("the folder cannot be made read-only here");
        QVERIFY(instance.claim());
        QVERIFY(!instance.isHolder());
    }
    QVERIFY(!QFileInfo::exists(instance.lockFilePath()));
}

QM_TEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
