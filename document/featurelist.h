#pragma once

#include "document/sequencefeature.h"

#include <QString>
#include <QStringList>

#include <vector>

// The features of one track in the order they were read, with the kinds met ("gene", "CDS",
// "exon", ...) and an index by position. Each feature is handed out as a value of its own
// (at()); what is asked of every feature on each paint (kind, bounds, name) has an accessor
// that makes no SequenceFeature.
class FeatureList {
public:
    FeatureList() = default;
    explicit FeatureList(std::vector<SequenceFeature> features);

    qsizetype size() const { return qsizetype(items.size()); }
    bool empty() const { return items.empty(); }
    void append(SequenceFeature feature);
    // After the last append: the index by position is made.
    void finish();

    SequenceFeature at(qsizetype i) const { return items[size_t(i)]; }
    // The index of feature i's kind in kinds().
    int kindOf(qsizetype i) const { return kindIndex[size_t(i)]; }
    // The kinds, in the order first met, and how many features each has.
    const QStringList& kinds() const { return kindNames; }
    qsizetype kindCount(int kind) const { return kindCounts[size_t(kind)]; }
    qint64 first(qsizetype i) const { return bounds[size_t(i)].start; }
    qint64 last(qsizetype i) const { return bounds[size_t(i)].end; }
    // SequenceFeature::name() of feature i.
    QString name(qsizetype i) const { return items[size_t(i)].name(); }

    // The features whose first to last positions meet first to last, ascending by first
    // position (finish() must have run).
    std::vector<qsizetype> overlapping(qint64 first, qint64 last) const;

    // What the list holds, counted as the memory budget counts it.
    qint64 bytes() const;

private:
    std::vector<SequenceFeature> items;
    std::vector<SequenceSpan> bounds;
    std::vector<int> kindIndex;
    QStringList kindNames;
    std::vector<qsizetype> kindCounts;
    // Indices ascending by first position, and the highest last position up to each.
    std::vector<qsizetype> byFirst;
    std::vector<qint64> reach;
};
