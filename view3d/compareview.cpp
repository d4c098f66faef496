// CompareView: the members, their rebuilds, the layout and the scene for exports.

#include "view3d/compareview.h"
#include "view3d/compareview_member.h"

#include "curve/viewkinds.h"
#include "document/backgroundrelease.h"
#include "document/jobpool.h"
#include "document/korviadoc.h"
#include "document/memorybudget.h"
#include "document/recordcoordinates.h"
#include "view3d/chunkrenderer.h"
#include "view3d/curvebuilder.h"
#include "view3d/legend.h"
#include "view3d/plotview.h"
#include "view3d/positionindex.h"
#include "view3d/rebuildscheduler.h"
#include "view3d/sceneoverlays.h"

#include <QLocale>
#include <QOpenGLContext>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace {

// A kind that is unknown or has no rule of its own is walked with the gap-stripped rule. That row
// is used unchecked, so it must exist and have a makeRule.
std::unique_ptr<SequenceParser> ruleOf(ViewID kind) {
    const ViewKind* row = findViewKind(kind);
    if (row == nullptr || row->makeRule == nullptr)
        row = findViewKind(ViewGapStripped);
    return row->makeRule();
}

// The shared parameters with one member's own range put in. Positions count from 1, so a start or
// end of 0 becomes 1.
KorviaData walkOf(const KorviaData& parameters, SequenceSpan range) {
    KorviaData data = parameters;
    data.startNuc = std::max<qint64>(range.start, 1);
    data.endNuc = std::max<qint64>(range.end, 1);
    return data;
}

// An explicit span wins over the range set in the document; a source with neither gets a default
// span.
SequenceSpan rangeOf(const CompareView::Source& source) {
    if (source.span)
        return *source.span;
    if (!source.doc)
        return {};
    const KorviaData data = source.doc->getModelData();
    return {data.startNuc, data.endNuc};
}

// Groups digits the same way whatever the user's locale: 1234567 gives 1,234,567.
QString grouped(qint64 value) {
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(value);
}

} // namespace

// Builds one member per source and folds the signals of their schedulers into one set for the
// whole view, so listeners see a single rebuild however many members are walking. The lambdas hold
// plain Member pointers, which stay good when the vector grows because it owns the members through
// unique_ptr.
CompareView::CompareView(ViewID id, std::vector<Source> sources, const KorviaData& parameters,
                         QWidget* parent)
    : FramedView(sources.empty() ? nullptr : sources.front().doc, ViewCompare, parent), kind(id),
      cameraController(std::make_unique<CameraController>()) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    modelData = parameters;
    for (const Source& source : sources) {
        auto member = std::make_unique<Member>(*this, source, ruleOf(id));
        Member* m = member.get();
        connect(m->scheduler.get(), &RebuildScheduler::settled, this,
                [this, m](bool built) { memberSettled(*m, built); });
        connect(m->scheduler.get(), &RebuildScheduler::started, this, [this, m] {
            m->percent = 0;
            // Only the first member to start announces the rebuild; background stays set until the
            // last one finishes.
            if (std::exchange(background, true))
                return;
            backgroundCompleted = true;
            emit rebuildStarted();
        });
        connect(m->scheduler.get(), &RebuildScheduler::progress, this, [this, m](int percent) {
            m->percent = percent;
            // The mean over the members still rebuilding: 40 and 80 give 60. One that is done
            // leaves both the sum and the count, and with none running the figure is 100.
            int sum = 0;
            int running = 0;
            for (const auto& other : members) {
                if (other->scheduler->isRebuilding()) {
                    sum += other->percent;
                    ++running;
                }
            }
            emit rebuildProgress(running > 0 ? sum / running : 100);
        });
        connect(m->scheduler.get(), &RebuildScheduler::finished, this, [this](bool completed) {
            // One member that did not complete makes the whole rebuild count as not completed,
            // whichever order they finish in.
            backgroundCompleted = backgroundCompleted && completed;
            if (!background || isRebuilding())
                return;
            background = false;
            emit rebuildFinished(backgroundCompleted);
        });
        members.push_back(std::move(member));
    }
    // Reads extents and shifts when the camera asks, so it follows each relayout without being set
    // again.
    cameraController->setExtentSource([this] {
        std::vector<std::optional<viewmath::Extent>> extents;
        for (const auto& m : members)
            extents.push_back(m->renderer.extent());
        return comparelayout::extent(extents, shifts);
    });
    connect(cameraController.get(), &CameraController::settled, this, [this] {
        for (const auto& m : members) {
            if (m->renderer.lastDraw().coarse) {
                // Qualified on purpose: this class's own update() goes through the members'
                // rebuilds, while here a repaint alone is wanted. One coarse member is enough, as
                // a repaint covers the whole widget.
                QOpenGLWidget::update();
                return;
            }
        }
    });
    // Gives shifts an entry for each member before anything indexes it by member.
    relayout();
}

