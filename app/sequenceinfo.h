#pragma once

#include "document/composition.h"
#include "document/korviadoc.h"

#include <QDialog>
#include <QPointer>

class CompositionPlot;
class QLabel;
class QShowEvent;
class QTableWidget;

// Document > Sequence Information: the length and base counts of a document, the same for its
// current Start to End range, and the GC content and cumulative GC skew along that range. It
// stays open beside the views and follows the document it is given.
class SequenceInfo : public QDialog {
    Q_OBJECT

public:
    enum Row { Length, A, C, G, T, Gap, Other, GcPercent, RowCount };
    enum Column { Whole, Range };
    // Windows of the plot along the range (fewer for a shorter range).
    static constexpr int plotWindows = 500;

    explicit SequenceInfo(QWidget* parent = nullptr);

    // Shows doc (none: an empty window) and its range as its parameters now hold it.
    void setDocument(KorviaDoc* doc);
    KorviaDoc* document() const { return doc; }
    // Counts again, for the document's current range; deferred while the window is hidden.
    void refresh();
    // Shows the views' marker in the plot.
    void showMarker(qint64 position);

    // The text of one figure, as shown.
    QString figure(Row row, Column column) const;
    CompositionPlot* plot() const { return profilePlot; }

signals:
    // A click into the plot: the position under the pointer.
    void positionClicked(qint64 position);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showCounts(Column column, const Composition& counts);

    QPointer<KorviaDoc> doc;
    QLabel* heading = nullptr;
    QTableWidget* figures = nullptr;
    CompositionPlot* profilePlot = nullptr;
    bool stale = true;
};
