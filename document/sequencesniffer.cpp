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
