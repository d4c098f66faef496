/*
 * Searches a document's features for a text in slices and sorts the hits into one bucket per rank.
 * The constructor settles the place hit, the tracks and the shown kinds; step() then moves a
 * cursor of track and feature forward and passes each feature of a shown kind to examine(), which
 * fills the buckets. size() and at() read the buckets as one list, so rows can shift between
 * steps.
 */
#include "document/featuresearch.h"

#include "document/korviadoc.h"
#include "document/recordcoordinates.h"

#include <QLocale>

#include <algorithm>

FeatureSearch::FeatureSearch(const KorviaDoc& doc, const QString& text) : query(text.trimmed()) {
    // No text finds nothing: the search is over before it starts.
    if (query.isEmpty())
        return;
    const RecordTable& records = doc.recordSpans();
    // A place that ends past the document is dropped, and the text is still looked for in the
    // features.
    if (std::optional<SequenceSpan> place = recordcoordinates::parse(records, query);
        place && place->end <= doc.length()) {
        Hit hit;
        hit.match = Match::Place;
        hit.span = *place;
        const qsizetype record = records.indexAt(place->start);
        if (record >= 0 && records.span(record) == *place && records.size() > 1) {
            hit.kind = QStringLiteral("record");
            hit.name = records.name(record);
        } else {
            hit.kind = QStringLiteral("position");
            hit.name = spanText(records, *place);
        }
        hits[size_t(Match::Place)].push_back(std::move(hit));
    }
    for (const auto& t : doc.featureTracks()) {
        if (!t)
            continue;
        std::vector<bool> kinds;
        for (const QString& kind : t->features.kinds())
            kinds.push_back(doc.isKindShown(kind));
        for (int k = 0; k < int(kinds.size()); ++k)
            if (kinds[size_t(k)])
                featureTotal += t->features.kindCount(k);
        // Both vectors grow together, so one index serves both. Null tracks were passed over, so
        // Hit::track counts the tracks kept here.
        tracks.push_back(t);
        shown.push_back(std::move(kinds));
    }
}

void FeatureSearch::examine(int trackIndex, qsizetype feature) {
    const FeatureList& list = tracks[size_t(trackIndex)]->features;
    const SequenceFeature f = list.at(feature);
    Match best = Match::Place; // none yet
    for (const QString* field : {&f.gene, &f.locusTag, &f.product, &f.id}) {
        if (field->size() < query.size())
            continue;
        // At equal length only a full match is possible, and nothing ranks higher, so the
        // remaining fields need no look.
        if (field->size() == query.size()) {
            if (field->compare(query, Qt::CaseInsensitive) == 0) {
                best = Match::Exact;
                break;
            }
            continue;
        }
        // A prefix is not lowered by a later substring, and the loop goes on because a later field
        // may still match exactly.
        if (field->startsWith(query, Qt::CaseInsensitive))
            best = Match::Prefix;
        else if (best != Match::Prefix && field->contains(query, Qt::CaseInsensitive))
            best = Match::Substring;
    }
    if (best == Match::Place)
        return;
    Hit hit;
    hit.match = best;
    hit.track = trackIndex;
    hit.feature = feature;
    hit.kind = f.key;
    hit.name = f.name();
    hit.span = {f.first(), f.last()};
    hits[size_t(best)].push_back(std::move(hit));
}

bool FeatureSearch::step(qsizetype count) {
    // A slice counts the features of shown kinds; hidden ones cost a look at the kind only.
    while (count > 0 && !finished()) {
        const FeatureList& list = tracks[size_t(track)]->features;
        const std::vector<bool>& kinds = shown[size_t(track)];
        // Hidden features do not use up count: with 20,000 asked and 5,000 of the first 20,000
        // hidden, the outer loop goes round again for 5,000 more. An empty track falls straight
        // through to the next one.
        const qsizetype end = std::min(list.size(), next + count);
        for (; next < end; ++next) {
            if (!kinds[size_t(list.kindOf(next))])
                continue;
            examine(int(track), next);
            ++seen;
            --count;
        }
        if (next >= list.size()) {
            ++track;
            next = 0;
        }
    }
    // This can be true when only features of hidden kinds are left.
    return !finished();
}

void FeatureSearch::finish() {
    while (step(sliceSize)) {
    }
}

qsizetype FeatureSearch::size() const {
    qsizetype n = 0;
    for (const auto& bucket : hits)
        n += qsizetype(bucket.size());
    return n;
}

// Takes each bucket's size off row until it falls inside one: with sizes 1, 2, 0, 3, row 3 is the
// first hit of the last bucket. The order of Match is therefore the ranking.
const FeatureSearch::Hit& FeatureSearch::at(qsizetype row) const {
    for (const auto& bucket : hits) {
        if (row < qsizetype(bucket.size()))
            return bucket[size_t(row)];
        row -= qsizetype(bucket.size());
    }
    Q_ASSERT_X(false, "FeatureSearch::at", "row out of range");
    return hits.back().back();
}

QString FeatureSearch::spanText(const RecordTable& records, SequenceSpan span) {
    const QString first = recordcoordinates::format(records, span.start);
    if (span.end == span.start)
        return first;
    // The end in the same record goes without the record's name again.
    const qsizetype record = records.indexAt(span.start);
    // The end is counted from the record's start: in a record starting at 1001, joined position
    // 3000 is shown as 2,000.
    if (record >= 0 && records.size() > 1 && records.indexAt(span.end) == record)
        return first + u'-' +
               QLocale(QLocale::English).toString(span.end - records.span(record).start + 1);
    return first + u'-' + recordcoordinates::format(records, span.end);
}
