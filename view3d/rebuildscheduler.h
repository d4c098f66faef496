#pragma once

#include "curve/sequenceparser.h"
#include "curve/vector3d.h"
#include "document/jobpool.h"
#include "document/korviadata.h"
#include "document/packedsequence.h"
#include "view3d/displaylist.h"
#include "view3d/viewmath.h"

#include <QChar>
#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class ChunkRenderer;
class QTimer;

// Turns a view's snapshot into the chunks its renderer draws. A small range is walked at once,
// inside rebuild(); a large one (about 0.3 s of work or more) on the job pool: the renderer
// keeps its previous chunks until the new curve is complete, the new chunks are taken over a
// slice of time at a time between the GUI's events, and a newer rebuild supersedes the running
// one. A rebuild that would not fit in memory is refused before anything is freed.
class RebuildScheduler : public QObject {
    Q_OBJECT

public:
    // A complete curve now on show: what the view keeps of it besides the chunks.
    struct ShownCurve {
        KorviaData data;
        viewmath::CellGrid cells{};
        Vector3D<float> endVertex;
        viewmath::Circle circle;
        std::shared_ptr<const PackedSequence> sequence;
    };

    // What the scheduler needs of the view it rebuilds for.
    class Host {
    public:
        virtual ~Host() = default;
        // The view has a context for its buffers.
        virtual bool hasContext() const = 0;
        // Makes that context current when it is not; true when this call did (doneContext
        // follows then).
        virtual bool makeContextCurrent() = 0;
        virtual void doneContext() = 0;
        // A still of the last picture over the view while the old chunks had to make room
        // first, or not.
        virtual void showLastFrame(bool on) = 0;
        // A curve is complete and its chunks are the renderer's.
        virtual void curveShown(const ShownCurve& curve) = 0;
        virtual void requestPaint() = 0;
    };

    // What a rebuild walks: the snapshot, the rule (its gamma and z step set), the sequence
    // (none: an empty curve), the document's gamma that the cells follow, and the vertices
    // counted before the walk's first.
    struct Request {
        KorviaData data;
        SequenceParser* rule = nullptr;
        std::shared_ptr<const PackedSequence> sequence;
        float documentGamma = 0;
        qint64 placedBefore = 0;
        // Threads of a walk on the pool when setWalkThreads has not set them for every view;
        // 0: one per core (several rebuilds at once share the cores).
        int threads = 0;
    };

    // Where the latest rebuild spent its time, in ms; the upload is zero when it was deferred
    // to the paints.
    struct Times {
        double walkMs = 0;
        double circleMs = 0;
        double uploadMs = 0;
    };

    RebuildScheduler(ChunkRenderer& renderer, Host& host, QObject* parent = nullptr);
    ~RebuildScheduler() override;

    // Memory a rebuild placing this many vertices needs at most. A small one stays staged (16
    // bytes a vertex) and at most as much again goes to the reduced levels and the buffers of
    // drawn chunks; a large one (as many vertices as asyncPositions() or more) keeps its
    // reduced levels and bookkeeping, and its share of the caches that its full detail is
    // regenerated into, never more than the small one's figure.
    static qint64 estimateBytes(qint64 placedVertices);

    void rebuild(const Request& request);
    bool isRebuilding() const { return job != nullptr; }
    // Stops a running rebuild: the previous chunks stay (none if there were none, or if they
    // had to make room); finished(false) follows. Nothing happens when none runs.
    void cancel();
    // Why the latest rebuild was refused, or empty when it was not.
    const QString& refusal() const { return refused; }
    // A rebuild has run: the curve can be made again from its snapshot.
    bool hasBuilt() const { return built; }
    // The context went with the chunks' buffers: the next context rebuilds the curve.
    void contextLost() { stale = built; }
    bool rebuildsOnNewContext() const { return stale; }
    // Gives up every chunk (in the context, when there is one) and the running rebuild.
    void releaseAll();
    // Nothing runs, nothing of a dropped rebuild is left to collect, and no slice is due.
    bool isIdle() const;
    // The job of the running rebuild's walk, or none.
    JobHandle runningJob() const;
    // Chunks of the running rebuild taken over so far.
    int incomingChunks() const;
    const Times& lastTimes() const { return times; }

    // Ranges of at least this many positions rebuild on the pool; walks use this many threads
    // (0: one per core); staged chunks waiting to be taken over are bounded by this many bytes
    // (the walk waits beyond it). They hold for every view.
    static qint64 asyncPositions() { return largeRange; }
    static void setAsyncPositions(qint64 positions) { largeRange = positions; }
    static void setWalkThreads(int threads) { walkThreads = threads; }
    static void setStagingLimit(std::size_t bytes) { stagingLimit = bytes; }
    // Whether the chunks of a rebuild on the pool drop their staged vertices once their reduced
    // blocks are made, regenerating them when drawn, searched or exported (on by default); a
    // rebuild done at once keeps them either way.
    static bool regeneratesLarge() { return regenerateLarge; }
    static void setRegenerateLarge(bool on) { regenerateLarge = on; }
    // Called on the pool before a walk begins (none by default): a test holds walks there to
    // see a rebuild that is surely still running. Rebuilds started later take the new one.
    static void setWalkHold(std::function<void()> hold) { walkHold = std::move(hold); }

signals:
    // A rebuild on the pool began; one that supersedes it goes on as the same rebuild.
    void started();
    // How far it is, 0 to 100, at most about 20 times a second.
    void progress(int percent);
    // It ended: completed with the new chunks on show, or not (cancelled, refused or failed
    // for memory) with the previous ones kept.
    void finished(bool completed);
    // Every rebuild asked for, at once or on the pool, ends with this unless it is cancelled
    // or superseded: built, or refused for memory (refusal() says why).
    void settled(bool built);

private:
    struct Job;

    void rebuildNow(const Request& request, qint64 needed);
    void startRebuild(const Request& request, qint64 needed);
    // Timer slot: takes over the job's closed chunks for a slice of time, deletes retired
    // chunks, reports progress and swaps in the finished curve.
    void poll();
    // Lends the chunks of a finished walk to a pool task for their levels.
    void lendForLevels();
    // Takes back the chunks of dropped jobs once their task is done, or (all) lets the rest
    // go with their tasks.
    void collectOrphans(bool all);
    void finishRebuild();
    // Cancels the running job, if any; the buffers it made are kept for the next one.
    void dropJob();
    void endRebuild(bool completed, bool notify = true);
    // Deletes retired chunks and, without a job, spare buffers for budgetMs (all, when it is
    // 0); true when none is left. The context must be current.
    bool releaseRetired(double budgetMs);
    qint64 heldBytes() const;
    void clearIncoming();

    ChunkRenderer& renderer;
    Host& host;
    std::shared_ptr<Job> job;
    std::vector<std::shared_ptr<Job>> orphans;          // dropped while their chunks were lent
    std::vector<std::unique_ptr<DisplayList>> incoming; // the job's chunks taken over so far
    std::vector<std::unique_ptr<DisplayList>> retired;  // old chunks, deleted a slice at a time
    QTimer* timer = nullptr;
    qint64 progressAt = 0; // ms since the job began of the latest progress signal
    int progressShown = -1;
    QString refused;
    bool built = false;
    bool stale = false;
    Times times;

    inline static qint64 largeRange = 2000000;
    inline static int walkThreads = 0;
    inline static std::size_t stagingLimit = std::size_t(256) << 20;
    inline static bool regenerateLarge = true;
    inline static std::function<void()> walkHold;
};
