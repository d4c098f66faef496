#pragma once

#include "document/sequencefeature.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The features of one track in the order they were read, with the kinds met ("gene", "CDS",
// "exon", ...) and an index by position. A genome's annotation holds hundreds of thousands of
// features, so nothing is kept as a SequenceFeature: the texts lie in one UTF-8 buffer, the
// kinds are small indices and the parts of all features one array, each part as two offsets
// from its feature's first position. at() makes a SequenceFeature of its own; what is asked of
// every feature on each paint (kind, bounds, name) has an accessor that makes none.
class FeatureList {
public:
    FeatureList() = default;
    explicit FeatureList(std::vector<SequenceFeature> features);

    qsizetype size() const { return qsizetype(entries.size()); }
    bool empty() const { return entries.empty(); }
    // Parts lie within 4 Gi bases of their feature's first position (a feature spans one
    // record); texts longer than MaxTextBytes are cut there.
    void append(const SequenceFeature& feature);
    // After the last append: the index by position is made and spare room given back.
    void finish();

    SequenceFeature at(qsizetype i) const;
    // The index of feature i's kind in kinds().
    int kindOf(qsizetype i) const { return entries[size_t(i)].kind; }
    // The kinds, in the order first met, and how many features each has.
    const QStringList& kinds() const { return kindNames; }
    qsizetype kindCount(int kind) const { return kindCounts[size_t(kind)]; }
    qint64 first(qsizetype i) const { return entries[size_t(i)].first; }
    qint64 last(qsizetype i) const { return entries[size_t(i)].last; }
    // SequenceFeature::name() of feature i.
    QString name(qsizetype i) const;
    // The parts of all features together.
    qint64 partCount() const { return qint64(parts.size()); }

    // The features whose first to last positions meet first to last, ascending by first
    // position (finish() must have run).
    std::vector<qsizetype> overlapping(qint64 first, qint64 last) const;

    // What the list holds, counted as the memory budget counts it.
    qint64 bytes() const;

    static constexpr qsizetype MaxTextBytes = 0xffff;

private:
    enum Flag : std::uint8_t {
        Complement = 1,
        PartialStart = 2,
        PartialEnd = 4,
        // Each part has its own strand (bits in partReversed).
        PerPartStrand = 8
    };
    enum Text { Gene, LocusTag, Product, Id, TextCount };
    struct Entry {
        qint64 first = 0;
        qint64 last = 0;
        // Where the feature's texts begin in the buffer; they follow each other.
        qint64 textAt = 0;
        std::uint16_t textBytes[TextCount] = {};
        std::uint32_t partsAt = 0;
        std::uint16_t kind = 0;
        std::uint8_t flags = 0;
    };
    struct Part {
        std::uint32_t start; // offsets from the feature's first position
        std::uint32_t end;
    };
    QString text(const Entry& e, int which) const;
    qsizetype partsEnd(qsizetype i) const {
        return size_t(i) + 1 < entries.size() ? entries[size_t(i) + 1].partsAt
                                              : qsizetype(parts.size());
    }

    std::vector<Entry> entries;
    std::vector<Part> parts;
    // One bit per part, for features whose parts lie on both strands.
    std::vector<bool> partReversed;
    QByteArray texts;
    QStringList kindNames;
    std::vector<qsizetype> kindCounts;
    // Indices ascending by first position, and the highest last position up to each.
    std::vector<std::uint32_t> byFirst;
    std::vector<qint64> reach;
};
