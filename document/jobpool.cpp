/*
 * Runs tasks on threads shared by the whole program, started on demand and kept for reuse. Both
 * posted tasks and cancellable jobs pass through enqueue() into one queue, which run() empties on
 * each thread; a job's JobState carries its progress, cancel request and end back to the holder of
 * the handle. JobLane puts its own queue on top, handing the pool one drain() at a time so that
 * its tasks run singly and in order. JobWatcher polls a job from a Qt timer and turns what it sees
 * into signals.
 */
#include "document/jobpool.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

void JobState::setProgress(int percent) noexcept {
    percentDone.store(std::clamp(percent, 0, 100), std::memory_order_relaxed);
}

bool JobState::isFinished() const {
    const std::lock_guard<std::mutex> hold(lock);
    return finished;
}

void JobState::wait() const {
    std::unique_lock<std::mutex> hold(lock);
    ended.wait(hold, [this] { return finished; });
}

bool JobState::waitFor(int milliseconds) const {
    std::unique_lock<std::mutex> hold(lock);
    return ended.wait_for(hold, std::chrono::milliseconds(milliseconds),
                          [this] { return finished; });
}

// The flag changes under the lock so that a waiter cannot test it, miss the notification and then
// sleep for good.
void JobState::finish() {
    {
        const std::lock_guard<std::mutex> hold(lock);
        finished = true;
    }
    ended.notify_all();
}

// The threads live here so that the header needs no <thread>.
struct JobPool::Threads {
    std::vector<std::thread> all;
};

namespace {
// Enough for every task that may wait on another at once (an open bgzip file holds up to nine,
// a rebuild two), far above the cores; an idle thread costs only its stack's address space.
int threadCap() {
    // With 8 cores 16 * 8 = 128, so the floor of 512 holds; 64 cores give 1024.
    return int(std::max(512u, 16 * JobPool::coreCount()));
}
} // namespace

JobPool& JobPool::instance() {
    static JobPool pool;
    return pool;
}

unsigned JobPool::coreCount() {
    // hardware_concurrency() may return 0 when it cannot tell; parallelFor() subtracts one from
    // this count, so it must be at least 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

JobPool::~JobPool() {
    shutdown();
}

void JobPool::enqueue(std::function<void()> task) {
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (!registered && QCoreApplication::instance() != nullptr) {
            // Before the application's objects go, the tasks that may use them end.
            qAddPostRoutine([] { JobPool::instance().shutdown(); });
            registered = true;
        }
        if (!threads)
            threads = std::make_unique<Threads>();
        stopping = false;
        // A woken thread still counts in waiting until it has the lock back, and its task is still
        // in the queue, so the two are compared: 3 queued against 2 waiting starts a thread. At
        // the cap the task stays queued until a thread comes free.
        queue.push_back(std::move(task));
        // Every queued task has a thread waiting for it, or gets a new one.
        if (int(queue.size()) > waiting && int(threads->all.size()) < threadCap())
            threads->all.emplace_back([this] { run(); });
    }
    wake.notify_one();
}

void JobPool::run() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        ++waiting;
        wake.wait(hold, [this] { return stopping || !queue.empty(); });
        --waiting;
        if (queue.empty())
            return; // stopping, nothing left
        std::function<void()> task = std::move(queue.front());
        queue.pop_front();
        // Raised before the lock is released, or the pool would look idle while this task is in
        // hand.
        ++busy;
        hold.unlock();
        task();
        task = nullptr; // what it captured goes before the pool counts it ended
        hold.lock();
        --busy;
        if (busy == 0 && queue.empty())
            idle.notify_all();
    }
}

void JobPool::post(std::function<void()> task) {
    enqueue(std::move(task));
}

// The pool keeps just a weak reference, enough for shutdown() to cancel the job; the queued
// closure keeps the state alive until finish() has returned, even if the caller drops the handle.
JobHandle JobPool::start(std::function<void(JobState&)> work) {
    auto state = std::make_shared<JobState>();
    {
        const std::lock_guard<std::mutex> hold(lock);
        jobs.erase(std::remove_if(jobs.begin(), jobs.end(),
                                  [](const std::weak_ptr<JobState>& j) { return j.expired(); }),
                   jobs.end());
        jobs.push_back(state);
    }
    enqueue([state, work = std::move(work)] {
        work(*state);
        state->finish();
    });
    return state;
}

