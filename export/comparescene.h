#pragma once

#include "document/sequencefeature.h"
#include "export/curveexport.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class KorviaDoc;

// One sequence of a comparison made without a view: a document, or a span of it.
struct CompareSource {
    const KorviaDoc* doc = nullptr;
    QString title;
    std::optional<SequenceSpan> span;
};

// Without GL or a widget: each source walked with parameters (K, modulus, gamma, Z and the
// filter; each source's range is its span, else its document's Start-End) through the rule of
// request.view, placed in lanes or overlaid as a comparison view places them, with the titles
// at the lanes' starts, looked at as a new comparison view shown at request.size would.
std::unique_ptr<CurveScene> buildCompareScene(const std::vector<CompareSource>& sources,
                                              const KorviaData& parameters,
                                              const SceneRequest& request, bool overlaid,
                                              QString* error);
