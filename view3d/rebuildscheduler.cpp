// RebuildScheduler: the curve walked at once for a small range, on the job pool for a large one.

#include "view3d/rebuildscheduler.h"

#include "document/backgroundrelease.h"
#include "document/memorybudget.h"
#include "view3d/chunkregenerator.h"
#include "view3d/chunkrenderer.h"
#include "view3d/chunkvertexcache.h"
#include "view3d/curvebuilder.h"
#include "view3d/lodpyramid.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <new>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// GUI time one turn of the event loop spends on taking chunks over and deleting old ones, so
// that no event waits much longer than this.
constexpr double sliceMs = 15;
// Between turns that find nothing to take over.
constexpr int pollMs = 4;
// Progress signals are this far apart at least.
constexpr qint64 progressMs = 50;
// A walk waiting for room looks at its cancel this often: the pool's own cancel at exit
// cannot wake it.
constexpr auto roomCheck = std::chrono::milliseconds(100);

std::size_t stagedBytes(const DisplayList& list) {
    return list.getStaged().capacity() * sizeof(DisplayList::PackedVertex);
}

// Lets a context made current go again at the end of a scope.
class CurrentContext {
public:
    explicit CurrentContext(RebuildScheduler::Host& host)
        : host(host), made(host.makeContextCurrent()) {}
    ~CurrentContext() {
        if (made)
            host.doneContext();
    }
    CurrentContext(const CurrentContext&) = delete;
    CurrentContext& operator=(const CurrentContext&) = delete;

private:
    RebuildScheduler::Host& host;
    bool made;
};

} // namespace

// What a rebuild on the pool shares between the scheduler and its task. The task owns its
// inputs (a copy of the snapshot, the document's sequence, a rule of its own), so neither the
// view nor the document need outlive it; everything else here is guarded by lock.
struct RebuildScheduler::Job {
    struct Closed {
        std::size_t index;
        std::unique_ptr<DisplayList> chunk;
        std::size_t bytes;
    };

    // Set by the GUI thread only, before the task starts.
    KorviaData data;
    std::shared_ptr<const PackedSequence> sequence;
    std::unique_ptr<SequenceParser> rule;
    // When set, each chunk drops its staged vertices as it closes and walks them again
    // through this when they are needed.
    std::shared_ptr<const ChunkRegenerator> regenerator;
    float documentGamma = 0;
    qint64 placedBefore = 0;
    int threads = 1;
    std::size_t limit = 0;
    qint64 positions = 0;
    Clock::time_point began;
    std::function<void()> hold;
    JobHandle handle; // GUI thread only

    std::atomic<qint64> walked{0};

    std::mutex lock;
    std::condition_variable room;
    std::deque<Closed> ready;                 // closed chunks waiting to be taken over
    std::vector<DisplayList::Staging> spares; // staging handed back
    std::size_t staged = 0;                   // bytes of the chunks in ready
    int waiting = 0;                          // walking threads waiting for room
    bool done = false;   // the walk has ended: curve or failed is set, unless cancelled
    bool failed = false; // out of memory
    std::unique_ptr<Curve> curve;
    // After the walk the chunks are lent to a task that assembles their reduced levels (a
    // paint would hold the GUI up with it); the GUI takes them back once assembled is set.
    std::vector<std::unique_ptr<DisplayList>> finished;
    LodPyramid pyramid;
    bool assembling = false; // GUI thread only
    bool assembled = false;

    // On the pool.
    void run(JobState& state);
    // From the walking threads: queues a chunk, waits while too much is staged, hands back
    // staging for the next chunk.
    void offer(JobState& state, std::size_t index, std::unique_ptr<DisplayList> chunk,
               DisplayList::Staging& spare);
    void stop() {
        if (handle)
            handle->cancel();
        const std::lock_guard<std::mutex> hold(lock);
        room.notify_all();
    }
};

