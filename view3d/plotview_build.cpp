// PlotView: rebuilding the curve from the document, at once for a small range, on worker
// threads for a large one.

#include "view3d/plotview.h"

#include "document/korviadoc.h"
#include "document/backgroundrelease.h"
#include "document/memorybudget.h"
#include "view3d/curvebuilder.h"

#include <QCoreApplication>
#include <QLabel>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// GUI time one turn of the event loop spends on uploads and deletions, so that no event
// waits much longer than this.
constexpr double sliceMs = 15;
// Between turns that find nothing to upload.
constexpr int pollMs = 4;
// Progress signals are this far apart at least.
constexpr qint64 progressMs = 50;

std::size_t stagedBytes(const DisplayList& list) {
    return list.getStaged().capacity() * sizeof(DisplayList::PackedVertex);
}

// The threads that rebuilds run on, for all views: no view waits for its own (a closed view
// only cancels its job), ended threads are joined when the next starts, and the rest when the
// application ends, after being told to stop.
class Workers {
public:
    static Workers& instance() {
        static Workers workers;
        return workers;
    }
    void start(std::function<void()> work, std::function<void()> stop) {
        const std::lock_guard<std::mutex> hold(lock);
        if (!registered) {
            qAddPostRoutine(&Workers::joinAll);
            registered = true;
        }
        for (auto it = threads.begin(); it != threads.end();) {
            if (it->ended->load()) {
                it->thread.join();
                it = threads.erase(it);
            } else {
                ++it;
            }
        }
        auto ended = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([work = std::move(work), ended] {
            work();
            ended->store(true);
        });
        threads.push_back({std::move(thread), ended, std::move(stop)});
    }
    static void joinAll() { instance().stopAndJoin(); }
    ~Workers() { stopAndJoin(); }

private:
    void stopAndJoin() {
        std::vector<Running> all;
        {
            const std::lock_guard<std::mutex> hold(lock);
            all.swap(threads);
        }
        for (Running& running : all) {
            running.stop();
            running.thread.join();
        }
    }

    struct Running {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
        std::function<void()> stop;
    };
    std::mutex lock;
    std::vector<Running> threads;
    bool registered = false;
};

} // namespace

// What a rebuild off the GUI thread shares between the view and the worker. The worker owns
// its inputs (a copy of the snapshot, the document's sequence, a rule of its own), so neither
// the view nor the document need outlive it; everything else here is guarded by lock.
struct PlotView::RebuildJob {
    struct Closed {
        std::size_t index;
        std::unique_ptr<DisplayList> chunk;
        std::size_t bytes;
    };

    // Set by the GUI thread only.
    std::uint64_t generation = 0;
    KorviaData data;
    std::shared_ptr<const std::vector<QChar>> nucs;
    std::unique_ptr<SequenceParser> rule;
    float documentGamma = 0;
    qint64 placedBefore = 0;
    int threads = 1;
    std::size_t limit = 0;
    qint64 positions = 0;
    Clock::time_point began;

    std::atomic<bool> cancel{false};
    std::atomic<qint64> walked{0};

    std::mutex lock;
    std::condition_variable room;
    std::deque<Closed> ready;                 // closed chunks waiting for upload
    std::vector<DisplayList::Staging> spares; // staging handed back by the uploads
    std::size_t staged = 0;                   // bytes of the chunks in ready
    int waiting = 0;                          // walking threads waiting for room
    bool done = false;   // the walk has ended: curve or failed is set, unless cancelled
    bool failed = false; // out of memory
    std::unique_ptr<Curve> curve;
    // After the walk and the uploads the chunks are lent to a worker that assembles their
    // reduced levels (a paint would hold the GUI up with it); the GUI takes them back once
    // assembled is set.
    std::vector<std::unique_ptr<DisplayList>> finished;
    LodPyramid pyramid;
    bool assembling = false; // GUI thread only
    bool assembled = false;

