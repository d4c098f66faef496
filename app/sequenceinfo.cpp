/*
 * Shows the base counts of a whole sequence and of its Start to End range, and plots GC content
 * and skew window by window. refresh() reads the document and settles the range and window sizes;
 * count() tallies the range, directly when it is short and as a pool job when it is long, and
 * showCounted() displays the result. A new count replaces the one under way. While the dialog is
 * hidden the work is put off until showEvent(). Markers go their own way: hovering asks for a
 * passing one, and leaving the plot brings back the pinned one.
 */
#include "app/sequenceinfo.h"

#include "app/clampingspinbox.h"
#include "app/compositionplot.h"
#include "app/featurestree.h"
#include "document/korviadoc.h"

#include "view3d/plotview.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Counts can be added in any order, percentages cannot, so pieces are summed first and GC is
// worked out from the sums.
void addTo(Composition& total, const Composition& c) {
    total.a += c.a;
    total.c += c.c;
    total.g += c.g;
    total.t += c.t;
    total.gap += c.gap;
    total.other += c.other;
}

// The windows of `bases` from start (the last one ends with end), each cut into pieces of at
// most this many bases so that one long window is counted on every core too.
constexpr qint64 pieceBases = qint64(1) << 22;

} // namespace

// The composition of a range and of its windows, counted through the compact store a block at
// a time (a genome's range is never copied whole), the pieces on the pool's threads.
struct SequenceInfo::Counted {
    Composition range;
    CompositionProfile profile;

    // False when cancelled first.
    bool count(const PackedSequence& seq, qint64 start, qint64 end, qint64 bases,
               const std::atomic<bool>* cancel) {
        // Positions are 1-based and both ends are included. An empty or impossible range counts as
        // finished, with all results left empty, and not as cancelled.
        if (bases < 1 || start < 1 || end < start || end > seq.size())
            return true;
        // For 1 to 10 in windows of 4 this is 9 / 4 + 1 = 3: 1 to 4, 5 to 8 and the short 9 to 10.
        const qint64 windows = (end - start) / bases + 1;
        struct Piece {
            qint64 window;
            qint64 from;
            qint64 to;
            Composition counts;
        };
        std::vector<Piece> pieces;
        for (qint64 w = 0; w < windows; ++w) {
            const qint64 first = start + w * bases;
            const qint64 last = std::min(end, first + bases - 1);
            // A window of 10,000,000 bases becomes pieces of 4,194,304, 4,194,304 and 1,611,392.
            // Each remembers its window, so the counts can be put together again below.
            for (qint64 from = first; from <= last; from += pieceBases)
                pieces.push_back({w, from, std::min(last, from + pieceBases - 1), {}});
        }
        // The flag is null when the count runs directly. It guards no other data, so a relaxed
        // load is enough.
        auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
        // Each call writes only its own piece, so the threads need no lock. After a cancel the
        // remaining pieces are passed over.
        JobPool::instance().parallelFor(pieces.size(), 0, [&](std::size_t i) {
            if (!cancelled())
                pieces[i].counts = countComposition(seq, pieces[i].from, pieces[i].to);
        });
        // Some pieces may be uncounted here, so no totals are made from them.
        if (cancelled())
            return false;
        std::vector<Composition> perWindow(static_cast<std::size_t>(windows));
        for (const Piece& piece : pieces)
            addTo(perWindow[static_cast<std::size_t>(piece.window)], piece.counts);
        profile.start = start;
        profile.end = end;
        profile.gc.reserve(perWindow.size());
        profile.cumulativeSkew.reserve(perWindow.size());
        double skew = 0;
        for (const Composition& c : perWindow) {
            addTo(range, c);
            profile.gc.push_back(c.gcPercent());
            // A window without G or C would divide by zero; it adds nothing and the curve stays
            // level. With 30 G and 10 C the step is 20 / 40 = 0.5.
            if (c.g + c.c > 0)
                skew += double(c.g - c.c) / double(c.g + c.c);
            profile.cumulativeSkew.push_back(skew);
        }
        return true;
    }
};

// Aims at about plotWindows windows. An ideal of 9,704 gives a unit of 100 and so 97 * 100 =
// 9,700. The early return for small ideals also keeps zero away from the logarithm. Below 10 the
// unit is a fraction, and llround() makes the size whole: 3.4 becomes 3.
qint64 SequenceInfo::defaultWindow(qint64 length) {
    const double ideal = double(length) / plotWindows;
    if (ideal < 1.5)
        return 1;
    // Two significant digits: 9,700 or 10,000, not 9,704.
    const double unit = std::pow(10.0, std::floor(std::log10(ideal)) - 1);
    return std::max<qint64>(1, std::llround(std::round(ideal / unit) * unit));
}

