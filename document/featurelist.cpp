/*
 * Keeps features in the order they are appended and finds those that meet a range of positions.
 * append() files each feature under its kind and notes its bounds; finish() builds the index by
 * start that overlapping() searches. A feature appended after finish() is not found by
 * overlapping() until finish() runs again.
 */
#include "document/featurelist.h"

#include <algorithm>
#include <numeric>

FeatureList::FeatureList(std::vector<SequenceFeature> features) {
    for (SequenceFeature& feature : features)
        append(std::move(feature));
    finish();
}

void FeatureList::append(SequenceFeature feature) {
    qsizetype kind = kindNames.indexOf(feature.key);
    if (kind < 0) {
        kind = kindNames.size();
        kindNames.append(feature.key);
        kindCounts.push_back(0);
    }
    ++kindCounts[size_t(kind)];
    kindIndex.push_back(int(kind));
    // The bounds are read here because the next line moves the feature away.
    bounds.push_back({feature.first(), feature.last()});
    items.push_back(std::move(feature));
}

void FeatureList::finish() {
    byFirst.resize(items.size());
    std::iota(byFirst.begin(), byFirst.end(), qsizetype(0));
    std::stable_sort(byFirst.begin(), byFirst.end(), [this](qsizetype a, qsizetype b) {
        return bounds[size_t(a)].start < bounds[size_t(b)].start;
    });
    // Running maximum of the ends in start order: ends 10, 50, 20 give 10, 50, 50. It never falls,
    // so overlapping() can search it by halves.
    reach.resize(byFirst.size());
    qint64 highest = 0;
    for (size_t i = 0; i < byFirst.size(); ++i) {
        highest = std::max(highest, bounds[size_t(byFirst[i])].end);
        reach[i] = highest;
    }
}

std::vector<qsizetype> FeatureList::overlapping(qint64 first, qint64 last) const {
    std::vector<qsizetype> found;
    // Features starting after last cannot meet the range; before the first whose reach gets
    // to first, none can.
    const auto end =
        std::upper_bound(byFirst.begin(), byFirst.end(), last, [this](qint64 value, qsizetype i) {
            return value < bounds[size_t(i)].start;
        });
    const auto begin =
        std::lower_bound(reach.begin(), reach.begin() + (end - byFirst.begin()), first) -
        reach.begin();
    // The reach may come from an earlier, longer feature, so each end is still tested: for 35 to
    // 60, features 1-50 and 10-20 both have reach 50, but only the first is taken.
    for (auto it = byFirst.begin() + begin; it != end; ++it) {
        if (bounds[size_t(*it)].end >= first)
            found.push_back(*it);
    }
    return found;
}

qint64 FeatureList::bytes() const {
    qint64 total =
        qint64(items.capacity() * sizeof(SequenceFeature) +
               bounds.capacity() * sizeof(SequenceSpan) + kindIndex.capacity() * sizeof(int) +
               (byFirst.capacity() + reach.capacity()) * sizeof(qint64));
    for (const SequenceFeature& f : items) {
        // QString sizes count UTF-16 units of two bytes each.
        total += qint64(f.parts.capacity() * sizeof(SequenceSpan)) +
                 2 * (f.gene.size() + f.locusTag.size() + f.product.size() + f.id.size());
    }
    return total;
}