    // On the worker thread.
    void run();
    // From the walking threads: queues a chunk, waits while too much is staged, hands back
    // staging for the next chunk.
    void offer(std::size_t index, std::unique_ptr<DisplayList> chunk, DisplayList::Staging& spare);
    void stop() {
        cancel = true;
        const std::lock_guard<std::mutex> hold(lock);
        room.notify_all();
    }
};

void PlotView::RebuildJob::run() {
    // The inputs were set under the lock; taking it here makes that order plain to any
    // checker, whatever the thread's start does.
    { const std::lock_guard<std::mutex> published(lock); }
    CurveBuilder builder(data, *rule, documentGamma);
    builder.setPlacedBefore(placedBefore);
    builder.setCancel(&cancel);
    builder.setProgress(&walked);
    builder.setChunkTaken(
        [this](std::size_t index, std::unique_ptr<DisplayList> chunk, DisplayList::Staging& spare) {
            offer(index, std::move(chunk), spare);
        });
    std::unique_ptr<Curve> result;
    bool outOfMemory = false;
    try {
        result = std::make_unique<Curve>(
            builder.buildParallel(nucs->data(), static_cast<qint64>(nucs->size()), threads));
    } catch (...) {
        // Out of memory, or no thread to be had: no new curve, the old one stays.
        outOfMemory = true;
    }
    const std::lock_guard<std::mutex> hold(lock);
    curve = std::move(result);
    failed = outOfMemory;
    done = true;
}

void PlotView::RebuildJob::offer(std::size_t index, std::unique_ptr<DisplayList> chunk,
                                 DisplayList::Staging& spare) {
    std::unique_lock<std::mutex> hold(lock);
    if (cancel)
        return; // the chunk goes with its staging
    const std::size_t bytes = stagedBytes(*chunk);
    ready.push_back({index, std::move(chunk), bytes});
    staged += bytes;
    ++waiting;
    room.wait(hold, [this] { return cancel || staged <= limit; });
    --waiting;
    if (!spares.empty()) {
        spare = std::move(spares.back());
        spares.pop_back();
    }
}

QOpenGLFunctions_2_1* PlotView::currentFunctions(bool& madeCurrent) {
    madeCurrent = false;
    if (!isValid() || !gl)
        return nullptr;
    if (QOpenGLContext::currentContext() != context()) {
        makeCurrent();
        madeCurrent = true;
    }
    return gl;
}

void PlotView::releaseChunks() {
    // A running job's chunks live in this context too: it starts again with the next one.
    if (job) {
        dropJob();
        endRebuild(false);
        built = true;
    }
    collectOrphans(true);
    if (displayLists.empty() && incoming.empty() && retired.empty() && spareBuffers.empty())
        return;
    bool madeCurrent = false;
    currentFunctions(madeCurrent);
    // The buffers go here, in their context; the staged vertices (gigabytes for a genome) on
    // the release worker, where no GL call is left to make.
    for (auto* lists : {&displayLists, &incoming, &retired}) {
        for (auto& list : *lists)
            if (list)
                list->releaseBuffers();
        if (!lists->empty())
            BackgroundRelease::releaseValue(std::exchange(*lists, {}));
    }
    releaseRetired(0);
    if (madeCurrent)
        doneCurrent();
}

qint64 PlotView::estimateBytes(qint64 placedVertices) {
    constexpr qint64 perVertex = 2 * static_cast<qint64>(sizeof(DisplayList::PackedVertex));
    const qint64 n = std::max<qint64>(placedVertices, 0);
    if (n > std::numeric_limits<qint64>::max() / perVertex)
        return std::numeric_limits<qint64>::max();
    return n * perVertex;
}

qint64 PlotView::heldBytes() const {
    qint64 vertices = 0;
    for (const auto& list : displayLists)
        vertices += list->getVertexCount();
    for (const auto& list : incoming) {
        if (list)
            vertices += list->getVertexCount();
    }
    return vertices * static_cast<qint64>(sizeof(DisplayList::PackedVertex));
}

