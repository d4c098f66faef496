#include "document/backgroundrelease.h"

#include "document/jobpool.h"
#include "document/memorybudget.h"

namespace {

// One lane of the job pool: releases go one after the other and never compete with the
// rebuilds' workers for more than a core.
struct Releaser {
    // The pool is made first so that it outlives the lane, whose end at exit still frees what
    // is queued.
    JobPool& pool = JobPool::instance();
    JobLane lane;

    static Releaser& instance() {
        static Releaser releaser;
        return releaser;
    }
};

} // namespace

namespace BackgroundRelease {

void release(std::unique_ptr<Holder> holder) {
    if (!holder)
        return;
    // A task must be copyable; the holder is its only owner all the same.
    Releaser::instance().lane.post([dying = std::shared_ptr<Holder>(std::move(holder))]() mutable {
        dying.reset();
        MemoryBudget::releaseFreeMemory();
    });
}

int pending() {
    return Releaser::instance().lane.pending();
}

void waitForAll() {
    Releaser::instance().lane.waitForAll();
}

void setHeld(bool held) {
    Releaser::instance().lane.setHeld(held);
}

} // namespace BackgroundRelease
