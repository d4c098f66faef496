#include "document/sequencereader.h"

#include "document/readerinput.h"

using namespace readerinput;

bool SequenceReader::readFasta(QIODevice& in, std::vector<QChar>& out) {
    Sink sink(out);
    // The sequence is never longer than the file.
    sink.reserveMore(bytesLeft(in));
    StrippedLines lines(sink, true);
    return feedLines(in, lines);
}