void PlotView::renderList() {
    const std::vector<QChar>* nucs = document ? document->getNucList() : nullptr;
    const qint64 count = nucs ? static_cast<qint64>(nucs->size()) : 0;
    ++generation;

    // Refused before anything is freed, so that the old picture stays. The old chunks are
    // released before the new ones are made, so they count as available.
    const qint64 needed = estimateBytes(CurveBuilder::maxPlaced(modelData, count));
    if (needed > 0 && !MemoryBudget::fits(needed - heldBytes())) {
        refusal = MemoryBudget::refusal(tr("This view"), needed);
        if (job) {
            dropJob();
            endRebuild(false);
        }
        emit rebuildSettled(false);
        return;
    }
    refusal.clear();

    const bool large = CurveBuilder::indexRange(modelData, count).length() >= asyncPositions;
    if (large && document && CurveBuilder::cloneRule(*parser))
        startRebuild(needed);
    else
        rebuildNow(needed);
}

void PlotView::rebuildNow(qint64 needed) {
    const auto start = Clock::now();
    rebuildTimes = {};
    const bool wasRebuilding = job != nullptr;
    dropJob();
    showLastFrame(false);

    const std::vector<QChar>* nucs = document ? document->getNucList() : nullptr;
    const qint64 count = nucs ? static_cast<qint64>(nucs->size()) : 0;

    // The chunks stay staged: paints give buffers to those they draw at full detail.
    bool madeCurrent = false;
    QOpenGLFunctions_2_1* target = currentFunctions(madeCurrent);
    displayLists.clear();

    // The grid follows the document's gamma (the rule has the snapshot's).
    CurveBuilder builder(modelData, *parser,
                         document ? document->getGammaVal() : modelData.gammaVal);
    builder.setPlacedBefore(placedBefore);
    try {
        Curve curve = builder.build(nucs ? nucs->data() : nullptr, count);
        displayLists = std::move(curve.chunks);
        curveData = modelData;
        cells = curve.cells;
        *endVertex = curve.endVertex;
        centerX = curve.circle.centerX;
        centerY = curve.circle.centerY;
        circleRadius = curve.circle.radius;
        rebuildTimes.circleMs = curve.circleMs;
        drawnNucs = document ? document->sharedNucList() : nullptr;
        firstCurveSizesBox();
    } catch (const std::bad_alloc&) {
        // The estimate fitted but the memory went elsewhere: no picture rather than no
        // program. The chunks made so far went with the builder's result.
        refusal = MemoryBudget::refusal(tr("This view"), needed);
        MemoryBudget::releaseFreeMemory();
    }

    if (target) {
        for (std::uint32_t name : spareBuffers) {
            GLuint buffer = name;
            target->glDeleteBuffers(1, &buffer);
        }
        spareBuffers.clear();
    }

    built = true;
    rebuildOnInit = false;
    if (madeCurrent)
        doneCurrent();
    rebuildTimes.walkMs = msSince(start) - rebuildTimes.circleMs - rebuildTimes.uploadMs;
    if (wasRebuilding)
        emit rebuildFinished(refusal.isEmpty());
    emit rebuildSettled(refusal.isEmpty());
}