SequenceInfo::SequenceInfo(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Sequence Information"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    heading = new QLabel(this);
    layout->addWidget(heading);

    figures = new QTableWidget(RowCount, 2, this);
    figures->setEditTriggers(QAbstractItemView::NoEditTriggers);
    figures->setSelectionMode(QAbstractItemView::NoSelection);
    figures->setVerticalHeaderLabels(
        {tr("Length"), tr("A"), tr("C"), tr("G"), tr("T"), tr("Gap"), tr("Other"), tr("GC %")});
    figures->setHorizontalHeaderLabels({tr("Sequence"), tr("Start to End")});
    figures->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Every cell gets its item now, because showCounts(), count() and figure() use the items
    // without testing for null.
    for (int row = 0; row < RowCount; ++row)
        for (int column = 0; column < 2; ++column) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            figures->setItem(row, column, item);
        }
    // The table shows all its rows without scrolling.
    figures->resizeRowsToContents();
    int tableHeight = figures->horizontalHeader()->sizeHint().height() + 2 * figures->frameWidth();
    for (int row = 0; row < RowCount; ++row)
        tableHeight += figures->rowHeight(row);
    figures->setMinimumHeight(tableHeight);
    figures->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(figures);

    auto* windowRow = new QHBoxLayout;
    auto* windowLabel = new QLabel(tr("&Window:"), this);
    // A size typed beyond the sizes allowed becomes the nearest of them.
    windowSize = new ClampingSpinBox(this);
    windowSize->setObjectName(QStringLiteral("windowBases"));
    windowSize->setSuffix(tr(" bases"));
    windowSize->setGroupSeparatorShown(true);
    // Each change of value starts a count, so typing 5000 must not report 5, 50 and 500 on the
    // way.
    windowSize->setKeyboardTracking(false);
    windowSize->setToolTip(tr("The bases of each window whose GC content and skew are plotted"));
    windowLabel->setBuddy(windowSize);
    windowRow->addWidget(windowLabel);
    windowRow->addWidget(windowSize);
    windowRow->addStretch(1);
    layout->addLayout(windowRow);
    connect(windowSize, &QSpinBox::valueChanged, this, [this] { showProfile(); });

    profilePlot = new CompositionPlot(this);
    layout->addWidget(profilePlot, 1);
    // Pinned before the signal goes out, so that leaving the plot later returns to the place
    // clicked.
    connect(profilePlot, &CompositionPlot::positionClicked, this, [this](qint64 position) {
        pinned = position;
        emit positionClicked(position);
    });
    connect(profilePlot, &CompositionPlot::positionHovered, this, &SequenceInfo::plotHovered);
    resize(520, 520);
}

void SequenceInfo::setDocument(KorviaDoc* document) {
    if (doc != document) {
        // The marker that followed the pointer goes back before the plot shows another.
        if (std::exchange(hovering, false) && doc != nullptr)
            emit markerRequested(pinned);
        // The new document's marker, as its views show it.
        pinned = -1;
        // The first plot view with a marker decides; with none, pinned stays -1.
        if (document != nullptr)
            for (KorviaView* view : document->views())
                if (const auto* plot = dynamic_cast<const PlotView*>(view);
                    plot != nullptr && plot->marker() > 0) {
                    pinned = plot->marker();
                    break;
                }
        profilePlot->setMarker(pinned);
        profilePlot->setPointer(-1);
        // Drops the old document's range, which refresh() compares with the new one to decide
        // whether to set the window box anew.
        windowRange = {};
    }
    doc = document;
    refresh();
}

void SequenceInfo::refresh() {
    // Set before the visibility test, so a hidden dialog remembers that it owes a refresh.
    stale = true;
    if (!isVisible())
        return;
    stale = false;
    if (doc == nullptr) {
        stopCounting();
        heading->setText(tr("No document"));
        showCounts(Whole, Composition{});
        showCounts(Range, Composition{});
        profilePlot->setProfile(CompositionProfile{});
        windowSize->setEnabled(false);
        return;
    }
    const KorviaData data = doc->getModelData();
    const qint64 start = std::max<qint64>(1, data.startNuc);
    const qint64 end = std::min<qint64>(doc->length(), data.endNuc);
    heading->setText(
        tr("%1: Start to End is %2").arg(doc->title(), featurestree::spanText(start, end)));
    // The whole sequence was counted as it was read.
    showCounts(Whole, doc->composition());
    const qint64 length = std::max<qint64>(0, end - start + 1);
    const SequenceSpan range{start, end};
    // Only a new range resets the box; a refresh over the same range keeps the size the user
    // chose.
    if (range != windowRange) {
        // Sizes that make at most maxWindows windows, up to one window over the whole range
        // (the box counts in int).
        const QSignalBlocker quiet(windowSize);
        const qint64 most = std::clamp<qint64>(length, 1, std::numeric_limits<int>::max());
        // Rounds up, so the limit holds: were maxWindows 100, a length of 1,001 would give 1100 /
        // 100 = 11 bases and 91 windows. An empty range still gets a valid size of 1.
        const qint64 least = std::clamp<qint64>((length + maxWindows - 1) / maxWindows, 1, most);
        // Either call could emit valueChanged and start a count of its own; with the signals
        // blocked, count(true) below does the work once.
        windowSize->setRange(int(least), int(most));
        windowSize->setValue(int(std::clamp(defaultWindow(length), least, most)));
        windowRange = range;
    }
    windowSize->setEnabled(length > 0);
    count(true);
}

