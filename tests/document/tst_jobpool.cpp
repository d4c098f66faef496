// The one pool every job off the GUI thread runs on: its loops, jobs, lanes and watchers.

#include "document/jobpool.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// A gate a test opens: tasks wait at it, so no test needs to sleep to know where one is.
class Latch {
public:
    void open() {
        {
            const std::lock_guard<std::mutex> hold(lock);
            opened = true;
        }
        cv.notify_all();
    }
    void pass() {
        std::unique_lock<std::mutex> hold(lock);
        cv.wait(hold, [this] { return opened; });
    }

private:
    std::mutex lock;
    std::condition_variable cv;
    bool opened = false;
};
// A job that runs until it is cancelled, returned once it is running.
JobHandle startRunningUntilCancelled() {
    auto started = std::make_shared<Latch>();
    JobHandle job = JobPool::instance().start([started](JobState& self) {
        started->open();
        while (!self.isCancelled())
            std::this_thread::yield();
    });
    started->pass();
    return job;
}
} // namespace

class TestJobPool : public QObject {
    Q_OBJECT

private slots:
    void parallelForRunsEachIndexOnce_data();
    void parallelForRunsEachIndexOnce();
    void nestedLoopsInTasksFinish();
    void jobSeesItsCancelAndEnds();
    void watcherReportsProgressAndEnd();
    void laneRunsInOrderOneAtATime();
    void heldLaneStartsNothing();
    void shutdownCancelsRunningJobs();
};

void TestJobPool::parallelForRunsEachIndexOnce_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("threads");
    QTest::newRow("one") << 1 << 0;
    QTest::newRow("fewer than threads") << 3 << 8;
    QTest::newRow("caller alone") << 100 << 1;
    QTest::newRow("many") << 10000 << 0;
}

void TestJobPool::parallelForRunsEachIndexOnce() {
    QFETCH(int, count);
    QFETCH(int, threads);
    std::vector<std::atomic<int>> hits(static_cast<std::size_t>(count));
    JobPool::instance().parallelFor(std::size_t(count), unsigned(threads),
                                    [&](std::size_t i) { hits[i].fetch_add(1); });
    for (const std::atomic<int>& hit : hits)
        QCOMPARE(hit.load(), 1);
}

// Tasks that each run a loop of their own, more of them than cores: none may wait for a thread
// that is itself waiting.
void TestJobPool::nestedLoopsInTasksFinish() {
    const int tasks = int(JobPool::coreCount()) * 3;
    std::vector<JobHandle> jobs;
    std::atomic<long> sum{0};
    for (int t = 0; t < tasks; ++t)
        jobs.push_back(JobPool::instance().start([&](JobState&) {
            JobPool::instance().parallelFor(64, 0, [&](std::size_t i) { sum += long(i); });
        }));
    for (const JobHandle& job : jobs)
        QVERIFY(job->waitFor(30000));
    QCOMPARE(sum.load(), long(tasks) * (63 * 64 / 2));
}

void TestJobPool::jobSeesItsCancelAndEnds() {
    JobHandle job = startRunningUntilCancelled();
    QVERIFY(!job->isFinished());
    job->cancel();
    QVERIFY(job->waitFor(30000));
    QVERIFY(job->isCancelled());
}

void TestJobPool::watcherReportsProgressAndEnd() {
    auto gate = std::make_shared<Latch>();
    JobHandle job = JobPool::instance().start([gate](JobState& self) {
        self.setProgress(40);
        gate->pass();
        self.setProgress(250); // clamped
    });
    JobWatcher watcher(job);
    QSignalSpy progress(&watcher, &JobWatcher::progressChanged);
    QSignalSpy finished(&watcher, &JobWatcher::finished);
    QTRY_VERIFY(!progress.isEmpty() && progress.last().at(0).toInt() == 40);
    QVERIFY(finished.isEmpty());
    gate->open();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(progress.last().at(0).toInt(), 100);
    watcher.check();
    QCOMPARE(finished.size(), 1); // once only
}

void TestJobPool::laneRunsInOrderOneAtATime() {
    JobLane lane;
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<int> overlap{0};
    for (int i = 0; i < 200; ++i)
        lane.post([&, i] {
            if (inside.fetch_add(1) != 0)
                overlap.fetch_add(1);
            order.push_back(i); // the lane's one-at-a-time makes this safe
            inside.fetch_sub(1);
        });
    lane.waitForAll();
    QCOMPARE(overlap.load(), 0);
    QCOMPARE(int(order.size()), 200);
    for (int i = 0; i < 200; ++i)
        QCOMPARE(order[std::size_t(i)], i);
    QCOMPARE(lane.pending(), 0);
}

void TestJobPool::heldLaneStartsNothing() {
    JobLane lane;
    lane.setHeld(true);
    std::atomic<int> ran{0};
    lane.post([&] { ran.fetch_add(1); });
    // The pool running everything it was given proves the held task was never handed over.
    JobPool::instance().waitForIdle();
    QCOMPARE(ran.load(), 0);
    QCOMPARE(lane.pending(), 1);
    lane.setHeld(false);
    lane.waitForAll();
    QCOMPARE(ran.load(), 1);
}

void TestJobPool::shutdownCancelsRunningJobs() {
    JobHandle job = startRunningUntilCancelled();
    JobPool::instance().shutdown();
    QVERIFY(job->isFinished());
    QCOMPARE(JobPool::instance().threadCount(), 0);
    // The pool starts again for later work.
    std::atomic<int> ran{0};
    JobPool::instance().parallelFor(4, 4, [&](std::size_t) { ran.fetch_add(1); });
    QCOMPARE(ran.load(), 4);
}

QTEST_GUILESS_MAIN(TestJobPool)
#include "tst_jobpool.moc"