// The caller works through the indices too, so the loop completes even when no pool thread is
// free, and a pool task may call it. Bodies run concurrently, so they must not depend on index
// order.
void JobPool::parallelFor(std::size_t count, unsigned threadsWanted,
                          const std::function<void(std::size_t)>& body) {
    if (count == 0)
        return;
    struct Shared {
        std::atomic<std::size_t> next{0};
        std::size_t count = 0;
        const std::function<void(std::size_t)>* body = nullptr;
        std::mutex lock;
        std::condition_variable allDone;
        std::size_t done = 0;
    };
    auto shared = std::make_shared<Shared>();
    shared->count = count;
    shared->body = &body;
    // A helper that starts after every index is taken touches nothing but the counter: body
    // belongs to the caller, who may have returned by then.
    auto work = [shared] {
        for (;;) {
            const std::size_t i = shared->next.fetch_add(1);
            if (i >= shared->count)
                return;
            (*shared->body)(i);
            const std::lock_guard<std::mutex> hold(shared->lock);
            if (++shared->done == shared->count)
                shared->allDone.notify_all();
        }
    };
    const unsigned wanted = threadsWanted == 0 ? coreCount() : threadsWanted;
    // The caller is one of the workers: 3 items with 8 threads wanted give min(8, 3) - 1 = 2
    // helpers.
    const std::size_t helpers = std::min<std::size_t>(wanted, count) - 1;
    for (std::size_t h = 0; h < helpers; ++h)
        enqueue(work);
    work();
    std::unique_lock<std::mutex> hold(shared->lock);
    // The caller running out of indices is not the end: a helper may still be inside body with the
    // last one it took.
    shared->allDone.wait(hold, [&] { return shared->done == shared->count; });
}

// Must not be called from a pool task, which counts as busy itself and would wait forever; the
// same goes for shutdown().
void JobPool::waitForIdle() {
    std::unique_lock<std::mutex> hold(lock);
    idle.wait(hold, [this] { return busy == 0 && queue.empty(); });
}

int JobPool::threadCount() const {
    const std::lock_guard<std::mutex> hold(lock);
    return threads ? int(threads->all.size()) : 0;
}

int JobPool::busyThreadCount() const {
    const std::lock_guard<std::mutex> hold(lock);
    return busy;
}

void JobPool::shutdown() {
    std::unique_ptr<Threads> ending;
    {
        std::unique_lock<std::mutex> hold(lock);
        for (const std::weak_ptr<JobState>& job : jobs)
            if (JobHandle running = job.lock())
                running->cancel();
        jobs.clear();
        // Cancelling is just a request, so queued and running tasks are still waited for,
        // including posted ones that have no state to cancel.
        idle.wait(hold, [this] { return busy == 0 && queue.empty(); });
        stopping = true;
        // Taken out under the lock but joined without it, because each thread needs the lock to
        // wake and leave run().
        ending = std::move(threads);
    }
    wake.notify_all();
    if (ending)
        for (std::thread& thread : ending->all)
            thread.join();
    const std::lock_guard<std::mutex> hold(lock);
    stopping = false;
}

JobLane::~JobLane() {
    // A lane still held would never run its queued tasks, and the wait below would not return.
    setHeld(false);
    waitForAll();
}

void JobLane::post(std::function<void()> task) {
    bool startDrain = false;
    {
        const std::lock_guard<std::mutex> hold(lock);
        queue.push_back(std::move(task));
        // Counts the running task as well as the queued ones, since drain() lowers it after the
        // task has ended.
        ++count;
        if (!draining && !held)
            startDrain = draining = true;
    }
    if (startDrain)
        JobPool::instance().post([this] { drain(); });
}

void JobLane::drain() {
    std::unique_lock<std::mutex> hold(lock);
    // Checked between tasks, so a hold lets the running task finish and leaves the rest queued.
    while (!held && !queue.empty()) {
        std::function<void()> task = std::move(queue.front());
        queue.pop_front();
        hold.unlock();
        task();
        task = nullptr;
        hold.lock();
        --count;
    }
    draining = false;
    // Under the lock: a waiter may destroy the lane as soon as it sees it idle.
    idle.notify_all();
}

int JobLane::pending() const {
    const std::lock_guard<std::mutex> hold(lock);
    return count;
}

void JobLane::waitForAll() {
    std::unique_lock<std::mutex> hold(lock);
    idle.wait(hold, [this] { return count == 0 && !draining; });
}

void JobLane::setHeld(bool on) {
    bool startDrain = false;
    {
        const std::lock_guard<std::mutex> hold(lock);
        held = on;
        // If a hold is set and lifted during one task, draining is still true and that drain()
        // carries on; a second would break the order.
        if (!held && !draining && !queue.empty())
            startDrain = draining = true;
    }
    if (startDrain)
        JobPool::instance().post([this] { drain(); });
}

JobWatcher::JobWatcher(JobHandle job, QObject* parent, int intervalMs)
    : QObject(parent), watched(std::move(job)), timer(new QTimer(this)) {
    timer->setInterval(intervalMs);
    connect(timer, &QTimer::timeout, this, &JobWatcher::check);
    timer->start();
}

void JobWatcher::check() {
    if (done || !watched)
        return;
    const int percent = watched->progress();
    if (percent != shown) {
        shown = percent;
        emit progressChanged(percent);
    }
    if (watched->isFinished()) {
        // Set before the signal, so a slot that runs an event loop cannot cause a second
        // finished().
        done = true;
        timer->stop();
        emit finished();
    }
}
