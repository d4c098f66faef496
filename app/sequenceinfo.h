#pragma once

#include "document/composition.h"
#include "document/jobpool.h"
#include "document/korviadoc.h"

#include <QDialog>
#include <QPointer>

class CompositionPlot;
class QLabel;
class QShowEvent;
class QSpinBox;
class QTableWidget;

// Document > Sequence Information: the length and base counts of a document, the same for its
// current Start to End range, and the GC content and cumulative GC skew along that range in
// windows of a size in bases the user sets. It stays open beside the views and follows the
// document it is given; the plot and the curve point at each other's places.
class SequenceInfo : public QDialog {
    Q_OBJECT

public:
    enum Row { Length, A, C, G, T, Gap, Other, GcPercent, RowCount };
    enum Column { Whole, Range };
    // About this many windows along the range by default (fewer for a shorter range), at most
    // maxWindows whatever the size chosen.
    static constexpr int plotWindows = 500;
    static constexpr int maxWindows = 20000;
    // The window size in bases that gives about plotWindows windows over length bases: the
    // length / plotWindows rounded to two significant digits, at least 1.
    static qint64 defaultWindow(qint64 length);

    explicit SequenceInfo(QWidget* parent = nullptr);
    ~SequenceInfo() override;

    // Ranges of at least this many bases are counted on the job pool, the figures and the plot
    // coming once they are done; shorter ones at once.
    static qint64 backgroundBases() { return backgroundThreshold; }
    static void setBackgroundBases(qint64 bases) { backgroundThreshold = bases; }
    // Counting in the background now.
    bool isCounting() const { return counting != nullptr; }

    // Shows doc (none: an empty window) and its range as its parameters now hold it.
    void setDocument(KorviaDoc* doc);
    KorviaDoc* document() const { return doc; }
    // Counts again, for the document's current range; deferred while the window is hidden.
    void refresh();
    // Shows the views' marker in the plot.
    void showMarker(qint64 position);
    // Shows the place the pointer is over on the curve (-1: none).
    void showPointer(qint64 position);
    // The bases of each window of the plot.
    qint64 windowBases() const;
    QSpinBox* windowBox() const { return windowSize; }

    // The text of one figure, as shown.
    QString figure(Row row, Column column) const;
    CompositionPlot* plot() const { return profilePlot; }

signals:
    // A click into the plot: the position under the pointer.
    void positionClicked(qint64 position);
    // The pointer over the plot: the views' marker is to show position; once it leaves, the
    // marker goes back to where it was pinned (-1: none).
    void markerRequested(qint64 position);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Counted;
    void showCounts(Column column, const Composition& counts);
    void showProfile();
    // Counts the range (when rangeToo) and its windows, at once or on the pool.
    void count(bool rangeToo);
    void showCounted(const Counted& counted, bool rangeToo);
    void stopCounting();
    void plotHovered(qint64 position);

    QPointer<KorviaDoc> doc;
    QSpinBox* windowSize = nullptr;
    // The range the window size was chosen for: a new one brings the default back.
    SequenceSpan windowRange;
    // The views' marker while the pointer is not over the plot.
    qint64 pinned = -1;
    bool hovering = false;
    QLabel* heading = nullptr;
    QTableWidget* figures = nullptr;
    CompositionPlot* profilePlot = nullptr;
    bool stale = true;
    JobHandle counting;
    bool countingRange = false; // the range's figures come with it
    QPointer<JobWatcher> countWatcher;
    inline static qint64 backgroundThreshold = qint64(1) << 22;
};
