#include "document/sequencereader.h"

#include "document/numbertoken.h"
#include "document/readerinput.h"

#include <cstring>

using namespace readerinput;

namespace {

// Whether [s, e) starts, after white space, with word followed by white space or its end.
bool startsWithWord(const uchar* s, const uchar* e, const char* word) {
    while (s < e && isSpace(*s))
        ++s;
    const size_t n = std::strlen(word);
    if (size_t(e - s) < n || std::memcmp(s, word, n) != 0)
        return false;
    return s + n == e || isSpace(s[n]);
}

// FASTQ's shape: a '@' header, then, before any other header, a '+' line; or sequence lines
// that fill the rest of a full head (a read longer than the head). first is the '@'.
bool fastqShape(const uchar* first, const uchar* end, bool fullHead) {
    const uchar* p = findLineEnd(first, end);
    bool sequenceLine = false;
    while (p < end) {
        p = skipSpace(p, end);
        if (p == end)
            break;
        if (*p == '+')
            return true;
        if (*p == '@' || *p == '>')
            return false;
        sequenceLine = true;
        p = findLineEnd(p, end);
    }
    return sequenceLine && fullHead;
}

// EMBL's shape: an ID line first, then a line led by another two-letter code (XX, AC, ...).
bool emblShape(const uchar* first, const uchar* end) {
    if (!startsWithWord(first, end, "ID") || end - first < 3 || first[2] == '\n' ||
        first[2] == '\r')
        return false;
    const uchar* p = findLineEnd(first, end);
    while (p < end && (*p == '\n' || *p == '\r'))
        ++p;
    return end - p >= 2 && p[0] >= 'A' && p[0] <= 'Z' &&
           ((p[1] >= 'A' && p[1] <= 'Z') || p[1] == '/') && (end - p == 2 || isSpace(p[2]));
}

} // namespace

SequenceFormat SequenceReader::sniff(QByteArrayView head, const QString& fileName) {
    const auto* begin = reinterpret_cast<const uchar*>(head.data());
    const auto* const end = begin + head.size();
    if (hasByteOrderMark(begin, head.size()))
        begin += 3;
    const uchar* first = begin;
    while (first < end && isSpace(*first))
        ++first;
    if (first == end)
        return SequenceFormat::Fasta;
    // Both are known by their first line and the next: no other kind starts that way.
    if (*first == '@' && fastqShape(first, end, head.size() >= SniffBytes))
        return SequenceFormat::Fastq;
    if (*first == 'I' && emblShape(first, end))
        return SequenceFormat::Embl;

    const bool fasta = *first == '>' || *first == ';';
    const uchar* tokenEnd = first;
    while (tokenEnd < end && !isSpace(*tokenEnd))
        ++tokenEnd;
    NumberToken token(true);
    const bool kor = token.feed(first, tokenEnd) && token.complete();
    bool genBank = false;
    for (const uchar* p = begin; p < end && !genBank;) {
        const uchar* eol = findLineEnd(p, end);
        genBank = startsWithWord(p, eol, "LOCUS") || startsWithWord(p, eol, "ORIGIN");
        if (eol == end)
            break;
        p = eol + 1;
    }

    const int fits = int(fasta) + int(genBank) + int(kor);
    if (fits > 1) {
        const QString name = fileName.mid(fileName.lastIndexOf(u'/') + 1);
        const qsizetype dot = name.lastIndexOf(u'.');
        const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
        if (fasta &&
            (ext == u"fasta" || ext == u"fna" || ext == u"fa" || ext == u"fas" || ext == u"ffn"))
            return SequenceFormat::Fasta;
        if (genBank && (ext == u"seq" || ext == u"gb" || ext == u"gbk" || ext == u"genbank"))
            return SequenceFormat::GenBank;
        if (kor && ext == u"kor")
            return SequenceFormat::Kor;
    }
    if (fasta)
        return SequenceFormat::Fasta;
    if (genBank)
        return SequenceFormat::GenBank;
    if (kor)
        return SequenceFormat::Kor;
    // Any other text is a sequence without header.
    return SequenceFormat::Fasta;
}