void PlotView::startRebuild(qint64 needed) {
    const bool wasRebuilding = job != nullptr;
    dropJob();
    rebuildTimes = {};

    // Both pictures at once when memory allows; else the old chunks make room first and a
    // still of the last frame stands in for them. Only a bounded part of the new curve is
    // staged at a time, so it needs its GL copy and that part.
    const qint64 inFlight = static_cast<qint64>(stagingLimit);
    if (!MemoryBudget::fits(std::min(needed, needed / 2 + inFlight))) {
        showLastFrame(true);
        bool madeCurrent = false;
        if (currentFunctions(madeCurrent)) {
            for (auto& list : displayLists) {
                if (list->getVertexCount() == DisplayList::VERTEX_MAX && list->getListId() != 0)
                    spareBuffers.push_back(list->takeBuffer());
            }
        }
        displayLists.clear();
        if (madeCurrent)
            doneCurrent();
    }

    auto next = std::make_shared<RebuildJob>();
    std::unique_lock<std::mutex> publishing(next->lock);
    next->generation = generation;
    next->data = modelData;
    next->nucs = document->sharedNucList();
    next->rule = CurveBuilder::cloneRule(*parser);
    next->documentGamma = document->getGammaVal();
    next->placedBefore = placedBefore;
    next->threads = walkThreads > 0 ? walkThreads : std::max(QThread::idealThreadCount(), 1);
    next->limit = stagingLimit;
    next->positions =
        CurveBuilder::indexRange(modelData, static_cast<qint64>(next->nucs->size())).length();
    next->began = Clock::now();
    publishing.unlock();
    job = next;
    incoming.clear();
    progressAt = 0;
    progressShown = -1;
    const std::weak_ptr<RebuildJob> stopping = next;
    Workers::instance().start([next] { next->run(); },
                              [stopping] {
                                  if (auto running = stopping.lock())
                                      running->stop();
                              });

    if (!rebuildTimer) {
        rebuildTimer = new QTimer(this);
        rebuildTimer->setTimerType(Qt::PreciseTimer);
        connect(rebuildTimer, &QTimer::timeout, this, &PlotView::pollRebuild);
    }
    rebuildTimer->start(pollMs);
    if (!wasRebuilding)
        emit rebuildStarted();
}

void PlotView::dropJob() {
    if (!job)
        return;
    job->stop();
    // Its chunks are on loan to the worker: they come back (and go) when it is done.
    if (job->assembling)
        orphans.push_back(job);
    job.reset();
    // The buffers of the chunks uploaded so far are written over by the next rebuild.
    for (auto& list : incoming) {
        if (list && list->getVertexCount() == DisplayList::VERTEX_MAX && list->getListId() != 0)
            spareBuffers.push_back(list->takeBuffer());
    }
    if (!incoming.empty()) {
        bool madeCurrent = false;
        currentFunctions(madeCurrent);
        incoming.clear();
        if (madeCurrent)
            doneCurrent();
    }
}

void PlotView::cancelRebuild() {
    if (!job)
        return;
    dropJob();
    endRebuild(false);
}

void PlotView::endRebuild(bool completed, bool notify) {
    showLastFrame(false);
    // The spare buffers wait for no one now.
    if (rebuildTimer)
        rebuildTimer->start(pollMs);
    if (notify)
        emit rebuildFinished(completed);
}

bool PlotView::releaseRetired(double budgetMs) {
    const auto start = Clock::now();
    auto inTime = [&] { return budgetMs <= 0 || msSince(start) < budgetMs; };
    while (!retired.empty() && inTime())
        retired.pop_back();
    // Spare buffers wait for the running job; without one they go too.
    while (!job && gl && !spareBuffers.empty() && inTime()) {
        GLuint buffer = spareBuffers.back();
        gl->glDeleteBuffers(1, &buffer);
        spareBuffers.pop_back();
    }
    if (!gl)
        spareBuffers.clear();
    return retired.empty() && (job || spareBuffers.empty());
}