// A new window size leaves the range's totals as they are, so only the plot needs renewing.
void SequenceInfo::showProfile() {
    if (doc != nullptr)
        count(false);
}

SequenceInfo::~SequenceInfo() {
    stopCounting();
}

// Cancels through the handle before letting it go. Without the watcher, the old job can no longer
// report to this dialog.
void SequenceInfo::stopCounting() {
    if (counting)
        counting->cancel();
    counting.reset();
    delete countWatcher;
}

// Needs a document. The debt is noted before stopCounting() clears the handle: if the window size
// changes during a range's first count, the new count must fill in the figures, or they would go
// on saying "counting...".
void SequenceInfo::count(bool rangeToo) {
    // A count it replaces still owed the range's figures.
    rangeToo = rangeToo || (counting != nullptr && countingRange);
    stopCounting();
    const std::shared_ptr<const PackedSequence> sequence = doc->sharedSequence();
    const qint64 start = windowRange.start;
    const qint64 end = windowRange.end;
    const qint64 bases = windowBases();
    if (end - start + 1 < backgroundThreshold) {
        Counted counted;
        counted.count(*sequence, start, end, bases, nullptr);
        showCounted(counted, rangeToo);
        return;
    }
    // Until the counts come, the range's figures and the plot show that they are coming.
    if (rangeToo) {
        for (int row = 0; row < RowCount; ++row)
            figures->item(row, Range)->setText(tr("counting..."));
    }
    profilePlot->setProfile(CompositionProfile{}, bases);
    auto counted = std::make_shared<Counted>();
    // The job holds shares of the sequence and of its result and takes the numbers by copy, so it
    // touches nothing of the dialog from its thread.
    counting = JobPool::instance().start([sequence, counted, start, end, bases](JobState& state) {
        counted->count(*sequence, start, end, bases, state.cancelFlag());
    });
    countingRange = rangeToo;
    countWatcher = new JobWatcher(counting, this);
    const JobHandle job = counting;
    connect(countWatcher, &JobWatcher::finished, this, [this, job, counted, rangeToo] {
        // A finish from a job that has been replaced or cancelled must not overwrite newer
        // figures.
        if (job != counting || job->isCancelled())
            return;
        // An empty handle tells the next count() that no figures are owed.
        counting.reset();
        // The watcher is still emitting its signal, so it is deleted later and not here.
        countWatcher->deleteLater();
        showCounted(*counted, rangeToo);
    });
}

void SequenceInfo::showCounted(const Counted& counted, bool rangeToo) {
    if (rangeToo)
        showCounts(Range, counted.range);
    profilePlot->setProfile(counted.profile, windowBases());
}

qint64 SequenceInfo::windowBases() const {
    return windowSize->value();
}

void SequenceInfo::showMarker(qint64 position) {
    profilePlot->setMarker(position);
    // The marker that follows the pointer over the plot is not the pinned one.
    if (!hovering)
        pinned = position;
}

void SequenceInfo::showPointer(qint64 position) {
    profilePlot->setPointer(position);
}

void SequenceInfo::plotHovered(qint64 position) {
    if (position > 0) {
        // Set before the signal, so that a showMarker() called in answer leaves pinned alone. On
        // leaving it is cleared first, for the opposite reason.
        hovering = true;
        emit markerRequested(position);
    } else if (hovering) {
        hovering = false;
        emit markerRequested(pinned);
    }
}

QString SequenceInfo::figure(Row row, Column column) const {
    return figures->item(row, column)->text();
}

void SequenceInfo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The dialog already counts as visible during its show event, so refresh() goes through.
    if (stale)
        refresh();
}

void SequenceInfo::showCounts(Column column, const Composition& counts) {
    // In the order of the table's rows. The GC row comes after these seven and is filled
    // separately, being a percentage.
    const qint64 values[] = {counts.length(), counts.a,   counts.c,    counts.g,
                             counts.t,        counts.gap, counts.other};
    for (int row = Length; row < GcPercent; ++row)
        figures->item(row, column)->setText(featurestree::groupedNumber(values[row]));
    // A fixed locale writes the decimal point the same way on every system: 49.857 shows as 49.86.
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    figures->item(GcPercent, column)->setText(english.toString(counts.gcPercent(), 'f', 2));
}