CompareView::~CompareView() {
    QObject::disconnect(contextCleanup);
    // Done in the body, while the view's other fields still exist, rather than left to the order
    // in which fields are destroyed.
    members.clear();
}

// ---- members ----

KorviaDoc* CompareView::memberDocument(int i) const {
    // The index is not checked, here or in the accessors below: i must lie between 0 and
    // memberCount() - 1.
    return members[static_cast<std::size_t>(i)]->doc;
}

QString CompareView::memberTitle(int i) const {
    return members[static_cast<std::size_t>(i)]->title;
}

QList<KorviaDoc*> CompareView::documents() const {
    QList<KorviaDoc*> docs;
    for (const auto& m : members) {
        // Members may be spans of the same document, which is listed once, at its first member's
        // place.
        if (m->doc && !docs.contains(m->doc.data()))
            docs.append(m->doc.data());
    }
    return docs;
}

KorviaData CompareView::memberData(int i) const {
    return walkOf(modelData, members[static_cast<std::size_t>(i)]->walkedRange());
}

std::optional<KorviaData> CompareView::memberShown(int i) const {
    return members[static_cast<std::size_t>(i)]->shown;
}

comparelayout::Shift CompareView::memberShift(int i) const {
    return shifts[static_cast<std::size_t>(i)];
}

viewmath::Circle CompareView::memberCircle(int i) const {
    return members[static_cast<std::size_t>(i)]->circle;
}

const std::vector<std::unique_ptr<DisplayList>>& CompareView::memberChunks(int i) const {
    return members[static_cast<std::size_t>(i)]->renderer.chunks();
}

bool CompareView::isRebuilding() const {
    return std::any_of(members.begin(), members.end(),
                       [](const auto& m) { return m->scheduler->isRebuilding(); });
}

void CompareView::cancelRebuild() {
    for (const auto& m : members)
        m->scheduler->cancel();
}

// ---- KorviaView ----

void CompareView::update() {
    // Not forced: members whose parameters and range equal their last request are left alone, so
    // calling this without a change costs only a repaint.
    rebuildMembers(false);
    scheduleRepaint();
}

void CompareView::updateView() {
    rebuildMembers(false);
    scheduleRepaint();
}

void CompareView::setCaption(const QString& caption) {
    // The first caption that is not empty sticks; later ones are replaced by it before they reach
    // the frame.
    if (ownCaption.isEmpty())
        ownCaption = caption;
    FramedView::setCaption(ownCaption);
}

void CompareView::refreshView() {
    scheduleRepaint();
}

void CompareView::print_contents(QPainter* painter) {
    if (!painter || !painter->isActive())
        return;
    const QImage picture = grabFramebuffer();
    if (picture.isNull())
        return;
    const QRect area = painter->window();
    // Scaled to fit with its proportions kept: a picture of 800 by 600 in an area of 1000 by 1000
    // is drawn at 1000 by 750, centred.
    QRect target(QPoint(0, 0), picture.size().scaled(area.size(), Qt::KeepAspectRatio));
    target.moveCenter(area.center());
    painter->drawImage(target, picture);
}

// ---- parameters and rebuilds ----

