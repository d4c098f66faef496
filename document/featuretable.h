#pragma once

// The FEATURES table of GenBank-style records (not part of the library's interface): the
// reader hands it every header line, and it keeps the features whose locations it can place,
// of every key but "source" (which spans its whole record and says nothing along it).

#include "document/readerinput.h"
#include "document/sequencefeature.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace readerinput {

// Reads a location ("complement(join(<1..40,52..>90))", "467", "(110.115)..130", ...) into
// feature's parts, their strands, and the complement and partial flags. An uncertain bound
// ((a.b), one-of(a,b)) gives the span its outer positions; parts in another entry
// (J00194.1:100..202) are left out. False for a location that is broken, that lies wholly in
// other entries or is of a kind with no place in the sequence (gap(), bond(), ...).
bool parseLocation(QByteArrayView location, SequenceFeature& feature);

class FeatureTable {
public:
    // Where the qualifiers and continued locations of a feature line begin (column 22).
    static constexpr qsizetype QualifierIndent = 21;

    // A record begins; its positions follow the offset characters of the records before it.
    void openRecord(qint64 offset);
    bool isOpen() const { return recordOpen; }
    // The open record ends with the sequence at end characters: its features are moved to the
    // joined sequence, those reaching past its sequence skipped.
    void closeRecord(qint64 end);
    // The bytes of a header line of the open record in one or more pieces, then its end.
    // Only lines that can matter are kept whole; the translation lines that make up most of a
    // table are skipped as they come. Returns where the line's text starts (after its white
    // space) when s is at the start of the line, s otherwise.
    const uchar* segment(const uchar* s, const uchar* e) {
        const uchar* start = s;
        if (mode == LineMode::Lead) {
            start = skipSpace(s, e);
            indent += start - s;
            s = start;
            if (s == e)
                return e;
            // A continued value not kept (a translation) is the line met most.
            mode = indent >= QualifierIndent && quoteOpen && qualifier == Qualifier::Other &&
                           inTable && inFeature && wanted
                       ? LineMode::QuoteScan
                       : modeFor(s, e);
        }
        if (mode == LineMode::Keep)
            keep(s, e);
        else if (mode == LineMode::QuoteScan && s < e)
            scanQuotes(s, e);
        return start;
    }
    void endLine() {
        if (mode == LineMode::Keep)
            keptLine();
        else if (mode == LineMode::QuoteScan && quoteAtEnd)
            quoteOpen = false;
        mode = LineMode::Lead;
        indent = 0;
        quoteAtEnd = false;
    }

    std::vector<SequenceFeature> features;
    // Features of the keys kept whose location could not be placed.
    int skipped = 0;

private:
    enum class Qualifier { None, Gene, LocusTag, Product, Other };

    enum class LineMode { Lead, Keep, QuoteScan, Skip };

    // How the rest of a line starting at s is taken; may take a qualifier's start itself,
    // moving s past it.
    LineMode modeFor(const uchar*& s, const uchar* e);
    static Qualifier qualifierOf(QByteArrayView name);
    // The key's name, shared by every feature of the key; empty for a key not kept.
    const QString& keyOf(QByteArrayView key);
    void keep(const uchar* s, const uchar* e);
    void keptLine();
    void line(qsizetype lineIndent, QByteArrayView text);
    // Looks for the closing quote of a value that is not kept.
    void scanQuotes(const uchar* s, const uchar* e);
    void finishFeature();
    void finishQualifier();
    void startQualifier(QByteArrayView text);
    // Takes a piece of a quoted value up to its closing quote ("" stands for one quote).
    void quotedPiece(QByteArrayView text);

    bool recordOpen = false;
    bool inTable = false;
    qint64 offset = 0;
    size_t recordFirst = 0;

    bool inFeature = false;
    bool wanted = false;
    bool locationDone = false;
    bool locationTooLong = false;
    std::string location;
    SequenceFeature current;

    LineMode mode = LineMode::Lead;
    qsizetype indent = 0;
    std::string kept;
    // A quote ended the last piece: a quote starting the next one doubles it.
    bool quoteAtEnd = false;

    Qualifier qualifier = Qualifier::None;
    bool quoteOpen = false;
    std::string value;
    // The keys met so far, each name made once: real tables have few, and a broken file's
    // endless new keys stop being shared past this many.
    static constexpr std::size_t MostSharedKeys = 256;
    struct KeyName {
        QByteArray bytes;
        QString text;
    };
    std::vector<KeyName> keyNames;
    std::size_t lastKey = 0;
    QString unsharedKey;

    // The last value of each kind kept (gene, locus tag, product) and its text.
    std::string lastBytes[3];
    QString lastText[3];
};

} // namespace readerinput