void RebuildScheduler::Job::run(JobState& state) {
    // The inputs were set under the lock; taking it here makes that order plain to any
    // checker, whatever the pool's hand-over does.
    { const std::lock_guard<std::mutex> published(lock); }
    if (hold)
        hold();
    CurveBuilder builder(data, *rule, documentGamma);
    builder.setPlacedBefore(placedBefore);
    builder.setCancel(state.cancelFlag());
    builder.setProgress(&walked);
    builder.setChunkTaken([this, &state](std::size_t index, std::unique_ptr<DisplayList> chunk,
                                         DisplayList::Staging& spare) {
        offer(state, index, std::move(chunk), spare);
    });
    std::unique_ptr<Curve> result;
    bool outOfMemory = false;
    try {
        result = std::make_unique<Curve>(builder.buildParallel(*sequence, threads));
    } catch (...) {
        // Out of memory, or no thread to be had: no new curve, the old one stays.
        outOfMemory = true;
    }
    const std::lock_guard<std::mutex> guard(lock);
    curve = std::move(result);
    failed = outOfMemory;
    done = true;
}

void RebuildScheduler::Job::offer(JobState& state, std::size_t index,
                                  std::unique_ptr<DisplayList> chunk, DisplayList::Staging& spare) {
    if (positions > 0)
        state.setProgress(static_cast<int>(std::min<qint64>(
            99, walked.load(std::memory_order_relaxed) * 100 / std::max<qint64>(positions, 1))));
    if (state.isCancelled())
        return; // the chunk goes with its staging
    // Its reduced block is made: the full detail can go, and its memory stages the next chunk.
    // The chunk is this thread's alone until it is queued: outside the lock the walking
    // threads share.
    if (regenerator) {
        // What the position index needs of the full detail, while it is at hand.
        chunk->noteGroupBoxes();
        chunk->dropStaged(regenerator, &spare);
        // Nor is a large level 1 kept: a paint makes its blocks again from the chunks.
        if (LodPyramid::compactsFirstLevel(positions))
            LodPyramid::compactReduced(*chunk, index);
    }
    std::unique_lock<std::mutex> guard(lock);
    if (state.isCancelled())
        return;
    const std::size_t bytes = stagedBytes(*chunk);
    ready.push_back({index, std::move(chunk), bytes});
    staged += bytes;
    ++waiting;
    while (
        !room.wait_for(guard, roomCheck, [&] { return state.isCancelled() || staged <= limit; })) {
    }
    --waiting;
    if (spare.capacity() == 0 && !spares.empty()) {
        spare = std::move(spares.back());
        spares.pop_back();
    }
}

RebuildScheduler::RebuildScheduler(ChunkRenderer& renderer, Host& host, QObject* parent)
    : QObject(parent), renderer(renderer), host(host) {}

RebuildScheduler::~RebuildScheduler() {
    if (job)
        job->stop();
    for (const auto& orphan : orphans)
        orphan->stop();
}

qint64 RebuildScheduler::estimateBytes(qint64 placedVertices) {
    constexpr qint64 vertexBytes = static_cast<qint64>(sizeof(DisplayList::PackedVertex));
    constexpr qint64 perVertex = 2 * vertexBytes;
    const qint64 n = std::max<qint64>(placedVertices, 0);
    if (n > std::numeric_limits<qint64>::max() / perVertex)
        return std::numeric_limits<qint64>::max();
    const qint64 staged = n * perVertex;
    if (n < largeRange || !regenerateLarge)
        return staged;
    // A large curve keeps its chunks' bookkeeping and reduced levels; its full detail lives
    // in the shared caches, which never hold more of it than its staging would.
    const qint64 chunks = n / DisplayList::VERTEX_MAX + 2;
    const qint64 regenerated =
        std::min(n * vertexBytes, static_cast<qint64>(ChunkVertexCache::capBytes()));
    const qint64 buffers =
        std::min(n * vertexBytes, static_cast<qint64>(ChunkRenderer::cacheBytes()));
    // Each walking thread stages one chunk at a time; the chunks queued hold their reduced
    // blocks alone.
    const qint64 inFlight =
        static_cast<qint64>(JobPool::coreCount()) * DisplayList::VERTEX_MAX * vertexBytes * 2;
    const qint64 regenerating = chunks * (qint64(sizeof(DisplayList)) + 256);
    return std::min(staged, LodPyramid::estimateBytes(n, true) + regenerated + buffers + inFlight +
                                regenerating);
}

