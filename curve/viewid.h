#pragma once

// The kind of a view window. The underlying type is fixed so that a value from outside that
// names no kind is still a valid ViewID, which the lookups answer with "no kind".
enum ViewID : int {
    ViewGapStripped = 0,
    ViewRepeat = 1,
    ViewOrigin = 2,
    ViewPentagon = 3,
    ViewSequence = 4,
    // Several sequences in one 3D view, drawn by one of the kinds above; no kind of its own
    // in the table, so that a document's view of a kind is never the comparison.
    ViewCompare = 5,
};
