#pragma once

// The kind of a view window. The underlying type is fixed so that a value from outside that
// names no kind is still a valid ViewID, which the lookups answer with "no kind".
enum ViewID : int {
    ViewGapStripped = 0,
    ViewRepeat = 1,
    ViewOrigin = 2,
    ViewPentagon = 3,
    ViewSequence = 4,
};
