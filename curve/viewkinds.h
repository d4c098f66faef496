#pragma once

#include "curve/sequenceparser.h"
#include "curve/viewid.h"

#include <QLatin1String>
#include <QStringView>

#include <memory>
#include <span>

// One kind of view window: its id, its name in the navigator and the window captions, and
// the placement rule its 3D view draws with.
struct ViewKind {
    ViewID id;
    QLatin1String name;
    // Null for the Sequence text view, which draws no curve.
    std::unique_ptr<SequenceParser> (*makeRule)();
};

// Every kind, the 3D ones in the order the navigator receives them (it sorts them for display).
std::span<const ViewKind> viewKinds();

// The row of id or of name; none for a value no kind has.
const ViewKind* findViewKind(ViewID id);
const ViewKind* findViewKind(QStringView name);
