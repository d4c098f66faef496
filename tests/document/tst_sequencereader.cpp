/*
 * Checks the sequence readers, the format sniffing, the record scan and the .kor writer, mostly by
 * holding them against an independent oracle. Random text in the shape of each format goes through
 * the reader and through the reference, once as a whole buffer and once in small pieces, and the
 * two results must agree. The table-driven tests pin down single decisions instead: which format a
 * head belongs to, where a count or memory limit bites, where a record ends. The test class has no
 * fields, and the generators start from fixed seeds, so the tests can run in any order and a
 * failure can be repeated.
 */
#include "document/korviadata.h"
#include "document/korwriter.h"
#include "document/sequencereader.h"
#include "tests/support/chunkeddevice.h"
#include "tests/support/readeroracle.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <utility>
#include <vector>

// The data tables keep their cells as QVariant, so the types used in addColumn and QFETCH are made
// known to Qt's meta-type system here.
Q_DECLARE_METATYPE(SequenceFormat)
Q_DECLARE_METATYPE(SequenceReader::Status)

// A memory budget as it stands to the store: a byte below what it holds once read, the worst
// case of the count, or plenty.
enum class Budget { BelowHeld, WorstCase, Roomy };
// The macro specialises a Qt template and has to stand at global scope, which is why Budget is
// declared outside the unnamed namespace below.
Q_DECLARE_METATYPE(Budget)

namespace {

using readeroracle::Reader;
using readeroracle::reference;
using readeroracle::Result;
using readeroracle::run;
using readeroracle::toBytes;
using Status = SequenceReader::Status;
using Records = std::vector<SequenceRecord>;

// Random text from the pieces that matter to the three readers.
QByteArray randomText(QRandomGenerator& rng, int pieces) {
    // The pieces are joined without separators, so two of them can form a token: "/" and "/" make
    // an end line, "1e" and "12" a number. Near misses such as "ORIGINAL" sit beside the real
    // keyword. "\n" is listed twice to make line ends more frequent, and the zero byte needs the
    // count form, since a literal would end at it.
    static const QList<QByteArray> parts{"ORIGIN", "ORIGINAL",  "LOCUS",
                                         "//",     "/",         ">",
                                         ";",      " ",         "  ",
                                         "\t",     "\r",        "\n",
                                         "\r\n",   "\n",        "acgt",
                                         "ACGT",   "12",        "0",
                                         "-3",     "+",         "1e5",
                                         ".5",     "1e",        "1e999",
                                         "7.25",   "-",         "N",
                                         "\x85",   "\xa0",      "\xe9",
                                         "\xff",   "\x01",      QByteArray(1, '\0'),
                                         "300 ",   "1 ",        "LOCUS a ",
                                         "> n ",   ">\xc3\xa9", " x"};
    // Zero pieces give an empty text, which the callers do ask for: their lower bound is 0.
    QByteArray b;
    for (int i = 0; i < pieces; ++i)
        b += parts[int(rng.bounded(qsizetype(parts.size())))];
    return b;
}

// FASTQ records with random names, bases, wrapping, line ends and blank lines; now and then one
// is damaged (a quality of another length, no '+' line, a cut end), or EMBL text from the pieces
// that matter to its reader after an ID and an SQ line.
QByteArray randomFastq(QRandomGenerator& rng, int records) {
    // Besides the usual line ends there is a lone carriage return and two with white space before
    // the line feed, which the reader has to treat just as the reference does.
    static const char* const ends[] = {"\n", "\r\n", "\r", " \n", "\t\n"};
    // Draws anew on each call, so the lines of one record can end differently.
    auto end = [&] { return QByteArray(ends[rng.bounded(5)]); };
    QByteArray b;
    for (int i = 0; i < records; ++i) {
        // One record in six is preceded by an empty line.
        if (rng.bounded(6) == 0)
            b += end();
        b += "@r" + QByteArray::number(i) + (rng.bounded(2) ? " 1:N:0:#ATCACG" : "") + end();
        // The upper bound is exclusive: 0 to 29 bases. A record without bases gets no sequence
        // line at all.
        const int bases = int(rng.bounded(0, 30));
        QByteArray seq;
        for (int k = 0; k < bases; ++k)
            seq += "ACGTNacgt-"[rng.bounded(10)];
        // At least 1, because the loops below step by this width and would not end with 0. With 7
        // bases and a wrap of 3 the lines hold 3, 3 and 1 characters.
        const int wrap = int(rng.bounded(1, 12));
        for (int k = 0; k < bases; k += wrap)
            b += seq.mid(k, wrap) + end();
        // Of the 40 values, 0 drops the '+' line, 1 makes the quality one longer than the bases
        // and 2 makes it one shorter. The other 37 leave the record whole.
        const int damage = int(rng.bounded(40));
        if (damage != 0)
            b += (rng.bounded(2) ? "+" : "+r" + QByteArray::number(i)) + end();
        // For a record without bases, damage 2 gives -1; both loops below then run zero times, so
        // the quality is simply empty and the record is not damaged after all.
        int quality = bases + (damage == 1 ? 1 : damage == 2 ? -1 : 0);
        // The quality alphabet includes '@' and '+', so a wrapped quality line can start like a
        // header or a separator. Only counting characters against the bases tells them apart.
        QByteArray qual;
        for (int k = 0; k < quality; ++k)
            qual += "I#@+!~A"[rng.bounded(7)];
        for (int k = 0; k < quality; k += wrap)
            b += qual.mid(k, wrap) + end();
        // With no bases there is no quality line either; half of these records get an empty line
        // in its place, so both spellings occur.
        if (bases == 0 && rng.bounded(2))
            b += end();
    }
    // About one text in 30 loses its last one to three bytes, which may cut into a line end or
    // into the quality.
    if (!b.isEmpty() && rng.bounded(30) == 0)
        b.chop(int(rng.bounded(1, 4)));
    return b;
}

// Builds EMBL-like text. Half of the results open with a complete ID and SQ line, so that the
// pieces that follow fall into the sequence part; the others leave it to chance whether such lines
// come about.
QByteArray randomEmbl(QRandomGenerator& rng, int pieces) {
    // Line codes appear bare, with their blanks and, as "IDX", as a near miss. Numbers and blank
    // runs imitate the position counts around sequence lines.
    static const QList<QByteArray> parts{"ID", "ID   ", "x;",    "SQ",    "SQ   Sequence 4 BP;",
                                         "FT", "FT   ", "XX",    "//",    "/",
                                         " ",  "  ",    "     ", "\t",    "\r",
                                         "\n", "\r\n",  "\n",    "acgt",  "ACGT",
                                         "12", "60",    "0",     "  120", "-",
                                         "N",  "\x85",  "\xa0",  "\xe9",  "\x01",
                                         ";",  "IDX"};
    QByteArray b = rng.bounded(2) ? "ID   first;\nSQ\n" : "";
    for (int i = 0; i < pieces; ++i)
        b += parts[int(rng.bounded(qsizetype(parts.size())))];
    return b;
}

// Percent-encoding turns control bytes, zero bytes and bytes above 127 into plain ASCII, so the
// log shows exactly which bytes were read. Only the first 200 bytes are printed; a difference
// further on has to be found by other means.
QString describe(const QByteArray& b) {
    return QString::fromLatin1(b.left(200).toPercentEncoding());
}

} // namespace

