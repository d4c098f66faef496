/*
 * Keeps one constant table of view kinds and searches it in order by id or by name. The span and
 * the pointers handed out refer to that static table, so they stay valid and callers must not free
 * them.
 */
#include "curve/viewkinds.h"

#include "curve/nogapparser.h"
#include "curve/origingapparser.h"
#include "curve/pentagapparser.h"
#include "curve/repeatgapparser.h"

#include <algorithm>
#include <array>

namespace {

template <class Rule> std::unique_ptr<SequenceParser> make() {
    return std::make_unique<Rule>();
}

constexpr std::array kinds{
    ViewKind{ViewOrigin, QLatin1String("Origin"), &make<OriginGapParser>},
    ViewKind{ViewRepeat, QLatin1String("Repeat"), &make<RepeatGapParser>},
    ViewKind{ViewPentagon, QLatin1String("Pentagon"), &make<PentaGapParser>},
    ViewKind{ViewGapStripped, QLatin1String("Gap Stripped"), &make<NoGapParser>},
    ViewKind{ViewSequence, QLatin1String("Sequence"), nullptr},
};

const ViewKind* findIf(auto matches) {
    const auto it = std::find_if(kinds.begin(), kinds.end(), matches);
    return it != kinds.end() ? &*it : nullptr;
}

} // namespace

std::span<const ViewKind> viewKinds() {
    return kinds;
}

const ViewKind* findViewKind(ViewID id) {
    // ViewCompare has no row, so it gives null like any unknown value.
    return findIf([id](const ViewKind& kind) { return kind.id == id; });
}

const ViewKind* findViewKind(QStringView name) {
    // The comparison is exact, case included: "origin" does not find "Origin".
    return findIf([name](const ViewKind& kind) { return name == kind.name; });
}