void PlotView::pollRebuild() {
    const auto start = Clock::now();
    bool madeCurrent = false;
    QOpenGLFunctions_2_1* target = currentFunctions(madeCurrent);

    // The chunks stay staged (paints give buffers to those they draw at full detail): they
    // only join the new curve here.
    bool uploaded = false;
    if (job) {
        while (msSince(start) < sliceMs) {
            RebuildJob::Closed closed;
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
            uploaded = true;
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
            // leaves them; they are uploaded at initializeGL.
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
        if (ended && uploaded)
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
            const qint64 walked = job->walked.load(std::memory_order_relaxed);
            const int percent = job->positions > 0
                                    ? static_cast<int>(std::min<qint64>(
                                          99, walked * 100 / std::max<qint64>(job->positions, 1)))
                                    : 0;
            if (percent != progressShown &&
                (progressShown < 0 || elapsed - progressAt >= progressMs)) {
                progressShown = percent;
                progressAt = elapsed;
                emit rebuildProgress(percent);
            }
            if (lastFrame && lastFrame->isVisible() && lastFrame->size() != size())
                lastFrame->setGeometry(rect());
        }
    }

    collectOrphans(false);
    const double left = sliceMs - msSince(start);
    const bool clean = target ? releaseRetired(std::max(left, 0.01)) : retired.empty();
    if (madeCurrent)
        doneCurrent();
    if (!job && clean && orphans.empty() && rebuildTimer)
        rebuildTimer->stop();
}

void PlotView::lendForLevels() {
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
    Workers::instance().start(
        [lent = job] {
            { const std::lock_guard<std::mutex> published(lent->lock); }
            LodPyramid pyramid = LodPyramid::assemble(lent->finished);
            const std::lock_guard<std::mutex> hold(lent->lock);
            lent->pyramid = std::move(pyramid);
            lent->assembled = true;
        },
        [] {});
}

void PlotView::collectOrphans(bool all) {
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
            // Still on loan: they go with the worker, without GL calls, and their buffers
            // with this view's context.
            it = orphans.erase(it);
        } else {
            ++it;
        }
    }
}

void PlotView::finishRebuild() {
    std::shared_ptr<RebuildJob> ended = std::move(job);
    bool completed = false;
    {
        const std::lock_guard<std::mutex> hold(ended->lock);
        if (ended->assembled) {
            const Curve& curve = *ended->curve;
            curveData = ended->data;
            cells = curve.cells;
            *endVertex = curve.endVertex;
            centerX = curve.circle.centerX;
            centerY = curve.circle.centerY;
            circleRadius = curve.circle.radius;
            rebuildTimes.circleMs = curve.circleMs;
            completed = true;
        }
        if (ended->failed)
            refusal = MemoryBudget::refusal(
                tr("This view"), estimateBytes(CurveBuilder::maxPlaced(
                                     ended->data, static_cast<qint64>(ended->nucs->size()))));
    }
    if (completed) {
        // The old chunks go a slice at a time: deleting thousands of buffers at once would
        // hold the GUI up.
        for (auto& list : displayLists)
            retired.push_back(std::move(list));
        displayLists = std::move(ended->finished);
        levels = std::move(ended->pyramid);
        drawnNucs = ended->nucs;
        built = true;
        rebuildOnInit = false;
        firstCurveSizesBox();
    } else {
        bool madeCurrent = false;
        currentFunctions(madeCurrent);
        incoming.clear();
        if (madeCurrent)
            doneCurrent();
    }
    incoming.clear();
    rebuildTimes.walkMs = msSince(ended->began) - rebuildTimes.uploadMs - rebuildTimes.circleMs;
    showLastFrame(false);
    scheduleRepaint();
    if (completed)
        emit rebuildProgress(100);
    emit rebuildFinished(completed);
    if (completed || !refusal.isEmpty())
        emit rebuildSettled(completed);
}

void PlotView::showLastFrame(bool on) {
    if (!on) {
        if (lastFrame)
            lastFrame->hide();
        return;
    }
    if (displayLists.empty() || !isValid())
        return;
    if (!lastFrame) {
        lastFrame = new QLabel(this);
        lastFrame->setScaledContents(true);
        // Input still reaches the view underneath.
        lastFrame->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    lastFrame->setPixmap(QPixmap::fromImage(grabFramebuffer()));
    lastFrame->setGeometry(rect());
    lastFrame->show();
    lastFrame->raise();
}
