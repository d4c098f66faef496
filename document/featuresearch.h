#pragma once

#include "document/featuretrack.h"
#include "document/recordtable.h"
#include "document/sequencefeature.h"

#include <QString>

#include <array>
#include <memory>
#include <vector>

class KorviaDoc;

// What Find looks for in a document: the place the text names (as recordcoordinates::parse
// reads it) and the features of every track whose kind is shown, by name, locus tag, product
// or ID, in any case. Hits are ranked: the place first, then features with a field equal to
// the text, then those with a field that begins with it, then those with a field holding it;
// in file order (track by track, each in its own order) within each. The document is taken
// as it is at construction (its tracks are shared, so it may change or close meanwhile); the
// features are looked through a slice at a time, so that a window can list the first hits
// before the search has looked at every feature.
class FeatureSearch {
public:
    enum class Match { Place, Exact, Prefix, Substring };
    static constexpr int matchCount = 4;

    struct Hit {
        Match match = Match::Substring;
        int track = -1;         // -1 for a place
        qsizetype feature = -1; // index in its track; -1 for a place
        QString kind;           // the feature's key; "record" or "position" for a place
        QString name;           // SequenceFeature::name(); for a place, the record or the span
        SequenceSpan span;      // joined positions
    };

    FeatureSearch(const KorviaDoc& doc, const QString& text);

    const QString& text() const { return query; }
    // Looks at up to count more features: true while some are left.
    bool step(qsizetype count);
    void finish();
    bool finished() const { return track >= qsizetype(tracks.size()); }
    // Features of the shown kinds looked at, and all there are.
    qsizetype examined() const { return seen; }
    qsizetype total() const { return featureTotal; }

    // The hits so far, ranked; a later step may put new ones before those of a lower rank.
    qsizetype size() const;
    const Hit& at(qsizetype row) const;
    qsizetype countOf(Match match) const { return qsizetype(hits[size_t(match)].size()); }
    // The feature hits of every rank, the place not counted.
    qsizetype featureHits() const { return size() - countOf(Match::Place); }

    // A span in the coordinates of its record, as Find lists it: "REC2:1,003-2,000", "190-255",
    // "1,200" for a single base.
    static QString spanText(const RecordTable& records, SequenceSpan span);
    // How many features one slice of the window's search looks at: the first hits of a search
    // over a hundred thousand features come after one slice.
    static constexpr qsizetype sliceSize = 20000;

private:
    void examine(int trackIndex, qsizetype feature);

    QString query;
    std::vector<std::shared_ptr<const FeatureTrack>> tracks;
    // Per track, whether each of its kinds (kinds() order) is shown.
    std::vector<std::vector<bool>> shown;
    qsizetype track = 0;
    qsizetype next = 0;
    qsizetype seen = 0;
    qsizetype featureTotal = 0;
    std::array<std::vector<Hit>, matchCount> hits;
};
