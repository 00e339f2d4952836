/*
 * Checks WorkerExecutor: tasks run in submission order on one thread other than the caller's, and
 * thrown exceptions become taskError reports named after the task. Tasks submitted before start
 * never run, stop may be called twice, and destruction ends the worker thread. A task that
 * outlives stop keeps its thread alive until it returns. SafeThread reports an exception escaping
 * its function, using its object name as the task.
 */
#include "framework/SafeThread.h"
#include "framework/WorkerExecutor.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <stdexcept>

using Framework::ErrorReport;
using Framework::WorkerExecutor;

class TestWorkerExecutor : public QObject
{
    Q_OBJECT
private slots:
    void tasksRunInOrderOnTheWorker()
    {
        WorkerExecutor executor;
        // ErrorReport must be registered by name so it can travel in queued signals and be read
        // back from the spy with value<ErrorReport>().
        QVERIFY(QMetaType::fromName("Framework::ErrorReport").isValid());
        executor.start();
        executor.start(); // a second start changes nothing
        QMutex mutex;
        QStringList order;
        QList<Qt::HANDLE> threads;
        QSemaphore done;
        for (const char *name : {"a", "b", "c"}) {
            // The name is captured by value because the loop variable changes before the tasks
            // run.
            executor.submit(QString::fromLatin1(name), [&, name] {
                QMutexLocker lock(&mutex);
                order << QString::fromLatin1(name);
                threads << QThread::currentThreadId();
                done.release();
            });
        }
        // Waits up to five seconds for all three releases before reading order and threads.
        QVERIFY(done.tryAcquire(3, 5000));
        QCOMPARE(order, (QStringList{"a", "b", "c"}));
        QVERIFY(threads.at(0) == threads.at(1) && threads.at(1) == threads.at(2));
        QVERIFY(threads.at(0) != QThread::currentThreadId());
    }

    void throwingTasksBecomeReports()
    {
        WorkerExecutor executor;
        executor.start();
        QSignalSpy spy(&executor, &WorkerExecutor::taskError);
        executor.submit(QStringLiteral("parse"), [] { throw std::runtime_error("bad input"); });
        // A throw of a non-exception type gives the fromUnknown message. The last task does not
        // throw, so exactly two reports are expected and the worker keeps running after each
        // throw.
        executor.submit(QStringLiteral("odd"), [] { throw 42; });
        executor.submit(QStringLiteral("fine"), [] {});
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 5000);
        const auto first = spy.at(0).at(0).value<ErrorReport>();
        QCOMPARE(first.code, QStringLiteral("E_UNKNOWN"));
        QCOMPARE(first.message, QStringLiteral("bad input"));
        QCOMPARE(first.task, QStringLiteral("parse"));
        const auto second = spy.at(1).at(0).value<ErrorReport>();
        QCOMPARE(second.message, QStringLiteral("未知异常"));
        QCOMPARE(second.task, QStringLiteral("odd"));
    }

    void submitBeforeStartRunsNothing()
    {
        WorkerExecutor executor;
        QSignalSpy spy(&executor, &WorkerExecutor::taskError);
        std::atomic<bool> ran{false};
        // This task is dropped, not queued. Even after start, only "later" runs, so ran stays
        // false and no error is reported.
        executor.submit(QStringLiteral("early"), [&] {
            ran = true;
            throw std::runtime_error("x");
        });
        executor.start();
        QSemaphore done;
        executor.submit(QStringLiteral("later"), [&] { done.release(); });
        QVERIFY(done.tryAcquire(1, 5000));
        QVERIFY(!ran);
        QCOMPARE(spy.count(), 0);
        executor.stop();
        // A second stop is harmless and the executor reports it is not running.
        executor.stop();
        QVERIFY(!executor.isRunning());
    }

    void destroyingARunningExecutorStopsItsThread()
    {
        QPointer<QThread> thread;
        QElapsedTimer timer;
        {
            WorkerExecutor executor;
            executor.start();
            thread = executor.workerThread();
            // Destroying the executor with a 100 ms task queued must finish well within 3 s and
            // delete the worker thread, which clears the QPointer.
            executor.submit(QStringLiteral("short"), [] { QThread::msleep(100); });
            timer.start();
        }
        QVERIFY(timer.elapsed() < 3000);
        QVERIFY(!thread); // deleted with the executor
    }

    void aTaskOutlivingStopIsDetachedNotDeleted()
    {
        QSemaphore started;
        QSemaphore release;
        std::atomic<bool> finished{false};
        QPointer<QThread> thread;
        {
            WorkerExecutor executor;
            executor.start();
            thread = executor.workerThread();
            // The task blocks until released or for 10 s, so stop gives up waiting and returns
            // while the thread is still busy.
            executor.submit(QStringLiteral("slow"), [&] {
                started.release();
                release.tryAcquire(1, 10000);
                finished = true;
            });
            QVERIFY(started.tryAcquire(1, 5000));
            executor.stop(); // waits 3000 ms, then detaches
            QVERIFY(!executor.isRunning());
        }
        QVERIFY(thread); // still alive: its task is still running
        QVERIFY(thread->isRunning());
        release.release();
        // The thread deletes itself only after the blocked task returns.
        QTRY_VERIFY_WITH_TIMEOUT(!thread, 5000); // deleted once the task ended
        QVERIFY(finished);
    }

    void safeThreadReportsEscapingExceptions()
    {
        Framework::SafeThread thread([] { throw std::logic_error("escaped"); });
        // The report's task is taken from the thread's object name, set before start.
        thread.setObjectName(QStringLiteral("importer"));
        QSignalSpy spy(&thread, &Framework::SafeThread::threadError);
        thread.start();
        QVERIFY(thread.wait(5000));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
        const auto report = spy.at(0).at(0).value<ErrorReport>();
        QCOMPARE(report.message, QStringLiteral("escaped"));
        QCOMPARE(report.task, QStringLiteral("importer"));
    }
};

QM_TEST_GUILESS_MAIN(TestWorkerExecutor)
#include "tst_workerexecutor.moc"