// Qt Test calls each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name without the ending, which then runs once per row and picks up its
// cells with QFETCH.
class TestSequenceReader : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the first bytes of a file, its name and the format expected from the two.
    // Many names point to another format on purpose, to show that content comes before the
    // extension.
    void sniff_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("name");
        QTest::addColumn<SequenceFormat>("format");
        using F = SequenceFormat;
        QTest::newRow("fasta header") << QByteArray(">x\nACGT\n") << "a.kor" << F::Fasta;
        QTest::newRow("fasta after blanks") << QByteArray("\n \t>x\nAC") << "a.gb" << F::Fasta;
        QTest::newRow("fasta comment") << QByteArray(";c\nAC") << "" << F::Fasta;
        QTest::newRow("locus") << QByteArray("LOCUS  X 10 bp\nDEFINITION y\n") << "a.fa"
                               << F::GenBank;
        // An ORIGIN line is enough for GenBank even without LOCUS and after a line of other text;
        // the next row allows blanks around the word.
        QTest::newRow("origin only")
            << QByteArray("junk\nORIGIN\n 1 acgt\n//\n") << "a.txt" << F::GenBank;
        QTest::newRow("origin indented")
            << QByteArray("x\n   ORIGIN  \r\n 1 ac") << "" << F::GenBank;
        QTest::newRow("ORIGINAL is no keyword")
            << QByteArray("ORIGINAL text\n") << "a.gb" << F::Fasta;
        // The word counts only when it comes first on its line. Here it follows other text, so not
        // even the .gbk extension makes this GenBank.
        QTest::newRow("origin inside a note")
            << QByteArray("x\n  /note=\"ORIGIN of replication\"\n") << "a.gbk" << F::Fasta;
        QTest::newRow("kor") << QByteArray("300 1 1 4 40 750\n") << "a.fa" << F::Kor;
        QTest::newRow("kor signed") << QByteArray("  -3 1\n") << "" << F::Kor;
        QTest::newRow("kor decimal") << QByteArray("+2.5e3\n") << "" << F::Kor;
        // A number must be followed by white space to count as the start of a .kor file.
        QTest::newRow("number glued to text") << QByteArray("300abc\n") << "a.kor" << F::Fasta;
        QTest::newRow("headerless") << QByteArray("ACGTACGT\n") << "a.gb" << F::Fasta;
        QTest::newRow("empty") << QByteArray() << "a.kor" << F::Fasta;
        QTest::newRow("blank") << QByteArray(" \n\r\n\t") << "a.gb" << F::Fasta;
        // The length is passed because the text contains a zero byte, at which the literal would
        // otherwise end.
        QTest::newRow("binary") << QByteArray("\x01\xff\x00\x7f", 4) << "a.kor" << F::Fasta;
        // Content that fits two readers: the extension picks, else FASTA, GenBank, .kor.
        const QByteArray fastaGb(">x\nACGT\nORIGIN\n 1 ac\n");
        QTest::newRow("fasta+gb, .gb") << fastaGb << "/d/a.gb" << F::GenBank;
        QTest::newRow("fasta+gb, .GBK") << fastaGb << "A.GBK" << F::GenBank;
        QTest::newRow("fasta+gb, .seq") << fastaGb << "x.seq" << F::GenBank;
        QTest::newRow("fasta+gb, .genbank") << fastaGb << "x.genbank" << F::GenBank;
        QTest::newRow("fasta+gb, .fa") << fastaGb << "x.fa" << F::Fasta;
        // The extension can choose only among readers that fit the content. This text does not
        // start with a number, so .kor is ruled out and the fixed order decides for FASTA.
        QTest::newRow("fasta+gb, .kor") << fastaGb << "x.kor" << F::Fasta;
        QTest::newRow("fasta+gb, none") << fastaGb << "x" << F::Fasta;
        // The dot belongs to a directory, so the file has no extension and the fixed order
        // applies.
        QTest::newRow("fasta+gb, dir dots") << fastaGb << "/tmp/my.gb/x" << F::Fasta;
        const QByteArray korGb("300 1\nORIGIN\n");
        QTest::newRow("kor+gb, .kor") << korGb << "/tmp/my.seqs/a.kor" << F::Kor;
        QTest::newRow("kor+gb, .KOR") << korGb << "A.KOR" << F::Kor;
        // An extension that names neither fitting reader counts as none: GenBank comes before .kor
        // in the order.
        QTest::newRow("kor+gb, .fasta") << korGb << "a.fasta" << F::GenBank;
        QTest::newRow("kor+gb, .seq") << korGb << "a.seq" << F::GenBank;
        QTest::newRow("kor+gb, dir dots") << korGb << "/tmp/x.kor/a" << F::GenBank;
        // FASTQ and EMBL by their first line and the next, whatever the name.
        const QByteArray fq = "@r1 1:N:0:ATCACG\nACGT\n+\nIIII\n";
        QTest::newRow("fastq") << fq << "reads.fa" << F::Fastq;
        QTest::newRow("fastq after blanks") << "\n\t " + fq << "" << F::Fastq;
        QTest::newRow("fastq wrapped") << QByteArray("@r\nAC\nGT\n+\nII\nII\n") << "" << F::Fastq;
        QTest::newRow("fastq without bases") << QByteArray("@r\n+\n") << "a.kor" << F::Fastq;
        // "@long\n" takes 6 bytes, so the bases fill the head to exactly SniffBytes and no '+'
        // line is in sight. A full head may have been cut inside a long read and is still taken as
        // FASTQ, whereas the short "@r1\n" further down is not.
        QTest::newRow("fastq read longer than the head")
            << "@long\n" +
                   QByteArray(SequenceReader::SniffBytes, 'A').left(SequenceReader::SniffBytes - 6)
            << "" << F::Fastq;
        // A blank right after '@' means there is no read name, so the line is not a FASTQ header.
        QTest::newRow("'@' text") << QByteArray("@ a note\nACGT\n") << "a.fq" << F::Fasta;
        // The '>' line comes before the '+', so this is no FASTQ record even though both marks are
        // present.
        QTest::newRow("'@' text, then a header")
            << QByteArray("@x\nAC\n>h\n+\n") << "a.fq" << F::Fasta;
        QTest::newRow("'@' alone") << QByteArray("@r1\n") << "a.fq" << F::Fasta;
        const QByteArray embl = "ID   X56734; SV 1; linear; mRNA; STD; PLN; 1859 BP.\nXX\n";
        QTest::newRow("embl") << embl << "a.gb" << F::Embl;
        QTest::newRow("embl, CRLF") << QByteArray("ID   X;\r\nAC   X;\r\n") << "a" << F::Embl;
        // Both the ORIGIN line and the .seq extension speak for GenBank, but the ID line followed
        // by an XX line decides first.
        QTest::newRow("embl with ORIGIN in a note")
            << embl + "FT                   /note=\"x\"\nORIGIN\n"
            << "a.seq" << F::Embl;
        // "ID" alone proves little: the next line must look like EMBL too. This row and the two
        // after it fail on the next line, on the code itself and on the lack of a next line.
        QTest::newRow("ID text") << QByteArray("ID card\nacgt\n") << "" << F::Fasta;
        QTest::newRow("IDs") << QByteArray("IDS  x\nXX\n") << "" << F::Fasta;
        QTest::newRow("ID line alone") << QByteArray("ID   X;\n") << "" << F::Fasta;
        // One reader fits: the name has no say.
        QTest::newRow("DATA.FASTA holding kor")
            << QByteArray("5 1 1 2 40 750\n") << "DATA.FASTA" << F::Kor;
        QTest::newRow("a.kor holding fasta")
            << QByteArray(">h\nAC\n") << "/tmp/my.seqs/a.kor" << F::Fasta;
    }
    void sniff() {
        QFETCH(QByteArray, head);
        QFETCH(QString, name);
        QFETCH(SequenceFormat, format);
        QCOMPARE(SequenceReader::sniff(head, name), format);
    }

    // Every reader against its reference on random text, read at once and in random pieces
    // (so every state of a line is cut by a block end somewhere).
    void matchesReference_data() {
        // The reader travels as its integer value and is cast back in the test, where the same
        // value also shifts the seed.
        QTest::addColumn<int>("reader");
        QTest::newRow("genbank") << int(Reader::GenBank);
        QTest::newRow("fasta") << int(Reader::Fasta);
        QTest::newRow("kor") << int(Reader::Kor);
        QTest::newRow("fastq") << int(Reader::Fastq);
        QTest::newRow("embl") << int(Reader::Embl);
    }
    void matchesReference() {
        QFETCH(int, reader);
        const Reader r = Reader(reader);
        // A fixed seed makes each run draw the same texts, and adding the reader's number gives
        // each row texts of its own.
        QRandomGenerator rng(20240611u + quint32(reader));
        for (int i = 0; i < 3000; ++i) {
            QByteArray text = randomText(rng, int(rng.bounded(0, 40)));
            // Random text seldom starts with a usable .kor head, so half of the texts get one;
            // otherwise the part after the head would hardly be tested. The GenBank line below
            // serves the same end.
            if (r == Reader::Kor && rng.bounded(2))
                text.prepend("300 1 1 4 40 750\n1 0 1 0 1 0 1 0 1 0 1 \n0 \n8\n");
            if (r == Reader::GenBank && rng.bounded(2))
                text.prepend("LOCUS x\nORIGIN\n");
            // Three in four texts are built from records, the rest stay random text, so that both
            // accepted and refused input occur.
            if (r == Reader::Fastq && rng.bounded(4))
                text = randomFastq(rng, int(rng.bounded(0, 6)));
            if (r == Reader::Embl)
                text = randomEmbl(rng, int(rng.bounded(0, 40)));
            const Result want = reference(r, text);

            QBuffer whole(&text);
            whole.open(QIODevice::ReadOnly);
            const Result a = run(r, whole);
            // The seed is the round number, so the cuts fall at other places in each round. Pieces
            // hold at most 5 bytes, which splits keywords, numbers and two-byte line ends.
            ChunkedDevice pieces(text, ChunkedDevice::Random{quint32(i), 5});
            const Result b = run(r, pieces);
            // The outcome, the problem text, the ORIGIN flag and the .kor values must agree for
            // refused input as well; only the sequence is left out then. A plain condition is used
            // rather than QCOMPARE so that the input can be printed before the test stops.
            for (const Result* got : {&a, &b}) {
                // A refused reading's sequence is of no use.
                if ((want.ok && got->sequence != want.sequence) ||
                    got->foundOrigin != want.foundOrigin || !(got->data == want.data) ||
                    got->ok != want.ok || got->problem != want.problem) {
                    qWarning("input: %s", qPrintable(describe(text)));
                    qWarning("got:   %s", qPrintable(describe(got->sequence)));
                    qWarning("want:  %s", qPrintable(describe(want.sequence)));
                    qWarning("problem: %s / %s", qPrintable(got->problem),
                             qPrintable(want.problem));
                    QFAIL("reader and reference differ");
                }
            }
        }
    }

    // Inputs larger than a read block, cut at random places.
    void largeInputMatchesReference() {
        // Each of the three texts has a generator of its own, so changing how one is built leaves
        // the others as they were.
        QRandomGenerator rng(7u);
        QByteArray text;
        while (text.size() < 3 * 1024 * 1024)
            text += randomText(rng, 64);
        QByteArray fastq;
        for (QRandomGenerator fq(8u); fastq.size() < 3 * 1024 * 1024;)
            fastq += randomFastq(fq, 1);
        QByteArray embl;
        for (QRandomGenerator e(9u); embl.size() < 3 * 1024 * 1024;)
            embl += randomEmbl(e, 64);
        for (Reader r :
             {Reader::GenBank, Reader::Fasta, Reader::Kor, Reader::Fastq, Reader::Embl}) {
            // A copy, because the GenBank case puts a line in front and the shared text must stay
            // unchanged for the readers after it.
            QByteArray input = r == Reader::Fastq ? fastq : r == Reader::Embl ? embl : text;
            // With ORIGIN as the first line the sequence starts at once, instead of wherever the
            // random pieces happen to form that keyword.
            if (r == Reader::GenBank)
                input.prepend("ORIGIN\n");
            const Result want = reference(r, input);
            QBuffer buffer(&input);
            buffer.open(QIODevice::ReadOnly);
            const Result got = run(r, buffer);
            QCOMPARE(got.ok, want.ok);
            QCOMPARE(got.problem, want.problem);
            // For refused input, agreement on the outcome and the problem is the whole check.
            if (!want.ok)
                continue;
            // A difference in size is reported as two numbers. The contents go through QVERIFY,
            // which does not format megabytes of text for the log.
            QCOMPARE(got.sequence.size(), want.sequence.size());
            QVERIFY(got.sequence == want.sequence);
            QVERIFY(got.data == want.data);
        }
    }

    void piecesReallyArriveInPieces() {
        ChunkedDevice d(QByteArray(1000, 'A'), ChunkedDevice::Random{1u, 5});
        PackedSequence out;
        QVERIFY(SequenceReader::readFasta(d, out));
        QCOMPARE(out.size(), qint64(1000));
        // Pieces of at most 5 bytes need at least 1000 / 5 = 200 reads. Should the device hand out
        // more at a time, the tests that rely on cut lines would still pass but prove much less.
        QVERIFY(d.reads() >= 200);
    }

    void deviceFailure_data() {
        QTest::addColumn<int>("reader");
        QTest::newRow("genbank") << int(Reader::GenBank);
        QTest::newRow("fasta") << int(Reader::Fasta);
        QTest::newRow("kor") << int(Reader::Kor);
        QTest::newRow("fastq") << int(Reader::Fastq);
        QTest::newRow("embl") << int(Reader::Embl);
    }
    void deviceFailure() {
        QFETCH(int, reader);
        // The text is 17 + 7 + 5000 = 5024 bytes long, so the failure set at 2000 comes in the
        // middle of the data, not at its end.
        const QByteArray text = "300 1 1 4 40 750\nORIGIN\n" + QByteArray(5000, 'a');
        ChunkedDevice failing(text, ChunkedDevice::Random{3u, 64}, 2000);
        QVERIFY(!run(Reader(reader), failing).ok);
        QBuffer closed;
        // The message must be announced before the call that causes it, and Qt Test fails the test
        // if it does not come. The buffer is deliberately left unopened.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("device not open"));
        QVERIFY(!run(Reader(reader), closed).ok);
    }

    // A store being built is appended to and finished; a finished one is started afresh.
    void readersAppend() {
        PackedSequence out;
        // The store is not finished yet, so the first reading goes behind this "x" and gives
        // "xAC". That reading finishes the store, and the second one therefore replaces the
        // content instead of making it "xACAC".
        out.append("x", 1);
        QByteArray b(">h\nAC\n");
        QBuffer buffer(&b);
        buffer.open(QIODevice::ReadOnly);
        QVERIFY(SequenceReader::readFasta(buffer, out));
        QCOMPARE(toBytes(out), QByteArray("xAC"));
        QVERIFY(out.isFinished());
        // The first reading left the buffer at its end.
        buffer.seek(0);
        QVERIFY(SequenceReader::readFasta(buffer, out));
        QCOMPARE(toBytes(out), QByteArray("AC"));
    }

    void readKorStartsFromDefaults() {
        KorviaData d;
        // Values that differ from the defaults are set first. The text holds only two numbers,
        // which become kVal and modVal; the other fields checked must be back at their defaults
        // and not keep what the caller had in them.
        d.kVal = 77;
        d.zVal = -5;
        d.filter[3] = false;
        QByteArray b("12 3\n");
        QBuffer buffer(&b);
        buffer.open(QIODevice::ReadOnly);
        PackedSequence out;
        QVERIFY(SequenceReader::readKor(buffer, out, d));
        QCOMPARE(d.kVal, 12);
        QCOMPARE(d.modVal, 3);
        QCOMPARE(d.zVal, 40);
        QVERIFY(d.filter[3]);
        QCOMPARE(d.endNuc, 0);
    }

    // The oracle's checks (limits, records, each record alone) on random text.
    void oracleChecks_data() {
        QTest::addColumn<int>("reader");
        QTest::newRow("genbank") << int(Reader::GenBank);
        QTest::newRow("fasta") << int(Reader::Fasta);
        QTest::newRow("kor") << int(Reader::Kor);
        QTest::newRow("fastq") << int(Reader::Fastq);
        QTest::newRow("embl") << int(Reader::Embl);
    }
    void oracleChecks() {
        QFETCH(int, reader);
        const Reader r = Reader(reader);
        // Another base seed than in matchesReference, so the oracle sees other texts.
        QRandomGenerator rng(777u + quint32(reader));
        for (int i = 0; i < 400; ++i) {
            QByteArray text = randomText(rng, int(rng.bounded(0, 60)));
            if (r == Reader::GenBank && rng.bounded(2))
                text.prepend("LOCUS first\nORIGIN\n");
            if (r == Reader::Fastq)
                text = randomFastq(rng, int(rng.bounded(0, 6)));
            if (r == Reader::Embl)
                text = randomEmbl(rng, int(rng.bounded(0, 60)));
            // The oracle returns an empty string when all its checks hold, otherwise a description
            // of the first thing to report, which is printed after the input.
            const QString error = readeroracle::check(r, text);
            if (!error.isEmpty()) {
                qWarning("input: %s", qPrintable(describe(text)));
                QFAIL(qPrintable(error));
            }
        }
    }

    // A limit of exactly the count holds, white space and blanks at the end of the last line
    // included (they are dropped, so they do not count); one less refuses.
    void countLimit_data() {
        QTest::addColumn<SequenceFormat>("format");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("count");
        const QByteArray flags = "1 1 1 1 1 1 1 1 1 1 1 \n1 \n";
        QTest::newRow("fasta") << SequenceFormat::Fasta << QByteArray(">a\nACGT  \t\nAC   ") << 6;
        QTest::newRow("fasta two records")
            << SequenceFormat::Fasta << QByteArray(">a\nACGT\n>b\nAC \n") << 6;
        // Position numbers and the blanks between groups do not count: 4 + 4 on the first line and
        // 2 on the second make 10.
        QTest::newRow("genbank") << SequenceFormat::GenBank
                                 << QByteArray("ORIGIN\n 1 acgt acgt   \n 9 ac  \n//\n") << 10;
        QTest::newRow("kor") << SequenceFormat::Kor
                             << "300 1 1 4 40 750\n" + flags + "5\nACGTA   \n"
                             << 5;
        // The first number does not fit in 32 bits. It must still be taken as part of the head and
        // not counted as sequence, so only "AC" remains.
        QTest::newRow("kor, long number first")
            << SequenceFormat::Kor << QByteArray("123456789012 1\nAC\n") << 2;
    }
    void countLimit() {
        QFETCH(SequenceFormat, format);
        QFETCH(QByteArray, text);
        QFETCH(int, count);
        for (const bool pieces : {false, true}) {
            // The same text is read with the exact count and with one less, so for a count of 6
            // the limit 6 must pass and 5 must give TooLong.
            for (const int limit : {count, count - 1}) {
                QBuffer whole(&text);
                whole.open(QIODevice::ReadOnly);
                ChunkedDevice chunked(text, ChunkedDevice::Fixed{3});
                // The cast gives both branches the common base type; without it the conditional
                // would have two unrelated device types.
                QIODevice& in = pieces ? static_cast<QIODevice&>(chunked) : whole;
                PackedSequence out;
                KorviaData d;
                SequenceReader::Limits limits;
                limits.maxCount = limit;
                const Status s = SequenceReader::read(format, in, out, d, limits);
                QCOMPARE(s, limit == count ? Status::Ok : Status::TooLong);
                // This holds for the refused reading too: the store may not grow past what the
                // limit allows before the reader notices the excess.
                QVERIFY(out.heldBytes() <= PackedSequence::worstCaseBytes(limit));
                if (s == Status::Ok)
                    QCOMPARE(out.size(), qint64(count));
            }
        }
    }

    // However the store grows (size known or not), it never holds more than the budget; a
    // count known ahead fits a budget of its worst case, and a budget below what the store
    // holds once read is refused whatever is known ahead. Genome-like content: bases in both
    // cases, N runs, line ends.
    void memoryBudget_data() {
        QTest::addColumn<bool>("sizeKnown");
        QTest::addColumn<bool>("countKnown");
        QTest::addColumn<Budget>("budget");
        QTest::addColumn<Status>("status");
        QTest::newRow("known size, below what is held")
            << true << false << Budget::BelowHeld << Status::NoMemory;
        QTest::newRow("unknown size, below what is held")
            << false << false << Budget::BelowHeld << Status::NoMemory;
        QTest::newRow("unknown size, roomy") << false << false << Budget::Roomy << Status::Ok;
        QTest::newRow("count known, its worst case")
            << false << true << Budget::WorstCase << Status::Ok;
        QTest::newRow("count known, below what is held")
            << false << true << Budget::BelowHeld << Status::NoMemory;
        // Here only the size of the file is known, so the budget is the worst case of all its
        // bytes, line ends included, which is slightly more than the sequence itself needs.
        QTest::newRow("plain file size, the worst case of the file's size")
            << true << false << Budget::WorstCase << Status::Ok;
    }
    void memoryBudget() {
        QFETCH(bool, sizeKnown);
        QFETCH(bool, countKnown);
        QFETCH(Budget, budget);
        QFETCH(Status, status);
        QByteArray text;
        QByteArray sequence;
        // Of every 50 lines the first five are N runs; of the others, each line whose number
        // divides by 7 is lower case. At 60 characters a line the loop stops after 50,000 lines,
        // with 3,000,000 characters of sequence and 3,050,000 bytes of text.
        for (int line = 0; sequence.size() < 3 * 1000 * 1000; ++line) {
            const QByteArray piece = line % 50 < 5   ? QByteArray(60, 'N')
                                     : line % 7 == 0 ? QByteArray("acgtacgtta").repeated(6)
                                                     : QByteArray("ACGGTCATTG").repeated(6);
            sequence += piece;
            text += piece + '\n';
        }
        const qint64 n = sequence.size();
        // Opens a new device for each call, so both readings start at the first byte. The buffer
        // can tell its size ahead; the chunked device stands for a pipe that cannot.
        auto read = [&](const SequenceReader::Limits& limits, PackedSequence& out) {
            QBuffer buffer(&text);
            buffer.open(QIODevice::ReadOnly);
            ChunkedDevice pipe(text, ChunkedDevice::Fixed{64 * 1024});
            QIODevice& in = sizeKnown ? static_cast<QIODevice&>(buffer) : pipe;
            KorviaData d;
            return SequenceReader::read(SequenceFormat::Fasta, in, out, d, limits);
        };
        // Read without limits first, because the size the finished store holds is only known
        // afterwards. One byte less than that is the BelowHeld budget.
        PackedSequence unbounded;
        QCOMPARE(read({}, unbounded), Status::Ok);
        QCOMPARE(toBytes(unbounded), sequence);
        SequenceReader::Limits limits;
        // -1 leaves the count unknown, so the store has to grow as the data comes in.
        limits.reserveCount = countKnown ? n : -1;
        limits.memoryBytes =
            budget == Budget::BelowHeld ? unbounded.heldBytes() - 1
            : budget == Budget::WorstCase
                ? PackedSequence::worstCaseBytes(sizeKnown ? qint64(text.size()) : n)
                : 8 * n;
        PackedSequence out;
        QCOMPARE(read(limits, out), status);
        // Checked whether or not the reading was refused: a refusal must not leave the store above
        // its budget.
        QVERIFY(out.heldBytes() <= limits.memoryBytes);
        if (status == Status::Ok)
            QCOMPARE(toBytes(out), sequence);
    }

    void scanRecords_data() {
        QTest::addColumn<SequenceFormat>("format");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<qint64>>("lengths");
        using F = SequenceFormat;
        // The name is the first word after '>', with blanks before it skipped. A header followed
        // directly by another one is a record of length 0, not a missing one.
        QTest::newRow("fasta") << F::Fasta
                               << QByteArray(">one first\nACGT\nAC\n>two\n>  three x\nG\n")
                               << QStringList{"one", "two", "three"} << QList<qint64>{6, 0, 1};
        // Bases ahead of the first '>' form a record with an empty name, and a ';' line neither
        // starts a record nor adds to the length.
        QTest::newRow("fasta, sequence before the first header")
            << F::Fasta << QByteArray("ACG\n;note\n>b\nTT\n") << QStringList{"", "b"}
            << QList<qint64>{3, 2};
        QTest::newRow("fasta without header")
            << F::Fasta << QByteArray("AC\nGT\n") << QStringList{""} << QList<qint64>{4};
        QTest::newRow("fasta, white space only")
            << F::Fasta << QByteArray(" \n\t\n") << QStringList{} << QList<qint64>{};
        // The second name is not valid UTF-8 and is read as Latin-1 instead, so both headers give
        // the same name.
        QTest::newRow("fasta, UTF-8 and Latin-1 names")
            << F::Fasta << QByteArray(">S\xc3\xa9q\nA\n>S\xe9q\nC\n")
            << QStringList{QString::fromUtf8("S\xc3\xa9q"), QString::fromUtf8("S\xc3\xa9q")}
            << QList<qint64>{1, 1};
        // The name of 300 characters is cut to 256, and the carriage returns count neither in
        // names nor in lengths.
        QTest::newRow("fasta, CRLF and a long name")
            << F::Fasta << ">" + QByteArray(300, 'n') + " d\r\nAC\r\n>x\r\nG"
            << QStringList{QString(256, u'n'), "x"} << QList<qint64>{2, 1};
        QTest::newRow("genbank")
            << F::GenBank
            << QByteArray("LOCUS       NC_1   24 bp\nDEFINITION  x.\nORIGIN\n 1 acgt acgt\n//\n"
                          "LOCUS NC_2\nORIGIN\n 1 gg\n//\n")
            << QStringList{"NC_1", "NC_2"} << QList<qint64>{8, 2};
        // After an end line, an ORIGIN without LOCUS opens an unnamed record. A LOCUS followed by
        // another LOCUS still counts, with length 0.
        QTest::newRow("genbank, ORIGIN without LOCUS, LOCUS without ORIGIN")
            << F::GenBank
            << QByteArray("ORIGIN\n 1 aa\n//\nLOCUS a\nLOCUS b\nORIGIN\n 1 c\n//\n"
                          "ORIGIN\n 1 ttt\n")
            << QStringList{"", "a", "b", ""} << QList<qint64>{2, 0, 1, 3};
        // Once ORIGIN is passed only the end line closes the sequence, so the letters of "LOCUS b"
        // are added to "aa": 2 + 5 + 1 = 8.
        QTest::newRow("genbank, LOCUS inside the sequence is sequence")
            << F::GenBank << QByteArray("LOCUS a\nORIGIN\n 1 aa\nLOCUS b\n//\n") << QStringList{"a"}
            << QList<qint64>{8};
        QTest::newRow("genbank, LOCUSX is no LOCUS")
            << F::GenBank << QByteArray("LOCUSX a\nORIGIN\n 1 aa\n//\n") << QStringList{""}
            << QList<qint64>{2};
        QTest::newRow("kor has none")
            << F::Kor << QByteArray("300 1 1 4 40 750\nACGT\n") << QStringList{} << QList<qint64>{};
    }
    void scanRecords() {
        QFETCH(SequenceFormat, format);
        QFETCH(QByteArray, text);
        QFETCH(QStringList, names);
        QFETCH(QList<qint64>, lengths);
        Records want;
        for (qsizetype i = 0; i < names.size(); ++i)
            want.push_back({names[i], lengths[i]});
        // 0 stands for the whole buffer; the others are piece sizes. The chunked device is built
        // in either case, hence the lower bound of 1 for its size.
        for (int chunk : {0, 1, 5}) {
            QBuffer whole(&text);
            whole.open(QIODevice::ReadOnly);
            ChunkedDevice pieces(text, ChunkedDevice::Fixed{std::max(chunk, 1)});
            QIODevice& in = chunk ? static_cast<QIODevice&>(pieces) : whole;
            bool ok = false;
            QCOMPARE(SequenceReader::scanRecords(in, format, &ok), want);
            QVERIFY(ok);
        }

        // Each record alone: the part of the whole reading that its length says.
        QBuffer buffer(&text);
        buffer.open(QIODevice::ReadOnly);
        PackedSequence all;
        KorviaData d;
        QCOMPARE(SequenceReader::read(format, buffer, all, d), Status::Ok);
        const QByteArray whole = toBytes(all);
        // Start of the current record within the whole reading. For lengths 6, 0 and 1 the records
        // start at 0, 6 and 6, so an empty record yields nothing and does not shift the next.
        qint64 at = 0;
        for (int i = 0; i < int(want.size()); ++i) {
            buffer.seek(0);
            PackedSequence one;
            // The "x" shows that a record is appended to an unfinished store rather than replacing
            // what it holds.
            one.append("x", 1);
            QCOMPARE(SequenceReader::readRecord(format, buffer, i, one), Status::Ok);
            QCOMPARE(toBytes(one), "x" + whole.mid(at, want[size_t(i)].length));
            at += want[size_t(i)].length;
        }
        // The lengths must add up to the whole sequence, leaving no character outside a record. A
        // .kor file lists no records, so there the sum stays 0.
        if (format != SequenceFormat::Kor)
            QCOMPARE(at, qint64(whole.size()));
        buffer.seek(0);
        QCOMPARE(SequenceReader::countCharacters(buffer, format), qint64(whole.size()));
        buffer.seek(0);
        PackedSequence none;
        // An index just past the last record is no error and leaves the store empty. For .kor,
        // which has no records to choose from, the same call fails.
        QCOMPARE(SequenceReader::readRecord(format, buffer, int(want.size()), none),
                 format == SequenceFormat::Kor ? Status::Failed : Status::Ok);
        QVERIFY(none.empty());
    }

    // A record read alone stops at its end: the rest of the file is not read.
    void readRecordStopsAtItsEnd() {
        QByteArray text = ">a\nACGT\n>b\nGG\n>c\n" + QByteArray(8 * 1024 * 1024, 'T') + "\n";
        // The device fails after 64 KiB, while the third record alone holds 8 MiB. Success for
        // record 1 therefore shows that reading stopped soon after its end.
        ChunkedDevice in(text, ChunkedDevice::Fixed{4096}, 64 * 1024);
        PackedSequence out;
        QCOMPARE(SequenceReader::readRecord(SequenceFormat::Fasta, in, 1, out), Status::Ok);
        QCOMPARE(toBytes(out), QByteArray("GG"));
        ChunkedDevice again(text, ChunkedDevice::Fixed{4096}, 64 * 1024);
        bool ok = false;
        // The last argument is the index of the last record wanted, so the scan returns a and b
        // and stops before it meets the failure inside c.
        QCOMPARE(SequenceReader::scanRecords(again, SequenceFormat::Fasta, &ok, 1),
                 (Records{{"a", 4}, {"b", 2}}));
        QVERIFY(ok);
        // Reading on into the failing part fails.
        ChunkedDevice failing(text, ChunkedDevice::Fixed{4096}, 64 * 1024);
        QCOMPARE(SequenceReader::readRecord(SequenceFormat::Fasta, failing, 2, out),
                 Status::Failed);
    }

    void writerCharacters() {
        // Characters on both sides of the one-byte limit: 0xff is the last that fits, 0x100 the
        // first that does not. The seven here and the 40 from the loop make the 47 expected in the
        // output.
        std::vector<QChar> seq{QChar(u'A'),
                               QChar(char16_t(0xe9)),
                               QChar(char16_t(0xff)),
                               QChar(char16_t(0x263a)),
                               QChar(char16_t(0x100)),
                               QChar(char16_t(0x85)),
                               QChar(u'-')};
        // Enough to reach the vectorised part as well.
        for (int i = 0; i < 40; ++i)
            seq.push_back(QChar(char16_t(i % 3 ? 0x41 + i : 0x1234)));
        // The expected bytes are worked out one by one: a code below 256 is kept as that byte,
        // anything else becomes '?'.
        QByteArray expectedSeq;
        for (QChar c : seq)
            expectedSeq.append(c.unicode() < 256 ? char(c.unicode()) : '?');
        QByteArray written;
        QBuffer buffer(&written);
        buffer.open(QIODevice::WriteOnly);
        KorviaData d(int(seq.size()));
        QVERIFY(KorWriter::write(buffer, d, seq));
        QCOMPARE(written,
                 "300 1 1 47 40 750\n1 1 1 1 1 1 1 1 1 1 1 \n1 \n47\n" + expectedSeq + "\n");
        // The store keeps each character as the same byte: it writes the same.
        QByteArray fromStore;
        // The store has already reduced the characters to bytes, so writing from it must give the
        // same file as writing from the QChar vector, question marks included.
        QBuffer storeBuffer(&fromStore);
        storeBuffer.open(QIODevice::WriteOnly);
        QVERIFY(KorWriter::write(storeBuffer, d,
                                 PackedSequence::fromChars(seq.data(), qint64(seq.size()))));
        QCOMPARE(fromStore, written);
    }

    void writerDeviceFailure() {
        // This device cannot be written to, so Qt warns and the writer has to report the failure
        // by returning false.
        ChunkedDevice readOnly(QByteArray(), ChunkedDevice::Random{1u, 1});
        const std::vector<QChar> seq(1000, QChar(u'A'));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ReadOnly device"));
        QVERIFY(!KorWriter::write(readOnly, KorviaData(), seq));
    }
};

// Runs the tests with a core application only, so no display is needed. The class is defined in a
// source file, so the moc output has to be included at the end, after the definition.
QTEST_GUILESS_MAIN(TestSequenceReader)
#include "tst_sequencereader.moc"
