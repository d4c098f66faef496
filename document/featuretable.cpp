#include "document/featuretable.h"

#include "document/readerinput.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstring>

namespace readerinput {

namespace {

// A qualifier value is cut after this many bytes, a location that grows past this is skipped:
// no real entry comes near either, and a broken file cannot make them grow without bound.
constexpr qsizetype ValueBytes = 4096;
constexpr qsizetype LocationBytes = 1 << 20;
// Positions have at most this many digits (far beyond any sequence), so sums cannot overflow.
constexpr int PositionDigits = 15;
// Lines kept for the table are cut here; no line of a real table comes near it.
constexpr qsizetype LineBytes = 1 << 20;
// complement(join(complement(...))) nests this deep at most.
constexpr int LocationDepth = 64;

QByteArrayView view(const std::string& s) {
    return QByteArrayView(s.data(), qsizetype(s.size()));
}

void add(std::string& s, QByteArrayView v) {
    s.append(v.data(), size_t(v.size()));
}

QByteArrayView trimmedEnd(QByteArrayView text) {
    qsizetype n = text.size();
    while (n > 0 && isSpace(uchar(text[n - 1])))
        --n;
    return text.first(n);
}

QString decoded(QByteArrayView bytes) {
    while (!bytes.isEmpty() && isSpace(uchar(bytes.front())))
        bytes = bytes.sliced(1);
    bytes = trimmedEnd(bytes);
    return bytes.isValidUtf8() ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

bool isNameCharacter(uchar c) {
    return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '.';
}

// Recursive descent over a location without white space.
class LocationParser {
public:
    LocationParser(QByteArrayView text, SequenceFeature& out)
        : p(text.data()), e(text.data() + text.size()), feature(out) {}

    bool parse() {
        // Parts in other entries are left out: none at all leaves nothing to place.
        if (!location(0, false) || p != e || feature.parts.empty())
            return false;
        const auto& reversed = feature.reversedParts;
        feature.complement =
            std::all_of(reversed.begin(), reversed.end(), [](bool r) { return r; });
        return true;
    }

private:
    bool eat(QByteArrayView word) {
        if (e - p < word.size() || std::memcmp(p, word.data(), size_t(word.size())) != 0)
            return false;
        p += word.size();
        return true;
    }

    bool location(int depth, bool complemented) {
        if (depth > LocationDepth)
            return false;
        if (p < e && (isDigit(uchar(*p)) || *p == '<' || *p == '>' || *p == '('))
            return span(complemented);
        if (eat("complement("))
            return location(depth + 1, !complemented) && eat(")");
        if (eat("join(") || eat("order(")) {
            do {
                if (!location(depth + 1, complemented))
                    return false;
            } while (eat(","));
            return eat(")");
        }
        return span(complemented);
    }

    bool number(qint64& value) {
        const char* start = p;
        value = 0;
        while (p < e && isDigit(uchar(*p)) && p - start < PositionDigits)
            value = value * 10 + (*p++ - '0');
        return p > start && (p == e || !isDigit(uchar(*p)));
    }

    // A position with its '<' or '>' marks, or an uncertain one: a site somewhere in (a.b), or
    // one of one-of(a,b,...). low and high are the lowest and highest it may be.
    bool bound(qint64& low, qint64& high) {
        for (; p < e && (*p == '<' || *p == '>'); ++p)
            (*p == '<' ? feature.partialStart : feature.partialEnd) = true;
        if (eat("("))
            return number(low) && eat(".") && number(high) && eat(")") && low <= high;
        if (eat("one-of(")) {
            if (!number(low))
                return false;
            high = low;
            while (eat(",")) {
                qint64 value = 0;
                if (!number(value))
                    return false;
                low = std::min(low, value);
                high = std::max(high, value);
            }
            return eat(")");
        }
        if (!number(low))
            return false;
        high = low;
        return true;
    }

    // An entry name and ':' before a span ("J00194.1:100..202"): the span lies in that entry.
    bool otherEntry() {
        const char* q = p;
        if (q == e || isDigit(uchar(*q)) || !isNameCharacter(uchar(*q)))
            return false;
        while (q < e && isNameCharacter(uchar(*q)))
            ++q;
        if (q == e || *q != ':')
            return false;
        p = q + 1;
        return true;
    }

    // a..b, a single position, a.b (one base within a..b) or a^b (between two bases), from
    // the lowest to the highest position its bounds may take. A span in another entry is read
    // and left out; anything else here is no place in this sequence.
    bool span(bool complemented) {
        const bool elsewhere = otherEntry();
        // Marks on a span elsewhere say nothing of the parts here.
        const bool partialStart = feature.partialStart;
        const bool partialEnd = feature.partialEnd;
        qint64 a = 0;
        qint64 b = 0;
        if (!bound(a, b))
            return false;
        if (eat("..")) {
            qint64 low = 0;
            if (!bound(low, b))
                return false;
        } else if (eat(".") || eat("^")) {
            if (!number(b))
                return false;
        }
        if (a < 1 || b < a)
            return false;
        if (elsewhere) {
            feature.partialStart = partialStart;
            feature.partialEnd = partialEnd;
        } else {
            feature.parts.push_back({a, b});
            feature.reversedParts.push_back(complemented);
        }
        return true;
    }

    const char* p;
    const char* const e;
    SequenceFeature& feature;
};

} // namespace

bool parseLocation(QByteArrayView location, SequenceFeature& feature) {
    feature.parts.clear();
    feature.reversedParts.clear();
    feature.complement = feature.partialStart = feature.partialEnd = false;
    if (std::none_of(location.begin(), location.end(), [](char c) { return isSpace(uchar(c)); }))
        return LocationParser(location, feature).parse();
    QByteArray compact;
    compact.reserve(location.size());
    for (const char c : location)
        if (!isSpace(uchar(c)))
            compact.append(c);
    return LocationParser(compact, feature).parse();
}

void FeatureTable::openRecord(qint64 at) {
    recordOpen = true;
    inTable = false;
    offset = at;
    recordFirst = features.size();
}

void FeatureTable::closeRecord(qint64 end) {
    finishFeature();
    inTable = false;
    if (!recordOpen)
        return;
    recordOpen = false;
    const qint64 length = end - offset;
    const auto first = features.begin() + qsizetype(recordFirst);
    const auto outside = std::remove_if(first, features.end(),
                                        [length](const auto& f) { return f.last() > length; });
    skipped += int(features.end() - outside);
    features.erase(outside, features.end());
    for (auto it = first; it != features.end(); ++it)
        for (SequenceSpan& part : it->parts) {
            part.start += offset;
            part.end += offset;
        }
}

void FeatureTable::keep(const uchar* s, const uchar* e) {
    const qsizetype room = LineBytes - qsizetype(kept.size());
    if (room > 0)
        kept.append(reinterpret_cast<const char*>(s), size_t(std::min<qsizetype>(e - s, room)));
}

void FeatureTable::keptLine() {
    line(indent, trimmedEnd(view(kept)));
    kept.clear();
}

FeatureTable::LineMode FeatureTable::modeFor(const uchar*& s, const uchar* e) {
    // Keyword lines (FEATURES, ORIGIN, ...) and feature keys are short and always kept.
    if (indent == 0)
        return LineMode::Keep;
    if (!inTable)
        return LineMode::Skip;
    if (indent < QualifierIndent && *s != '/')
        return LineMode::Keep;
    // The lines of features not kept hold nothing wanted: quotes inside them need no tracking.
    if (!inFeature || !wanted)
        return LineMode::Skip;
    if (quoteOpen)
        return qualifier == Qualifier::Other ? LineMode::QuoteScan : LineMode::Keep;
    if (*s != '/')
        return LineMode::Keep;
    // A qualifier not kept (/translation, /note, ...) is only followed to its closing quote.
    // Its name and the start of its value must be in this piece; otherwise the line is kept.
    const auto* eq = static_cast<const uchar*>(std::memchr(s, '=', size_t(e - s)));
    if (!eq || eq + 1 == e || qualifierOf(QByteArrayView(s + 1, eq)) != Qualifier::Other)
        return LineMode::Keep;
    finishQualifier();
    locationDone = true;
    qualifier = Qualifier::Other;
    if (eq[1] != '"')
        return LineMode::Skip;
    quoteOpen = true;
    s = eq + 2;
    return LineMode::QuoteScan;
}

void FeatureTable::scanQuotes(const uchar* s, const uchar* e) {
    if (quoteAtEnd) {
        quoteAtEnd = false;
        if (*s != '"') {
            quoteOpen = false;
            mode = LineMode::Skip;
            return;
        }
        ++s;
    }
    while (s < e) {
        const uchar* q = findByte(s, e, '"');
        if (q == e)
            return;
        if (q + 1 == e) {
            quoteAtEnd = true;
            return;
        }
        if (q[1] != '"') {
            quoteOpen = false;
            mode = LineMode::Skip;
            return;
        }
        s = q + 2;
    }
}

void FeatureTable::line(qsizetype lineIndent, QByteArrayView rest) {
    if (lineIndent == 0) {
        // A keyword line: FEATURES begins the table, every other keyword ends it.
        finishFeature();
        inTable = rest.startsWith("FEATURES") && (rest.size() == 8 || isSpace(uchar(rest[8])));
        return;
    }
    if (lineIndent < QualifierIndent && rest[0] != '/') {
        finishFeature();
        qsizetype k = 0;
        while (k < rest.size() && !isSpace(uchar(rest[k])))
            ++k;
        const QString& name = keyOf(rest.first(k));
        wanted = !name.isEmpty();
        inFeature = true;
        if (!wanted)
            return;
        current = SequenceFeature();
        current.key = name;
        locationDone = locationTooLong = false;
        while (k < rest.size() && isSpace(uchar(rest[k])))
            ++k;
        location.clear();
        add(location, rest.sliced(k));
        return;
    }
    if (quoteOpen) {
        if (qualifier != Qualifier::Other && qsizetype(value.size()) < ValueBytes)
            value += ' ';
        quotedPiece(rest);
    } else if (rest[0] == '/') {
        startQualifier(rest);
    } else if (!locationDone) {
        if (qsizetype(location.size()) + rest.size() > LocationBytes)
            locationTooLong = true;
        else
            add(location, rest);
    }
}

void FeatureTable::startQualifier(QByteArrayView text) {
    finishQualifier();
    locationDone = true;
    const qsizetype eq = text.indexOf('=');
    const QByteArrayView name = text.sliced(1, (eq < 0 ? text.size() : eq) - 1);
    qualifier = qualifierOf(name);
    if (eq < 0)
        return;
    const QByteArrayView v = text.sliced(eq + 1);
    if (!v.isEmpty() && v[0] == '"') {
        quoteOpen = true;
        quotedPiece(v.sliced(1));
    } else if (qualifier != Qualifier::Other) {
        add(value, v.first(std::min(v.size(), ValueBytes)));
    }
}

void FeatureTable::quotedPiece(QByteArrayView text) {
    if (qualifier == Qualifier::Other) {
        // Only the closing quote matters; a doubled quote is part of the value.
        for (qsizetype i = text.indexOf('"'); i >= 0; i = text.indexOf('"', i + 2)) {
            if (i + 1 == text.size() || text[i + 1] != '"') {
                quoteOpen = false;
                return;
            }
        }
        return;
    }
    while (!text.isEmpty()) {
        const qsizetype q = text.indexOf('"');
        const QByteArrayView piece = q < 0 ? text : text.first(q);
        const qsizetype room = std::max<qsizetype>(0, ValueBytes - qsizetype(value.size()));
        add(value, piece.first(std::min(piece.size(), room)));
        if (q < 0)
            return;
        if (q + 1 == text.size() || text[q + 1] != '"') {
            quoteOpen = false;
            return;
        }
        if (qsizetype(value.size()) < ValueBytes)
            value += '"';
        text = text.sliced(q + 2);
    }
}

const QString& FeatureTable::keyOf(QByteArrayView key) {
    static const QString none;
    if (key.isEmpty() || key == "source")
        return none;
    // A table runs gene, CDS, gene, CDS, ...: the last key found is tried first.
    if (lastKey < keyNames.size() && keyNames[lastKey].bytes == key)
        return keyNames[lastKey].text;
    for (std::size_t i = 0; i < keyNames.size(); ++i)
        if (keyNames[i].bytes == key) {
            lastKey = i;
            return keyNames[i].text;
        }
    QString text = key.isValidUtf8() ? QString::fromUtf8(key) : QString::fromLatin1(key);
    if (keyNames.size() < MostSharedKeys) {
        keyNames.push_back({QByteArray(key.data(), key.size()), std::move(text)});
        lastKey = keyNames.size() - 1;
        return keyNames.back().text;
    }
    unsharedKey = std::move(text);
    return unsharedKey;
}

FeatureTable::Qualifier FeatureTable::qualifierOf(QByteArrayView name) {
    return name == "gene"        ? Qualifier::Gene
           : name == "locus_tag" ? Qualifier::LocusTag
           : name == "product"   ? Qualifier::Product
                                 : Qualifier::Other;
}

void FeatureTable::finishQualifier() {
    if (qualifier == Qualifier::None || qualifier == Qualifier::Other) {
        qualifier = Qualifier::None;
        quoteOpen = false;
        return;
    }
    QString* target = qualifier == Qualifier::Gene       ? &current.gene
                      : qualifier == Qualifier::LocusTag ? &current.locusTag
                      : qualifier == Qualifier::Product  ? &current.product
                                                         : nullptr;
    // The first of repeated qualifiers names the feature. A gene and its CDS share their
    // names: the text of the last value of each kind is shared instead of made again.
    if (target && target->isEmpty()) {
        const int kind = int(qualifier) - int(Qualifier::Gene);
        if (value != lastBytes[kind]) {
            lastBytes[kind] = value;
            lastText[kind] = decoded(view(value));
        }
        *target = lastText[kind];
    }
    qualifier = Qualifier::None;
    quoteOpen = false;
    value.clear();
}

void FeatureTable::finishFeature() {
    if (!inFeature)
        return;
    inFeature = false;
    if (!wanted)
        return;
    finishQualifier();
    if (!locationTooLong && parseLocation(view(location), current))
        features.push_back(std::move(current));
    else
        ++skipped;
    current = SequenceFeature();
}

} // namespace readerinput