qint64 RebuildScheduler::heldBytes() const {
    qint64 vertices = 0;
    for (const auto& list : incoming) {
        if (list && (list->isStaged() || !list->getRegenerator()))
            vertices += list->getVertexCount();
    }
    return renderer.heldBytes() + vertices * static_cast<qint64>(sizeof(DisplayList::PackedVertex));
}

bool RebuildScheduler::isIdle() const {
    return !job && orphans.empty() && (!timer || !timer->isActive());
}

JobHandle RebuildScheduler::runningJob() const {
    return job ? job->handle : nullptr;
}

int RebuildScheduler::incomingChunks() const {
    int n = 0;
    for (const auto& list : incoming)
        n += list != nullptr;
    return n;
}

void RebuildScheduler::rebuild(const Request& request) {
    const qint64 count = request.sequence ? request.sequence->size() : 0;
    // Refused before anything is freed, so that the old picture stays. The old chunks are
    // released before the new ones are made, so they count as available.
    const qint64 needed = estimateBytes(CurveBuilder::maxPlaced(request.data, count));
    if (needed > 0 && !MemoryBudget::fits(needed - heldBytes())) {
        refused = MemoryBudget::refusal(tr("This view"), needed);
        if (job) {
            dropJob();
            endRebuild(false);
        }
        emit settled(false);
        return;
    }
    refused.clear();

    const bool large = CurveBuilder::indexRange(request.data, count).length() >= largeRange;
    if (large && request.sequence && CurveBuilder::cloneRule(*request.rule))
        startRebuild(request, needed);
    else
        rebuildNow(request, needed);
}

void RebuildScheduler::rebuildNow(const Request& request, qint64 needed) {
    const auto start = Clock::now();
    times = {};
    const bool wasRebuilding = job != nullptr;
    dropJob();
    host.showLastFrame(false);
    const PackedSequence* sequence = request.sequence.get();

    {
        // The chunks stay staged: paints give buffers to those they draw at full detail.
        const CurrentContext current(host);
        renderer.chunks().clear();
        CurveBuilder builder(request.data, *request.rule, request.documentGamma);
        builder.setPlacedBefore(request.placedBefore);
        try {
            Curve curve = sequence ? builder.build(*sequence) : builder.build(PackedSequence());
            renderer.chunks() = std::move(curve.chunks);
            times.circleMs = curve.circleMs;
            host.curveShown(
                {request.data, curve.cells, curve.endVertex, curve.circle, request.sequence});
        } catch (const std::bad_alloc&) {
            // The estimate fitted but the memory went elsewhere: no picture rather than no
            // program. The chunks made so far went with the builder's result.
            refused = MemoryBudget::refusal(tr("This view"), needed);
            MemoryBudget::releaseFreeMemory();
        }
        if (host.hasContext())
            renderer.deleteSpareBuffers([] { return true; });
        built = true;
        stale = false;
    }
    times.walkMs = msSince(start) - times.circleMs - times.uploadMs;
    if (wasRebuilding)
        emit finished(refused.isEmpty());
    emit settled(refused.isEmpty());
}

void RebuildScheduler::startRebuild(const Request& request, qint64 needed) {
    const bool wasRebuilding = job != nullptr;
    dropJob();
    times = {};

    // Both pictures at once when memory allows; else the old chunks make room first and a
    // still of the last frame stands in for them. Only a bounded part of the new curve is
    // staged at a time, so it needs its GL copy and that part.
    const qint64 inFlight = static_cast<qint64>(stagingLimit);
    if (!MemoryBudget::fits(std::min(needed, needed / 2 + inFlight))) {
        host.showLastFrame(true);
        const CurrentContext current(host);
        if (host.hasContext())
            renderer.keepBuffersOf(renderer.chunks());
        renderer.chunks().clear();
    }

    auto next = std::make_shared<Job>();
    {
        const std::lock_guard<std::mutex> publishing(next->lock);
        next->data = request.data;
        next->sequence = request.sequence;
        next->rule = CurveBuilder::cloneRule(*request.rule);
        if (regenerateLarge)
            next->regenerator = std::make_shared<const ChunkRegenerator>(request.data, *next->rule,
                                                                         request.sequence);
        next->documentGamma = request.documentGamma;
        next->placedBefore = request.placedBefore;
        next->threads = walkThreads > 0       ? walkThreads
                        : request.threads > 0 ? request.threads
                                              : static_cast<int>(JobPool::coreCount());
        next->limit = stagingLimit;
        next->positions = CurveBuilder::indexRange(request.data, next->sequence->size()).length();
        next->began = Clock::now();
        next->hold = walkHold;
    }
    job = next;
    incoming.clear();
    progressAt = 0;
    progressShown = -1;
    job->handle = JobPool::instance().start([next](JobState& state) { next->run(state); });

    if (!timer) {
        timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, &RebuildScheduler::poll);
    }
    timer->start(pollMs);
    if (!wasRebuilding)
        emit started();
}