void CompareView::setParameters(const KorviaData& data, bool rebuild) {
    const qint64 start = modelData.startNuc;
    const qint64 end = modelData.endNuc;
    modelData = data;
    // The range is each member's own; these only name the first member's for the caption.
    modelData.startNuc = start;
    modelData.endNuc = end;
    // Without a rebuild the new parameters are only stored. The next rebuildMembers() still
    // notices them, because it compares against what each member last asked for.
    if (!rebuild)
        return;
    rebuildMembers(false);
    scheduleRepaint();
}

void CompareView::releaseDocument(const KorviaDoc* doc) {
    for (const auto& m : members) {
        if (m->doc == doc) {
            // Asked for while the document is still set; once doc is cleared the range can no
            // longer be read from it.
            m->walkedRange();
            m->doc.clear();
        }
    }
    // The base class's document passes to the first member that still has one, or to null. The
    // loop above has already cleared the members of doc, so the one going cannot be picked again.
    if (document == doc) {
        document = nullptr;
        for (const auto& m : members) {
            if (m->doc) {
                document = m->doc;
                break;
            }
        }
    }
}

void CompareView::setOverlaid(bool on) {
    if (on == overlaid)
        return;
    // Only the shifts change: the chunks hold each curve where its walk put it, so no member is
    // walked again.
    overlaid = on;
    relayout();
    scheduleRepaint();
    emit overlaidChanged(on);
}

qint64 CompareView::estimateBytes(const std::vector<Source>& sources,
                                  const KorviaData& parameters) {
    qint64 total = 0;
    for (const Source& source : sources) {
        const qint64 count = source.doc ? source.doc->length() : 0;
        const qint64 needed = PlotView::estimateBytes(
            CurveBuilder::maxPlaced(walkOf(parameters, rangeOf(source)), count));
        // Compares before adding, so the total stops at the largest qint64 instead of overflowing.
        total = needed > std::numeric_limits<qint64>::max() - total
                    ? std::numeric_limits<qint64>::max()
                    : total + needed;
    }
    return total;
}

// Collects the members whose data changed (all of them when force is set), checks their memory as
// a group, and only then starts their walks. The outcome arrives through memberSettled(), which
// emits one rebuildSettled for the group; a refusal emits it from here.
void CompareView::rebuildMembers(bool force) {
    std::vector<Member*> due;
    qint64 needed = 0;
    qint64 held = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        Member& m = *members[i];
        const KorviaData data = memberData(static_cast<int>(i));
        // Compared with the last request, not with the curve on show, so a walk already under way
        // for the same data is not started again.
        if (!force && m.asked && *m.asked == data)
            continue;
        due.push_back(&m);
        const qint64 count = m.sequence ? m.sequence->size() : 0;
        needed += PlotView::estimateBytes(CurveBuilder::maxPlaced(data, count));
        // What these members hold now is set against what they will need: needing 300 MB while
        // holding 200 asks the budget for 100.
        held += m.renderer.heldBytes();
    }
    if (due.empty())
        return;
    // The members together, refused before any is freed: the pictures on show stay.
    if (needed > 0 && !MemoryBudget::fits(needed - held)) {
        // Returns before asked is touched, so the same parameters count as due again at the next
        // call and are tried anew.
        refusal = MemoryBudget::refusal(tr("This comparison"), needed);
        emit rebuildSettled(false);
        return;
    }
    refusal.clear();
    // Members walked on the pool at the same time share the cores: a walk of every core each
    // would only make them wait on one another.
    int large = 0;
    for (Member* m : due) {
        const qint64 count = m->sequence ? m->sequence->size() : 0;
        // Adds 1 for each member whose range is long enough to reach the scheduler's asynchronous
        // size.
        large += CurveBuilder::indexRange(walkOf(modelData, m->walkedRange()), count).length() >=
                 RebuildScheduler::asyncPositions();
    }
    // With two or more large members each gets half the cores but at least 2: 16 cores give 8, and
    // 2 cores still give 2. Otherwise the request carries 0.
    const int threads = large >= 2 ? std::max(2, static_cast<int>(JobPool::coreCount()) / 2) : 0;
    // Marked in a loop of their own, before any walk starts. Were a member to settle inside its
    // rebuild() call, memberSettled() would otherwise find no other one awaiting and announce the
    // group too early.
    for (Member* m : due)
        m->awaiting = true;
    for (Member* m : due) {
        // Takes the document's present sequence; a member whose document was released keeps the
        // one it already has.
        if (m->doc)
            m->sequence = m->doc->sharedSequence();
        const KorviaData data = walkOf(modelData, m->walkedRange());
        m->asked = data;
        // The rule is set up before the request, which carries only a pointer to it.
        m->rule->setGamma(data.gammaVal);
        m->rule->setZIncrement(data.zVal);
        RebuildScheduler::Request request;
        request.data = data;
        request.rule = m->rule.get();
        request.sequence = m->sequence;
        request.documentGamma = data.gammaVal;
        request.threads = threads;
        m->scheduler->rebuild(request);
    }
}

