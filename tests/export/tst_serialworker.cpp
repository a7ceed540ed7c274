// The worker that runs a writer's library calls beside its reader: jobs in
// order, a failure stopping what follows and reaching the poster, and jobs
// dropped, not run, when it is given up.
#include "testsupport.h"

#include "serialworker.h"

#include <QtTest>

#include <atomic>
#include <stdexcept>
#include <vector>

class TstSerialWorker : public QObject
{
    Q_OBJECT

private slots:
    // Jobs run one at a time, in the order posted, though the poster runs
    // ahead of them; finish() returns once the last has run.
    void runsInOrder()
    {
        std::vector<int> seen;  // touched by the worker alone until finish()
        std::atomic<int> running = 0;
        bool overlapped = false;
        SerialWorker worker(2);
        for (int i = 0; i < 2000; ++i)
            worker.post([&, i] {
                overlapped = overlapped || running.fetch_add(1) != 0;
                seen.push_back(i);
                running.fetch_sub(1);
            });
        worker.finish();
        QVERIFY(!overlapped);
        QCOMPARE(int(seen.size()), 2000);
        for (int i = 0; i < 2000; ++i)
            QCOMPARE(seen[size_t(i)], i);
        worker.finish();  // nothing left: returns at once
    }

    // The first failure stops the jobs after it and comes back, the same
    // exception, from finish() and from every post() after it.
    void failureReachesThePoster_data()
    {
        QTest::addColumn<bool>("throughPost");
        QTest::newRow("at finish") << false;
        QTest::newRow("at a later post") << true;
    }
    void failureReachesThePoster()
    {
        QFETCH(bool, throughPost);
        std::atomic<int> ran = 0;
        SerialWorker worker(1);
        worker.post([&] { ++ran; });
        worker.post([] { throw EExportErrorLike("disco lleno"); });
        const auto expectFailure = [](const std::function<void()> &f) {
            try {
                f();
            } catch (const EExportErrorLike &e) {
                return QString::fromUtf8(e.what());
            }
            return QString();
        };
        if (throughPost) {
            // the worker fails at some post of these: none runs after it
            QString message;
            for (int i = 0; i < 1000 && message.isEmpty(); ++i)
                message = expectFailure([&] { worker.post([&] { ran += 100; }); });
            if (message.isEmpty())
                message = expectFailure([&] { worker.finish(); });
            QCOMPARE(message, QStringLiteral("disco lleno"));
        } else {
            QCOMPARE(expectFailure([&] { worker.finish(); }), QStringLiteral("disco lleno"));
        }
        QCOMPARE(expectFailure([&] { worker.post([&] { ran += 100; }); }), QStringLiteral("disco lleno"));
        QCOMPARE(expectFailure([&] { worker.finish(); }), QStringLiteral("disco lleno"));
        QCOMPARE(ran.load(), 1);
    }

    // Given up (a cancelled export), the worker waits for the job running
    // and drops those waiting, whose captures are freed unrun.
    void droppedJobsDoNotRun()
    {
        std::atomic<int> ran = 0;
        std::atomic<bool> started = false;
        std::atomic<bool> release = false;
        auto token = std::make_shared<int>(0);
        std::thread releaser;
        {
            SerialWorker worker(4);
            worker.post([&] {
                started = true;
                while (!release)
                    std::this_thread::yield();
                ++ran;
            });
            for (int i = 0; i < 4; ++i)
                worker.post([&ran, token] { ++ran; });
            while (!started)
                std::this_thread::yield();
            QCOMPARE(token.use_count(), 5L);
            // the running job ends only once the waiting ones are dropped
            releaser = std::thread([&] {
                while (token.use_count() > 1)
                    std::this_thread::yield();
                release = true;
            });
        }
        releaser.join();
        QCOMPARE(ran.load(), 1);
        QCOMPARE(token.use_count(), 1L);
    }

private:
    struct EExportErrorLike : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };
};

CNM_TEST_MAIN_CORE(TstSerialWorker)
#include "tst_serialworker.moc"
