#pragma once

// Read access to what a PlotView keeps for its tests and benchmarks only: its chunks, the
// cell grid of the latest rebuild and its counters; and one setting no user has, the count of
// vertices placed before the walk (which moves the curve along z). The view befriends this
// class; nothing outside tests/ and bench/ includes it.

#include "view3d/plotview.h"

#include <vector>

class PlotViewProbe {
public:
    explicit PlotViewProbe(const PlotView& view) : view(view) {}

    int chunkCount() const { return static_cast<int>(view.displayLists.size()); }
    const DisplayList& chunk(int index) const {
        return *view.displayLists.at(static_cast<std::size_t>(index));
    }
    // Chunks reserved for at construction (DisplayList::numLists of the document's length).
    int reservedChunks() const { return static_cast<int>(view.displayLists.capacity()); }
    const viewmath::CellGrid& cells() const { return view.cells; }

    // Chunks drawn by the latest paint, and their indices.
    int drawnChunks() const { return view.drawnChunks; }
    const std::vector<int>& drawnIndices() const { return view.drawnIndices; }
    int paintCount() const { return view.paintCount; }
    // Repaints the view itself asked for (navigation, refresh, rebuild).
    int repaintRequests() const { return view.repaintRequests; }

    // Where the latest rebuild spent its time, in ms; the upload is zero when it was deferred.
    double walkMs() const { return view.rebuildTimes.walkMs; }
    double circleMs() const { return view.rebuildTimes.circleMs; }
    double uploadMs() const { return view.rebuildTimes.uploadMs; }

    // The next rebuild counts n vertices before its first: the curve starts n z steps out.
    static void setPlacedBefore(PlotView& view, qint64 n) { view.placedBefore = n; }

private:
    const PlotView& view;
};
