#include "document/backgroundrelease.h"

#include "document/memorybudget.h"

#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// One thread: releases go one after the other and never compete with the rebuilds' workers
// for more than a core.
QThreadPool& pool() {
    static QThreadPool* threads = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *threads;
}

std::atomic<int> waiting{0};
std::mutex gateLock;
std::condition_variable gateOpened;
bool gateHeld = false;

} // namespace

namespace BackgroundRelease {

void release(std::unique_ptr<Holder> holder) {
    if (!holder)
        return;
    waiting.fetch_add(1);
    // Nothing waits on the future: pending() and waitForAll() follow the jobs.
    (void)QtConcurrent::run(&pool(), [dying = std::move(holder)]() mutable {
        {
            std::unique_lock<std::mutex> hold(gateLock);
            gateOpened.wait(hold, [] { return !gateHeld; });
        }
        dying.reset();
        MemoryBudget::releaseFreeMemory();
        waiting.fetch_sub(1);
    });
}

int pending() {
    return waiting.load();
}

void waitForAll() {
    pool().waitForDone();
}

void setHeld(bool held) {
    {
        const std::lock_guard<std::mutex> hold(gateLock);
        gateHeld = held;
    }
    gateOpened.notify_all();
}

} // namespace BackgroundRelease