void RebuildScheduler::clearIncoming() {
    if (incoming.empty())
        return;
    const CurrentContext current(host);
    incoming.clear();
}

void RebuildScheduler::dropJob() {
    if (!job)
        return;
    job->stop();
    // Its chunks are on loan to a task: they come back (and go) when it is done.
    if (job->assembling)
        orphans.push_back(job);
    job.reset();
    // The buffers of the chunks taken over so far are written over by the next rebuild.
    renderer.keepBuffersOf(incoming);
    clearIncoming();
}

void RebuildScheduler::cancel() {
    if (!job)
        return;
    dropJob();
    endRebuild(false);
}

void RebuildScheduler::endRebuild(bool completed, bool notify) {
    host.showLastFrame(false);
    // The spare buffers wait for no one now.
    if (timer)
        timer->start(pollMs);
    if (notify)
        emit finished(completed);
}

bool RebuildScheduler::releaseRetired(double budgetMs) {
    const auto start = Clock::now();
    auto inTime = [&] { return budgetMs <= 0 || msSince(start) < budgetMs; };
    while (!retired.empty() && inTime())
        retired.pop_back();
    // Spare buffers wait for the running job; without one they go too.
    if (!job)
        renderer.deleteSpareBuffers(inTime);
    return retired.empty() && (job || !renderer.hasSpareBuffers());
}

void RebuildScheduler::releaseAll() {
    // A running job's chunks live in this context too: it starts again with the next one.
    if (job) {
        dropJob();
        endRebuild(false);
        built = true;
    }
    collectOrphans(true);
    renderer.releaseLevels();
    if (renderer.chunks().empty() && incoming.empty() && retired.empty() &&
        !renderer.hasSpareBuffers())
        return;
    const CurrentContext current(host);
    // The buffers go here, in their context; the staged vertices (gigabytes for a genome) on
    // the release worker, where no GL call is left to make.
    for (auto* lists : {&renderer.chunks(), &incoming, &retired}) {
        for (auto& list : *lists)
            if (list)
                list->releaseBuffers();
        if (!lists->empty())
            BackgroundRelease::releaseValue(std::exchange(*lists, {}));
    }
    releaseRetired(0);
}