// Which member arrived does not matter: a lane's place depends on the radii of those before it and
// the gap on the largest, so all are laid out again.
void CompareView::memberShown(Member&) {
    relayout();
    // The box follows the lanes as members arrive.
    if (width() > 0 && height() > 0)
        cameraNow().sizeBox(width(), height());
    else
        cameraController->firstCurveSizesBox();
    scheduleRepaint();
}

// Closes one member's part of a group. When no member is awaiting any more, a single
// rebuildSettled tells whether all were built.
void CompareView::memberSettled(Member& member, bool built) {
    // A member not awaiting has been counted already or was not part of a group.
    if (!member.awaiting)
        return;
    member.awaiting = false;
    if (!built) {
        pendingBuilt = false;
        // If several members fail, the text of the last one to settle remains.
        refusal = member.scheduler->refusal();
    }
    if (std::any_of(members.begin(), members.end(), [](const auto& m) { return m->awaiting; }))
        return;
    const bool all = pendingBuilt;
    // Reset before the signal, so a slot that starts another rebuild begins with a fresh flag.
    pendingBuilt = true;
    emit rebuildSettled(all);
}

void CompareView::relayout() {
    std::vector<viewmath::Circle> circles;
    for (const auto& m : members)
        circles.push_back(m->circle);
    // The circles go in member order, which is what lets shifts be indexed by member elsewhere.
    // The shifts have to be new before the enclosing circle is taken from them.
    shifts = comparelayout::place(circles, overlaid);
    cameraController->setCircle(comparelayout::enclosing(circles, shifts));
}

std::vector<CurveScene::Overlays::LaneLabel> CompareView::laneLabels() const {
    std::vector<CurveScene::Overlays::LaneLabel> labels;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Member& m = *members[i];
        if (!m.shown)
            continue;
        const std::optional<viewmath::Extent> e = m.renderer.extent();
        // Passes the member's own index, not its place among the labels, so an overlaid title
        // keeps its line while members before it are not shown yet.
        labels.push_back(comparelayout::label(m.title, m.circle, shifts[i], e ? e->minZ : 0,
                                              static_cast<int>(i), overlaid));
    }
    return labels;
}

// ---- positions ----

CompareView::Hit CompareView::hitAt(QPointF pos) const {
    constexpr double pickRadius = 6;
    // At least 1 by 1, so a widget not yet laid out gives no empty viewport.
    const QSizeF viewport(std::max(width(), 1), std::max(height(), 1));
    const viewmath::Matrix4 transform = viewmath::multiply(paintProjection(), paintCamera());
    Hit best;
    // Starts one above pickRadius so that a vertex exactly 6 pixels away still passes the test
    // below, which turns down equal distances.
    double bestDistance = pickRadius + 1;
    for (std::size_t i = 0; i < members.size(); ++i) {
        Member& m = *members[i];
        const auto& chunks = m.renderer.chunks();
        if (!m.drawnSequence || chunks.empty() || !m.shown)
            continue;
        // The chunks' vertices are not shifted, so the member's shift goes into the matrix used
        // both to search and to project.
        const viewmath::Matrix4 t =
            viewmath::multiply(transform, viewmath::translation(shifts[i].x, shifts[i].y, 0));
        PositionIndex& index = m.positionIndex();
        const PositionIndex::Vertex v = index.nearest(chunks, t, viewport, pos, pickRadius);
        QPointF at;
        if (!v.valid() || !PositionIndex::project(t, *chunks[static_cast<std::size_t>(v.chunk)],
                                                  v.index, viewport, at))
            continue;
        const double distance = std::hypot(at.x() - pos.x(), at.y() - pos.y());
        // An equal distance is turned down too, so of two curves at the same spot the earlier
        // member wins.
        if (distance >= bestDistance)
            continue;
        // Looked up only for a vertex nearer than the best so far. A negative result means it
        // stands for no base, and the member is passed over without spoiling an earlier hit.
        const qint64 base = index.baseOf(chunks, m.drawnSequence.get(), v);
        if (base < 0)
            continue;
        bestDistance = distance;
        // Bases count from 0 and positions from 1: base 0 is reported as position 1.
        best = {static_cast<int>(i), base + 1};
    }
    return best;
}

