#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QTimer;

// What a job and those who wait for it share: the request to stop, how far it is, and whether
// it has ended. The job reads the request and reports progress; the ending is published under a
// lock, so whatever the job wrote before it ended is seen by whoever sees it ended.
class JobState {
public:
    // Asks the job to stop; it ends as soon as it next looks.
    void cancel() noexcept { cancelled.store(true, std::memory_order_relaxed); }
    bool isCancelled() const noexcept { return cancelled.load(std::memory_order_relaxed); }
    // The flag itself, for readers that take an atomic to look at.
    const std::atomic<bool>* cancelFlag() const noexcept { return &cancelled; }
    // Progress in percent, 0 to 100.
    void setProgress(int percent) noexcept;
    int progress() const noexcept { return percentDone.load(std::memory_order_relaxed); }

    bool isFinished() const;
    // Waits until the job has ended; with a timeout, false when it had not by then.
    void wait() const;
    bool waitFor(int milliseconds) const;

private:
    friend class JobPool;
    void finish();

    std::atomic<bool> cancelled{false};
    std::atomic<int> percentDone{0};
    mutable std::mutex lock;
    mutable std::condition_variable ended;
    bool finished = false;
};

using JobHandle = std::shared_ptr<JobState>;

// The one pool of threads that every piece of work off the GUI thread runs on: reading,
// decompressing, walking, rebuilding, indexing and exporting. A task gets a thread at once when
// none is idle (up to a cap far above what the program's jobs hold at once), so a task that waits
// for another, as a consumer waits for its producer, never starves it; threads once started stay
// for the next tasks. Hand-overs go through standard locks, which the thread checkers see.
class JobPool {
public:
    static JobPool& instance();

    // Runs work on a pool thread; the handle cancels it and tells its progress and its end.
    JobHandle start(std::function<void(JobState&)> work);
    // Runs task on a pool thread, with nothing to wait on.
    void post(std::function<void()> task);
    // Runs body(i) for every i below count on at most threads threads (0: one per core), the
    // calling thread among them, and returns once all have run. body must not throw.
    void parallelFor(std::size_t count, unsigned threads,
                     const std::function<void(std::size_t)>& body);

    // The cores of this machine, at least 1.
    static unsigned coreCount();
    // Waits until every task handed over so far has ended.
    void waitForIdle();
    // Threads started so far, and those running a task now.
    int threadCount() const;
    int busyThreadCount() const;

    // Cancels the jobs still running, waits for every task and ends the threads; a later task
    // starts them again. Runs at exit on its own.
    void shutdown();

    JobPool(const JobPool&) = delete;
    JobPool& operator=(const JobPool&) = delete;
    ~JobPool();

private:
    JobPool() = default;
    void run();
    void enqueue(std::function<void()> task);

    struct Threads;
    mutable std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> queue;
    std::unique_ptr<Threads> threads;
    int waiting = 0; // threads waiting for a task
    int busy = 0;    // threads running one
    bool stopping = false;
    bool registered = false;
    std::deque<std::weak_ptr<JobState>> jobs; // for shutdown's cancel
};

// Tasks that must run one after the other, in the order handed over, on the pool: at most one
// of them runs at a time.
class JobLane {
public:
    JobLane() = default;
    JobLane(const JobLane&) = delete;
    JobLane& operator=(const JobLane&) = delete;
    // Waits for the tasks handed over.
    ~JobLane();

    void post(std::function<void()> task);
    // Tasks handed over and not yet ended.
    int pending() const;
    void waitForAll();
    // While held, no new task starts.
    void setHeld(bool held);

private:
    void drain();

    mutable std::mutex lock;
    std::condition_variable idle;
    std::deque<std::function<void()>> queue;
    int count = 0;
    bool draining = false;
    bool held = false;
};

// The GUI thread's side of a job: progressChanged while it runs, finished once it has ended
// (what the job wrote is then safe to read). Looks at the job between events, so no signal
// crosses threads.
class JobWatcher : public QObject {
    Q_OBJECT

public:
    explicit JobWatcher(JobHandle job, QObject* parent = nullptr, int intervalMs = 16);
    const JobHandle& job() const { return watched; }
    // Looks at once rather than at the next tick (tests, and callers that just waited).
    void check();

signals:
    void progressChanged(int percent);
    void finished();

private:
    JobHandle watched;
    QTimer* timer = nullptr;
    int shown = -1;
    bool done = false;
};
