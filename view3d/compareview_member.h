#pragma once

// The member class of CompareView, shared by its source files only.

#include "document/backgroundrelease.h"
#include "document/korviadoc.h"
#include "document/recordtable.h"
#include "view3d/chunkrenderer.h"
#include "view3d/compareview.h"
#include "view3d/positionindex.h"
#include "view3d/rebuildscheduler.h"

#include <QOpenGLContext>

// One sequence of the comparison with its own curve: the scheduler walks it into the
// renderer's chunks, in the view's context.
class CompareView::Member : public RebuildScheduler::Host {
public:
    Member(CompareView& owner, const Source& source, std::unique_ptr<SequenceParser> walkRule)
        : view(owner), doc(source.doc), title(source.title), span(source.span),
          sequence(source.doc ? source.doc->sharedSequence() : nullptr),
          records(source.doc ? source.doc->sharedRecordSpans() : nullptr),
          rule(std::move(walkRule)),
          scheduler(std::make_unique<RebuildScheduler>(renderer, *this)) {
        if (source.doc) {
            const KorviaData data = source.doc->getModelData();
            range = {data.startNuc, data.endNuc};
        }
    }
    ~Member() override {
        scheduler->releaseAll();
        scheduler.reset();
        if (drawnSequence)
            BackgroundRelease::releaseValue(std::move(drawnSequence));
    }

    // The range this member walks: its span, else its document's Start-End (the last one
    // known once the document has gone).
    SequenceSpan walkedRange() {
        if (span)
            return *span;
        if (doc) {
            const KorviaData data = doc->getModelData();
            range = {data.startNuc, data.endNuc};
        }
        return range;
    }

    bool hasContext() const override { return view.isValid() && view.gl; }
    bool makeContextCurrent() override {
        if (!hasContext() || QOpenGLContext::currentContext() == view.context())
            return false;
        view.makeCurrent();
        return true;
    }
    void doneContext() override { view.doneCurrent(); }
    void showLastFrame(bool) override {}
    void curveShown(const RebuildScheduler::ShownCurve& curve) override {
        shown = curve.data;
        circle = curve.circle;
        drawnSequence = curve.sequence;
        view.memberShown(*this);
    }
    void requestPaint() override { view.scheduleRepaint(); }

    PositionIndex& positionIndex() {
        if (!index.isFor(renderer.chunks()) && shown)
            index.reset(renderer.chunks(), *shown, *rule);
        return index;
    }

    CompareView& view;
    QPointer<KorviaDoc> doc;
    QString title;
    std::optional<SequenceSpan> span;
    SequenceSpan range;
    std::shared_ptr<const PackedSequence> sequence;
    std::shared_ptr<const RecordTable> records;
    std::unique_ptr<SequenceParser> rule;
    ChunkRenderer renderer;
    // After the renderer it fills: it goes first.
    std::unique_ptr<RebuildScheduler> scheduler;
    std::optional<KorviaData> asked; // the walk asked for last
    std::optional<KorviaData> shown; // the walk on show
    viewmath::Circle circle;
    std::shared_ptr<const PackedSequence> drawnSequence;
    PositionIndex index;
    bool awaiting = false; // its rebuild has not settled
    int percent = 0;       // of its rebuild off the GUI thread
};
