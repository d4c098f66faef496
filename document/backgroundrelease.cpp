#include "document/backgroundrelease.h"

#include "document/memorybudget.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// One thread of its own: releases go one after the other and never compete with the rebuilds'
// workers for more than a core. Its queue is handed over under standard locks, which the
// thread checkers see (a thread pool's hand-off inside an uninstrumented library they do not).
class Worker {
public:
    static Worker& instance() {
        static Worker worker;
        return worker;
    }

    void push(std::unique_ptr<BackgroundRelease::Holder> holder) {
        {
            const std::lock_guard<std::mutex> hold(lock);
            if (!thread.joinable())
                thread = std::thread([this] { run(); });
            queue.push_back(std::move(holder));
            ++count;
        }
        wake.notify_all();
    }

    int pending() {
        const std::lock_guard<std::mutex> hold(lock);
        return count;
    }

    void waitForAll() {
        std::unique_lock<std::mutex> hold(lock);
        idle.wait(hold, [this] { return count == 0; });
    }

    void setHeld(bool on) {
        {
            const std::lock_guard<std::mutex> hold(lock);
            held = on;
        }
        wake.notify_all();
    }

    // At exit what is queued is still freed, then the thread ends.
    ~Worker() {
        {
            const std::lock_guard<std::mutex> hold(lock);
            stopping = true;
            held = false;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }

private:
    Worker() = default;

    void run() {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            wake.wait(hold, [this] { return stopping || (!held && !queue.empty()); });
            if (queue.empty())
                return;
            std::unique_ptr<BackgroundRelease::Holder> dying = std::move(queue.front());
            queue.pop_front();
            hold.unlock();
            dying.reset();
            MemoryBudget::releaseFreeMemory();
            hold.lock();
            if (--count == 0)
                idle.notify_all();
        }
    }

    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::unique_ptr<BackgroundRelease::Holder>> queue;
    // Handed over and not yet destroyed.
    int count = 0;
    bool held = false;
    bool stopping = false;
    std::thread thread;
};

} // namespace

namespace BackgroundRelease {

void release(std::unique_ptr<Holder> holder) {
    if (holder)
        Worker::instance().push(std::move(holder));
}

int pending() {
    return Worker::instance().pending();
}

void waitForAll() {
    Worker::instance().waitForAll();
}

void setHeld(bool held) {
    Worker::instance().setHeld(held);
}

} // namespace BackgroundRelease