QString CompareView::hitText(const Hit& hit) const {
    if (hit.member < 0 || hit.member >= memberCount())
        return {};
    const Member& m = *members[static_cast<std::size_t>(hit.member)];
    // The hit may be older than the sequence now drawn, so its position is checked again before it
    // is used as an index.
    if (!m.drawnSequence || hit.position < 1 || hit.position > m.drawnSequence->size())
        return {};
    QString where;
    // Counted from the start of the span: position 1050 in a span that starts at 1000 reads 51.
    if (m.span)
        where = grouped(hit.position - m.span->start + 1);
    else if (m.records && m.records->size() > 1)
        where = recordcoordinates::format(*m.records, hit.position);
    else
        where = grouped(hit.position);
    const QChar base = QLatin1Char(m.drawnSequence->at(hit.position - 1));
    // One arg() call with three strings puts them in together, so a title that contains %2 is not
    // taken for a placeholder.
    return QStringLiteral("%1: %2 %3").arg(m.title, where, QString(base));
}

// ---- the scene ----

CurveScene CompareView::scene() const {
    CurveScene out;
    const KorviaDoc* first = nullptr;
    QStringList titles;
    for (const auto& m : members) {
        titles << m->title;
        // The path comes from the first member that still has a document, while the titles cover
        // all members, shown or not.
        if (!first && m->doc)
            first = m->doc;
    }
    out.describe(kind, modelData, first ? first->pathName() : QString(),
                 titles.join(QStringLiteral(", ")));
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Member& m = *members[i];
        if (!m.shown)
            continue;
        // Each member is gathered in a scene of its own, so its shift reaches its strips and no
        // others.
        CurveScene part;
        part.takeStrips(m.renderer.chunks());
        // Uses the data and sequence of the curve on show rather than those last asked for, which
        // may belong to a walk still under way.
        part.placePositions(*m.shown, *m.rule, m.drawnSequence.get());
        comparelayout::appendShifted(out, std::move(part), shifts[i]);
    }
    out.size = QSize(std::max(width(), 1), std::max(height(), 1));
    // The same matrices that hitAt() and the lane labels use, so an export matches the view on
    // screen.
    out.modelview = paintCamera();
    out.projection = paintProjection();
    out.projectionKind = PlotView::getProjection();
    out.background = PlotView::clearColor();
    out.centerX = circle().centerX;
    out.centerY = circle().centerY;
    out.overlays.legend = PlotView::isLegendShown();
    out.overlays.zScale = zScale();
    out.overlays.ticks = false;
    out.overlays.laneLabels = laneLabels();
    return out;
}

OverlayPainter::Content CompareView::overlayContent() const {
    OverlayPainter::Content content;
    content.background = PlotView::clearColor();
    content.legend = PlotView::isLegendShown();
    // The first member can speak for all, since the constructor makes each rule from the same
    // kind.
    content.legendWithGap = !members.empty() && members.front()->rule->placesGaps();
    content.legendNote = legend::aspectNote(zScale());
    // Projects the labels that scene() exports, through the present camera and widget size, so
    // titles stand at their lanes in both.
    content.laneLabels = SceneOverlays::placeLaneLabels(
        laneLabels(), viewmath::multiply(paintProjection(), paintCamera()),
        QSizeF(std::max(width(), 1), std::max(height(), 1)));
    return content;
}
