#include "document/sequencereader.h"

#include "document/readerinput.h"

namespace readerinput {

bool fastaPass(QIODevice& in, Sink& sink) {
    // The sequence is never longer than the file.
    sink.reserveFor(bytesLeft(in));
    StrippedLines lines(sink, true);
    return feedLines(in, lines, sink);
}

} // namespace readerinput