void RebuildScheduler::poll() {
    const auto start = Clock::now();
    const CurrentContext current(host);
    const bool target = host.hasContext();

    // The chunks stay staged (paints give buffers to those they draw at full detail): they
    // only join the new curve here.
    bool tookOver = false;
    if (job) {
        while (msSince(start) < sliceMs) {
            Job::Closed closed;
            {
                const std::lock_guard<std::mutex> hold(job->lock);
                if (job->ready.empty())
                    break;
                closed = std::move(job->ready.front());
                job->ready.pop_front();
                job->staged -= closed.bytes;
                // One chunk's room lets one thread go on; waking them all would cost the GUI.
                if (job->waiting > 0)
                    job->room.notify_one();
            }
            tookOver = true;
            if (incoming.size() <= closed.index)
                incoming.resize(closed.index + 1);
            incoming[closed.index] = std::move(closed.chunk);
        }
    }

    if (job) {
        bool ended = false;
        {
            const std::lock_guard<std::mutex> hold(job->lock);
            // Without a context the chunks stay staged, as a rebuild before the first show
            // leaves them.
            if (job->done && !target) {
                for (auto& closed : job->ready) {
                    if (incoming.size() <= closed.index)
                        incoming.resize(closed.index + 1);
                    incoming[closed.index] = std::move(closed.chunk);
                }
                job->ready.clear();
            }
            ended = job->done && job->ready.empty();
        }
        // The swap and the paint after it get a turn of their own.
        if (ended && tookOver)
            ended = false;
        if (ended && !job->assembling) {
            lendForLevels();
        } else if (ended) {
            bool assembled = false;
            {
                const std::lock_guard<std::mutex> hold(job->lock);
                assembled = job->assembled;
            }
            if (assembled)
                finishRebuild();
        } else {
            const auto elapsed = static_cast<qint64>(msSince(job->began));
            const int percent = job->handle->progress();
            if (percent != progressShown &&
                (progressShown < 0 || elapsed - progressAt >= progressMs)) {
                progressShown = percent;
                progressAt = elapsed;
                emit progress(percent);
            }
        }
    }

    collectOrphans(false);
    const double left = sliceMs - msSince(start);
    const bool clean = target ? releaseRetired(std::max(left, 0.01)) : retired.empty();
    if (!job && clean && orphans.empty() && timer)
        timer->stop();
}

void RebuildScheduler::lendForLevels() {
    bool complete = false;
    {
        const std::lock_guard<std::mutex> hold(job->lock);
        if (job->curve && !job->curve->cancelled && !job->failed) {
            incoming.resize(job->curve->chunkCount);
            complete = std::all_of(incoming.begin(), incoming.end(),
                                   [](const auto& list) { return list != nullptr; });
        }
    }
    if (!complete) {
        finishRebuild();
        return;
    }
    {
        const std::lock_guard<std::mutex> hold(job->lock);
        job->finished = std::move(incoming);
    }
    incoming.clear();
    job->assembling = true;
    JobPool::instance().post([lent = job] {
        { const std::lock_guard<std::mutex> published(lent->lock); }
        LodPyramid pyramid = LodPyramid::assemble(lent->finished);
        const std::lock_guard<std::mutex> hold(lent->lock);
        lent->pyramid = std::move(pyramid);
        lent->assembled = true;
    });
}

void RebuildScheduler::collectOrphans(bool all) {
    for (auto it = orphans.begin(); it != orphans.end();) {
        bool back = false;
        {
            const std::lock_guard<std::mutex> hold((*it)->lock);
            back = (*it)->assembled;
        }
        if (back) {
            for (auto& list : (*it)->finished)
                retired.push_back(std::move(list));
            it = orphans.erase(it);
        } else if (all) {
            // Still on loan: they go with the task, without GL calls, and their buffers with
            // this view's context.
            it = orphans.erase(it);
        } else {
            ++it;
        }
    }
}

void RebuildScheduler::finishRebuild() {
    std::shared_ptr<Job> ended = std::move(job);
    bool completed = false;
    ShownCurve shown;
    {
        const std::lock_guard<std::mutex> hold(ended->lock);
        if (ended->assembled) {
            const Curve& curve = *ended->curve;
            shown = {ended->data, curve.cells, curve.endVertex, curve.circle, ended->sequence};
            times.circleMs = curve.circleMs;
            completed = true;
        }
        if (ended->failed)
            refused = MemoryBudget::refusal(
                tr("This view"),
                estimateBytes(CurveBuilder::maxPlaced(ended->data, ended->sequence->size())));
    }
    if (completed) {
        // The old chunks go a slice at a time: deleting thousands of buffers at once would
        // hold the GUI up.
        for (auto& list : renderer.chunks())
            retired.push_back(std::move(list));
        renderer.chunks() = std::move(ended->finished);
        renderer.setLevels(std::move(ended->pyramid));
        built = true;
        stale = false;
        host.curveShown(shown);
    } else {
        clearIncoming();
    }
    incoming.clear();
    times.walkMs = msSince(ended->began) - times.uploadMs - times.circleMs;
    host.showLastFrame(false);
    host.requestPaint();
    if (completed)
        emit progress(100);
    emit finished(completed);
    if (completed || !refused.isEmpty())
        emit settled(completed);
}
