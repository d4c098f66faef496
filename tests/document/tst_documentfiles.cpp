/*
 * Writes files to a temporary folder, opens and saves them through KorviaDoc, and compares the
 * outcome with bytes worked out here or by the reference reader. A _data function lists the cases,
 * and the slot of the same name writes the content, opens it and checks sequence, parameters,
 * messages and title. Where opening must leave the disk alone, a snapshot is taken before it and
 * compared afterwards. Cases that need a file size limit or fewer rights run in a forked child,
 * which reports back by its exit code alone.
 */
#include "document/korviadata.h"
#include "document/korviadoc.h"
#include "tests/support/gzipfiles.h"
#include "tests/support/readeroracle.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The second and third line of a .kor file, between the parameters and the count: eleven flags,
// then the twelfth alone. The blank before each line end belongs to the written layout, and files
// are compared byte by byte.
const QByteArray korFlags = "1 1 1 1 1 1 1 1 1 1 1 \n1 \n";
// Given in UTC because it is compared with a modification time converted to UTC; the local time
// zone then plays no part.
const QDateTime oldTime = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);

QByteArray sequenceOf(const KorviaDoc& doc) {
    return readeroracle::toBytes(*doc.getNucList());
}

// The marker text keeps a file that cannot be opened from passing for an empty one.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

// Qt sets the time through an open file. Read-only access is enough, and the content cannot change
// on the way.
bool setOldTime(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.setFileTime(oldTime, QFileDevice::FileModificationTime);
}

// Everything about a path that opening must not change.
struct DiskState {
    // Stays empty for a path that is not a regular file.
    QByteArray bytes;
    QDateTime modified;
    // The names in the same folder, hidden ones included, so that a temporary file left behind
    // shows up as a difference.
    QStringList siblings;
    // Compares the three members, so a change in bytes, time or folder makes two snapshots differ.
    bool operator==(const DiskState&) const = default;
};

DiskState diskState(const QString& path) {
    const QFileInfo info(path);
    return {info.isFile() ? readAll(path) : QByteArray(),
            QFileInfo(path).fileTime(QFileDevice::FileModificationTime),
            info.dir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)};
}

// The sequence part of a .kor file with n characters of seq, laid out as the writer must.
QByteArray korBody(const QByteArray& seq) {
    QByteArray b;
    for (qsizetype i = 0; i < seq.size(); i += 80) {
        b += seq.mid(i, 80);
        // A line end follows each full line of 80, and the return adds one more. 81 characters
        // thus give lines of 80 and 1, 160 characters end with an empty line, and an empty
        // sequence is a single line end.
        if (seq.size() - i >= 80)
            b += '\n';
    }
    return b + '\n';
}

// A pattern of bases that no reader would mistake for anything else.
QByteArray bases(qsizetype n) {
    // Steps of 7 through 16 letters visit each place once in a run of 16, and i / 16 shifts the
    // next run by one. Positions 0 to 4 give AAGGT, and position 16 takes place 1, a C. The
    // letters depend on the position alone, so tests may call bases() again for the expected
    // value, and a shorter result is the beginning of a longer one.
    static const char acgt[] = "ACGTTGCAAGCTTCGA";
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = acgt[(i * 7 + i / 16) % 16];
    return b;
}

// Runs f in a child process (as an unprivileged user where we are root, so that permissions
// hold) and returns its exit code.
int inChild(bool dropRoot, const std::function<int()>& f) {
    // Text still waiting in the buffers would be copied into the child and could be printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: once the user is no longer root, setgid() would be refused. Exit
        // code 100 marks a failed change, apart from the 0, 1 and 2 that the tests return.
        if (dropRoot && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(100);
        // Ends the child on the spot. If it returned instead, it would run the remaining tests a
        // second time and remove the folder it shares with the parent.
        _exit(f());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code of its own; 200 stands for that and matches no
    // expected result.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

} // namespace

class TestDocumentFiles : public QObject {
    Q_OBJECT

private:
    QTemporaryDir workDir;

    // Creates the folders in between, so names such as "conf/a.gb" work, and replaces an existing
    // file. The file is closed before the caller gets the path, so its bytes are there to be read.
    // A failed write aborts the program, as no later check would mean anything.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = workDir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // A document with the given sequence, read from a headerless file.
    std::unique_ptr<KorviaDoc> documentWith(const QByteArray& seq) {
        auto doc = std::make_unique<KorviaDoc>();
        // Only a .kor file opens without a sequence.
        const QString path = seq.isEmpty()
                                 ? write("source.kor", "300 1 1 0 40 750\n" + korFlags + "0\n")
                                 : write("source.fa", ">s\n" + seq + "\n");
        // Checked here so that a later mismatch in a saving test points to the saving and not to
        // the source file.
        if (!doc->openDocument(path) || sequenceOf(*doc) != seq)
            qFatal("cannot read back %s", qPrintable(path));
        return doc;
    }

private slots:
    void initTestCase() { QVERIFY(workDir.isValid()); }

    // The same cases for the three readers, through openDocument on real files, common ones and
    // strange ones: what is read, the parameters it gives (always in the ranges the curve code
    // divides and indexes by), that an empty sequence is remarked on, that the file on disk stays
    // exactly as it was, and that the document written and read again comes back the same.
    void conformance_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("sequence");
        // -1 stands for the number of nucleotides.
        QTest::addColumn<int>("endNuc");
        QTest::addColumn<int>("kVal");
        QTest::addColumn<int>("startNuc");
        QTest::addColumn<float>("gammaVal");
        // False where writing cannot keep the sequence: white space at either end of a written
        // line is stripped when it is read.
        QTest::addColumn<bool>("roundTrip");
        // Not empty: the file is refused with this reason.
        QTest::addColumn<QString>("refusal");

        // The default arguments are what a file without parameters of its own must yield: K 300,
        // start 1, gamma 750 and the end at the last nucleotide.
        auto row = [](const QString& rowName, const QString& name, const QByteArray& content,
                      const QByteArray& sequence, int endNuc = -1, int k = 300, int start = 1,
                      float gamma = 750, bool roundTrip = true, const QString& refusal = {}) {
            QTest::newRow(qPrintable(rowName)) << name << content << sequence << endNuc << k
                                               << start << gamma << roundTrip << refusal;
        };
        // The numbers passed on are fillers: conformance() returns from the refusal branch before
        // it looks at them.
        auto refused = [&row](const QString& rowName, const QString& name,
                              const QByteArray& content, const QString& refusal) {
            row(rowName, name, content, {}, 0, 300, 1, 750, false, refusal);
        };

        // The quoted note contains the word ORIGIN, which must not be taken for the line that
        // starts the sequence.
        const QByteArray gbHead = "LOCUS       X 24 bp DNA\nDEFINITION  test.\nFEATURES\n"
                                  "     rep_origin  1..4\n"
                                  "                     /note=\"ORIGIN of replication\"\n";
        // ORIGIN has trailing blanks here, and the lines hold 20 and 4 bases, which add up to the
        // 24 of gb24.
        const QByteArray gbSeq = "ORIGIN      \n        1 acgtacgtac gtacgtacgt\n"
                                 "       21 aaaa\n//\n";
        const QByteArray gb24 = "acgtacgtacgtacgtacgtaaaa";
        const QByteArray kor12 = "300 1 1 12 40 750\n" + korFlags + "12\n";
        const QByteArray none;

        row("gb standard", "a.gb", gbHead + gbSeq, gb24, 24);
        row("fa standard", "a.fa", ">a b\nACGTACGTAC\nGTAC\n", "ACGTACGTACGTAC", 14);
        row("kor standard", "a.kor", kor12 + "ACGTACGTACGT\n", "ACGTACGTACGT", 12);

        // A .kor file says what it holds: with no nucleotides it still opens.
        row("kor header only", "h.kor", kor12, none, 0);

        // Takes the content by value, since replace() changes it in place and the caller's text is
        // used again.
        auto endings = [](QByteArray b, const char* eol) { return b.replace("\n", eol); };
        for (const char* eol : {"\r\n", "\r"}) {
            // For "\r" the second character is the terminating zero, which selects "CR".
            const QString what = eol[1] ? "CRLF" : "CR";
            row("gb " + what, "c.gb", endings(gbHead + gbSeq, eol), gb24, 24);
            // The blanks around TT sit at the ends of the line and are dropped, leaving 4 + 2
            // letters.
            row("fa " + what, "c.fa", endings(">h\nACGT\n TT \n", eol), "ACGTTT", 6);
            row("kor " + what, "c.kor", endings(kor12 + "ACGTACGTACGT\n", eol), "ACGTACGTACGT", 12);
        }

        // Characters are kept as they stand: case, gaps, digits inside, tabs inside a line.
        row("gb stray", "s.gb", "ORIGIN\n 1 acNN-*xX\tgt 12 acgt\n\t//\n", "acNN-*xX\tgt12acgt",
            17);
        // The leading tab and the trailing blanks go, but the tab and the blank inside the line
        // count: 14 characters.
        row("fa stray", "s.fa", ">h\n\tacgtac-N*\t1 2x  \n", "acgtac-N*\t1 2x", 14);
        // In a .kor file ">" and ";" start no header or comment, so both lines are sequence. They
        // hold 7 + 2 characters, and the end of 12 given in the file is brought down to 9.
        row("kor stray", "s.kor", kor12 + " >x y-\t*\n;z\n", ">x y-\t*;z", 9);

        // The second record is appended to the first, 24 + 6 = 30, and its header lines add
        // nothing.
        row("gb multi-record", "m.gb", gbHead + gbSeq + gbHead + "ORIGIN\n 1 ccc ggg\n//\n",
            gb24 + "cccggg", 30);
        // The line starting with ";" is a comment and is skipped, so 4 + 2 letters remain.
        row("fa multi-record", "m.fa", ">one\nAAAA\n;note\n>two\nCC\n", "AAAACC", 6);

        // NUL bytes beyond the part that the binary check looks at are kept like any other.
        const QByteArray pad(70 * 1024, 'A');
        // The explicit lengths are needed because a literal with NUL bytes would otherwise end at
        // the first of them.
        row("gb NUL bytes late", "n.gb", "ORIGIN\n 1 " + pad + QByteArray("ac\0\0gt\n//\n", 10),
            pad + QByteArray("ac\0\0gt", 6), int(pad.size()) + 6);
        row("fa NUL bytes late", "n.fa", pad + QByteArray(64, '\0'), pad + QByteArray(64, '\0'),
            int(pad.size()) + 64);
        // The end stays at 12 as given in the file, since the sequence is far longer than that.
        row("kor NUL bytes late", "n.kor", kor12 + pad + QByteArray("A\0C", 3),
            pad + QByteArray("A\0C", 3), 12);

        // Latin-1 and UTF-8 bytes above 127, each kept as one character of the same value.
        const QByteArray high = "A\xe9\x80\xff\xa0\x85Z\xc3\xa9T";
        // The ten characters of high, with the UTF-8 pair C3 A9 counted as two, and 24 bases make
        // 34.
        const QByteArray highSeq = high + "ACGTACGTACGTACGTACGTACGT";
        row("gb bytes above 127", "l.gb", "ORIGIN\n 1 " + highSeq + "\n//\n", highSeq, 34);
        row("fa bytes above 127", "l.fa", ">\xe9\n" + highSeq + "\n", highSeq, 34);
        // Ten characters are held, so the 12 of the parameter line is lowered to 10.
        row("kor bytes above 127", "l.kor", kor12 + high + "\n", high, 10);
        // No-break space (0xA0) and NEL (0x85) are white space in Latin-1: stripped at the ends of
        // a line, kept inside it.
        row("Latin-1 white space at FASTA line ends", "nbsp.fa",
            ">x\n\xa0"
            "AC\xa0GT\x85\n",
            "AC\xa0GT");
        // The white space also stands before the position number and before "//": the number must
        // still be dropped and the record still ended.
        row("Latin-1 white space at GenBank line ends", "nbsp.gbk",
            "ORIGIN\n\xa0 1 ac\xa0gt\x85\n\x85//\n", "ac\xa0gt");

        // Editors on other systems put a UTF-8 byte-order mark first.
        row("byte-order mark before a FASTA header", "bom.fa", "\xef\xbb\xbf>x\nACGT\n", "ACGT");
        row("byte-order mark before a GenBank LOCUS line", "bom.gbk",
            "\xef\xbb\xbfLOCUS x\nORIGIN\n 1 acgt\n//\n", "acgt");
        // The literal is split after the mark because the digit 9 would otherwise be read as part
        // of the \xbf escape. The sequence has six letters, and the end of 5 from the file stands.
        row("byte-order mark before .kor numbers", "bom.kor",
            "\xef\xbb\xbf"
            "9 2 3 5 40 12.5\n" +
                korFlags + "6\nACGTAC\n",
            "ACGTAC", 5, 9, 3, 12.5f);

        // A number of 50 MB as the K value: it saturates instead of overflowing.
        row("50 MB number as K", "longk.kor", QByteArray(50'000'000, '7'), none, 0, INT_MAX);
        // Random bytes after 64 KiB of .kor text: what the reference reading makes of them.
        QByteArray random(1 << 20, Qt::Uninitialized);
        // The fixed seed gives the same bytes on every run. The range is filled in 32-bit words,
        // hence the size divided by 4.
        QRandomGenerator(20240611).fillRange(reinterpret_cast<quint32*>(random.data()),
                                             random.size() / 4);
        const QByteArray randomKor = "9 2 3 5 40 12.5\n" + korFlags + "4\n" + pad + random;
        // The reference reader also fills in parameters; this row states its own, so just the
        // returned sequence is used.
        KorviaData unused;
        row("binary garbage late in a .kor sequence", "random.kor", randomKor,
            readeroracle::kor(randomKor, unused), 5, 9, 3, 12.5f, false);

        // Files with nothing to draw, and files of amino acids, are refused with the reason.
        const QString noSequence = "The file holds no sequence.";
        const QString noOrigin = "The file holds no sequence: no ORIGIN line was found.";
        const QString protein = "The file looks like protein (amino acids), not a nucleotide "
                                "sequence; Korvia draws DNA and RNA.";
        for (const char* ext : {"gb", "fa", "kor"})
            refused(QString("%1 empty").arg(ext), QString("e.") + ext, none, noSequence);
        refused("gb header only", "h.gb", gbHead, noOrigin);
        // Two records and no ORIGIN line in either: the message has to say that ORIGIN is what was
        // looked for.
        refused("gb records without ORIGIN", "h2.gb", gbHead + "//\n" + gbHead + "//\n", noOrigin);
        // With an ORIGIN line present the shorter message applies, because the line was found and
        // just nothing followed it.
        refused("gb ORIGIN without sequence", "o.gb", gbHead + "ORIGIN\n//\n", noSequence);
        refused("fa header only", "h.fa", ">only a header\n", noSequence);
        refused("fa headers only", "hs.fa", ">a\n>b\n;c\n>d\n", noSequence);
        // The line holds blank, tab, carriage return, vertical tab, form feed and the Latin-1
        // no-break space; none of them may count as a character to draw.
        refused("only white space", "blank.seq", "  \n\n \t\r\n\v\f \xa0\n", noSequence);
        // A line of 50 MB that is all header: skipped without being kept.
        refused("50 MB header line", "longheader.fa", ">" + QByteArray(50'000'000, 'h'),
                noSequence);
        const QByteArray ubiquitin =
            "MQIFVKTLTGKTITLEVEPSDTIENVKAKIQDKEGIPPDQQRLIFAGKQLEDGRTLSDYNIQKESTLHLVLRLRGG";
        refused("fa protein", "p.fa", ">sp|P0CG47|UBB_HUMAN\n" + ubiquitin + "\n", protein);
        // Upper and lower case are mixed, and the position numbers 1 and 61 stand between the
        // amino acids, without keeping the protein from being recognised.
        refused("gb protein", "p.gp",
                "LOCUS       UBQ  76 aa  linear\nORIGIN\n        1 mqifvktltg ktitlevEPS "
                "dtienvkaki qdkegippdq qrlifagkql\n       61 edgrtlsdyn iqkestlhlv lrlrgg\n//\n",
                protein);
        // Amino acids in a .kor file are the program's own and stand.
        row("kor protein", "p.kor", kor12 + ubiquitin + "\n", ubiquitin, 12);
        // FASTQ and EMBL, known by content: only the sequences, never headers, qualities or
        // position numbers.
        const QByteArray fq = "@r1 1:N:0:#ATCACG\nACGTAC\n+\nIIII#I\n"
                              "@r2 barcode ACGT\nGGTT\n+r2\n@+AC\n";
        // The feature note contains "SQ acgt" in the middle of a line, which must not start the
        // sequence.
        const QByteArray emblHead = "ID   X56734; SV 1; linear; mRNA; STD; PLN; 24 BP.\nXX\n"
                                    "DE   Trifolium repens mRNA, a test entry\nXX\n"
                                    "FH   Key             Location/Qualifiers\n"
                                    "FT   CDS             1..24\n"
                                    "FT                   /note=\"SQ acgt\"\nXX\n";
        // EMBL puts the position number at the end of the line, so the 24 after the last block has
        // to be dropped.
        const QByteArray emblSeq =
            "SQ   Sequence 24 BP; 6 A; 6 C; 6 G; 6 T; 0 other;\n"
            "     acgtacgtac gtacgtacgt aaaa                             24\n"
            "//\n";
        // The second quality line, "@+AC", looks like a header and holds letters of bases. It must
        // be taken as quality, leaving 6 + 4 bases.
        row("fq standard", "a.fq", fq, "ACGTACGGTT", 10);
        row("embl standard", "a.embl", emblHead + emblSeq, gb24, 24);
        refused("fq empty", "e.fq", none, noSequence);
        refused("embl empty", "e.embl", none, noSequence);
        // A complete record with blank sequence and quality lines is not damaged, as 0 matches 0;
        // it merely has nothing to draw.
        refused("fq header only", "h.fq", "@only a header\n\n+\n\n", noSequence);
        refused("embl header only", "h.embl", emblHead + "//\n", noSequence);
        for (const char* eol : {"\r\n", "\r"}) {
            const QString what = eol[1] ? "CRLF" : "CR";
            row("fq " + what, "c.fq", endings(fq, eol), "ACGTACGGTT", 10);
            row("embl " + what, "c.embl", endings(emblHead + emblSeq, eol), gb24, 24);
        }
        // The quality must be as long as the sequence after stripping, 14 characters, not as long
        // as the raw line.
        row("fq stray", "s.fq", "@h\n\tacgtac-N*\t1 2x  \n+\n!!!!!!!!!!!!!!\n", "acgtac-N*\t1 2x",
            14);
        // The 60 at the line end is a position and goes, while the 12 in the middle stays: 17
        // characters with the tab. The "//" counts as the record's end despite the tab before it.
        row("embl stray", "s.embl",
            "ID   S;\nXX\nSQ   Sequence\n     acNN-*xX\tgt 12 acgt  60\n\t//\n",
            "acNN-*xX\tgt12acgt", 17);
        // Both parts are wrapped: 5 + 3 bases and 4 + 4 quality characters. The second record's
        // quality is "+@". The reader can tell where quality ends by its length alone, not by how
        // a line begins.
        row("fq wrapped", "w.fq", "@w\nACGTA\nCGT\n+\nIIII\nI@@@\n@v\nAA\n+\n+@\n", "ACGTACGTAA",
            10);
        row("embl multi-record", "m.embl",
            emblHead + emblSeq + "ID   TWO;\nXX\nSQ   Sequence 6 BP;\n     ccc ggg 6\n//\n",
            gb24 + "cccggg", 30);
        // Inside the compressed file the same reading rules apply, and the name ends in two
        // extensions.
        row("fq bgzip", "z.fq.gz", gzipfiles::bgzf(fq, 6, true, 7), "ACGTACGGTT", 10);
        row("embl gzip", "z.embl.gz", gzipfiles::gzipMember(emblHead + emblSeq), gb24, 24);
    }
    void conformance() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, sequence);
        QFETCH(int, endNuc);
        QFETCH(int, kVal);
        QFETCH(int, startNuc);
        QFETCH(float, gammaVal);
        QFETCH(bool, roundTrip);
        QFETCH(QString, refusal);
        // A folder of its own keeps the list of siblings in the snapshot short and free of other
        // tests' files.
        const QString path = write("conf/" + name, content);
        // An old time stamp, so that any write would show.
        QVERIFY(setOldTime(path));
        // Taken after the time stamp was set, as setting it later would itself count as a change.
        const DiskState before = diskState(path);
        KorviaDoc doc;
        if (!refusal.isEmpty()) {
            doc.setTitle("kept");
            QVERIFY(!doc.openDocument(path));
            QCOMPARE(doc.openError(), refusal);
            QCOMPARE(doc.nucCount(), 0);
            QCOMPARE(doc.title(), QString("kept"));
            QVERIFY(!doc.recordsOffered());
            QVERIFY(diskState(path) == before);
            // Some rows write 50 MB, so the file goes as soon as its row has passed.
            QFile::remove(path);
            return;
        }
        QVERIFY(doc.openDocument(path));
        QCOMPARE(doc.pathName(), path);
        // The title is the bare file name, without the folder "conf".
        QCOMPARE(doc.title(), name);
        QVERIFY(diskState(path) == before);
        // The snapshots agree with each other; this also ties them to the old date, so a stamp
        // that was not really set would be noticed.
        QCOMPARE(QFileInfo(path).lastModified().toUTC(), oldTime);

        const int n = doc.nucCount();
        QVERIFY(n <= content.size());
        QCOMPARE(sequenceOf(doc), sequence);
        QCOMPARE(n, int(sequence.size()));
        // Whoever reads an empty sequence is told so.
        QCOMPARE(doc.openRemark().isEmpty(), n > 0);
        const KorviaData d = doc.getModelData();
        QVERIFY(d.kVal >= 1 && d.modVal >= 1 && d.gammaVal != 0);
        // Start below end is possible from two nucleotides on. With one, both are 1; with none,
        // start is 1 and end is 0.
        if (n >= 2)
            QVERIFY(1 <= d.startNuc && d.startNuc < d.endNuc && d.endNuc <= n);
        else
            QVERIFY(d.startNuc == 1 && d.endNuc == n);
        QCOMPARE(d.endNuc, endNuc < 0 ? n : endNuc);
        QCOMPARE(d.kVal, kVal);
        QCOMPARE(d.startNuc, startNuc);
        QCOMPARE(d.gammaVal, gammaVal);

        // Written and read again, the document comes back the same.
        if (roundTrip) {
            // Saving gives the document a new path and title, so this comes after the checks of
            // both. The copy is overwritten from row to row.
            const QString copy = workDir.filePath("conf/copy.kor");
            QVERIFY(doc.saveDocument(copy));
            KorviaDoc again;
            QVERIFY(again.openDocument(copy));
            QCOMPARE(sequenceOf(again), sequence);
            QVERIFY(again.getModelData() == doc.getModelData());
        }
        QFile::remove(path);
    }

    // Data that is no text is refused, whatever the name, with the reason for the status bar;
    // the document and the file stay as they were. Text with a few control characters, or
    // with Latin-1 or UTF-8 letters, is read.
    void binaryRefused_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("refused");

        // A fixed seed, so that a row near the limit for control characters does not pass on one
        // run and fail on another.
        QRandomGenerator rng(42u);
        QByteArray random(64 * 1024, Qt::Uninitialized);
        for (char& c : random)
            c = char(rng.bounded(256));
        QTest::newRow("random bytes") << random << true;
        // Without NUL bytes the share of control characters has to decide. Of 256 values, 27 are
        // controls other than white space, about 10.5% in evenly spread bytes and so just above a
        // tenth. Changing 0 to 1 leaves that share as it is.
        QByteArray noNul = random;
        noNul.replace('\0', '\1');
        QTest::newRow("random bytes without NUL") << noNul << true;
        // The first bytes of a PNG image: signature, header chunk, a data chunk.
        QTest::newRow("PNG") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10"
                                           "\x08\x02\0\0\0\x90\x91h6\0\0\0\x0cIDATx\x9c"
                                           "c\xf8",
                                           45)
                             << true;
        QTest::newRow("ELF (this program)") << readAll("/proc/self/exe").left(128 * 1024) << true;
        // The NUL comes after more than 10 KiB of valid FASTA, so looking at the first few
        // kilobytes would not be enough to refuse the file.
        const QByteArray fasta10k = ">x\n" + bases(10 * 1024) + "\n";
        QTest::newRow("NUL after 10 KiB of text") << fasta10k + QByteArray("AC\0GT\n", 6) << true;
        QTest::newRow("GenBank with NUL") << QByteArray("ORIGIN\n 1 ac\0\0gt\n//\n", 20) << true;
        QTest::newRow(".kor with NUL")
            << "300 1 1 12 40 750\n" + korFlags + QByteArray("A\0C", 3) << true;
        // The mark suggests text, but what follows it still decides.
        QTest::newRow("a byte-order mark and then binary")
            << "\xef\xbb\xbf" + QByteArray(100, '\x02') << true;
        // Control characters other than white space: more than a tenth refuses.
        QTest::newRow("11% control characters")
            << ">h\n" + QByteArray(86, 'A') + QByteArray(11, '\x01') << true;
        // The content is 3 + 88 + 9 = 100 bytes, so exactly 9% are controls; the row before has 11
        // in 100. The two enclose the limit of a tenth.
        QTest::newRow("9% control characters")
            << ">h\n" + QByteArray(88, 'A') + QByteArray(9, '\x1b') << false;
        // Tabs, vertical tabs, form feeds and line ends make up most of this content, far over a
        // tenth, and still do not count against it.
        QTest::newRow("white space controls")
            << QByteArray(">h\n\tAC\vGT\fAC\rGT\r\n\v\f\f\v\t\n") << false;
        QTest::newRow("Latin-1 header")
            << QByteArray(">S\xe9quence \xe0 l'\xe9tude\nACGT\n") << false;
        QTest::newRow("UTF-8 header") << QByteArray(">S\xc3\xa9quence\nACGT\n") << false;
        // A thousand bytes above 127 at the very start: high values alone are no sign of binary
        // data.
        QTest::newRow("bytes above 127 first")
            << QByteArray(1000, '\xa7') + "\n" + bases(4000) << false;
    }
    void binaryRefused() {
        QFETCH(QByteArray, content);
        QFETCH(bool, refused);
        // Neither a known extension nor a missing one may change the verdict.
        for (const char* name : {"junk.gb", "junk.fa", "junk.kor", "junk"}) {
            const QString path = write(name, content);
            const DiskState before = diskState(path);
            KorviaDoc doc;
            doc.setTitle("kept");
            QCOMPARE(doc.openDocument(path), !refused);
            QVERIFY(diskState(path) == before);
            if (!refused) {
                QVERIFY(doc.openError().isEmpty());
                continue;
            }
            QCOMPARE(doc.openError(),
                     QString("The file is not a sequence file: it holds binary data."));
            QVERIFY(!doc.recordsOffered());
            QCOMPARE(doc.title(), QString("kept"));
            QVERIFY(doc.pathName().isEmpty());
            QCOMPARE(doc.nucCount(), 0);
            // Parameters must be those of a fresh document, so nothing from the refused file has
            // been taken over.
            QVERIFY(doc.getModelData() == KorviaData());
        }
    }

    // A damaged FASTQ file is refused, naming the record and what is wrong with it, plain or
    // compressed, however far into the file; the document and the file stay as they were.
    void fastqDamaged_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        // An intact record in front, which makes the damaged one number 2 in the messages.
        const QByteArray good = "@r1 1:N:0:ATCACG\nACGT\n+\nIIII\n";
        const QString damaged = "The FASTQ file is damaged: record ";
        // The count must be reported as 4, from the quality line itself: adding the following
        // "@r3" line would give 7, too many for 5 bases.
        QTest::newRow("quality shorter") << good + "@r2\nACGTA\n+\nIIII\n@r3\nAC\n+\nII\n"
                                         << damaged + "2 has 4 quality characters for 5 bases.";
        QTest::newRow("quality longer") << good + "@r2\nACGT\n+\nIIIII\n"
                                        << damaged + "2 has 5 quality characters for 4 bases.";
        // The lengths are summed over the wrapped lines: 2 + 2 bases against 2 + 3 quality
        // characters. No record stands in front, so this is number 1.
        QTest::newRow("wrapped quality longer")
            << QByteArray("@r1\nAC\nGT\n+\nII\nIII\n")
            << damaged + "1 has 5 quality characters for 4 bases.";
        QTest::newRow("no + line") << good + "@r2\nACGT\nIIII\n@r3\nAC\n+\nII\n"
                                   << damaged + "2 has no \"+\" line.";
        // The file ends before the quality is complete, which is reported as cut short; a count is
        // given when further data follow or there are too many characters.
        QTest::newRow("cut in the quality")
            << good + "@r2\nACGT\n+\nII" << damaged + "2 is cut short.";
        QTest::newRow("cut after the +") << good + "@r2\nACGT\n+\n" << damaged + "2 is cut short.";
        QTest::newRow("cut in the sequence") << good + "@r2\nACG" << damaged + "2 is cut short.";
        QTest::newRow("cut after the header") << good + "@r2 x" << damaged + "2 is cut short.";
        QTest::newRow("a record without '@'") << good + "ACGT\n+\nIIII\n"
                                              << damaged + "2 does not start with \"@\".";
        // Over 2 M bases and many read blocks before the damage.
        QByteArray many;
        // 25,000 records of 100 bases make 2.5 million, and the record appended to them becomes
        // number 25,001.
        for (int i = 0; i < 25000; ++i)
            many += "@read" + QByteArray::number(i) + "\n" + bases(100) + "\n+\n" +
                    QByteArray(100, 'F') + "\n";
        // Three quality characters for four bases at the end of the file count as a cut, even
        // though the line itself is finished.
        QTest::newRow("after 2.5 M bases") << many + "@last\nACGT\n+\nIII\n"
                                           << damaged + "25,001 is cut short.";
        // Too many characters cannot come from a cut, so even at the end of the file the message
        // gives the two counts.
        QTest::newRow("gzip, after 2.5 M bases")
            << gzipfiles::gzipMember(many + "@last\nACGT\n+\nIIIII\n")
            << damaged + "25,001 has 5 quality characters for 4 bases.";
        QTest::newRow("bgzip") << gzipfiles::bgzf(good + "@r2\nACGT\nIIII\n@r3\n")
                               << damaged + "2 has no \"+\" line.";
    }
    void fastqDamaged() {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        const QString path = write("damaged.fq", content);
        // Saved before the first open and compared after it, so that a refusal is shown to leave
        // the file as it was.
        const DiskState before = diskState(path);
        KorviaDoc doc;
        doc.setTitle("kept");
        QVERIFY(!doc.openDocument(path));
        QCOMPARE(doc.openError(), error);
        QVERIFY(diskState(path) == before);
        QCOMPARE(doc.title(), QString("kept"));
        QVERIFY(doc.pathName().isEmpty());
        QCOMPARE(doc.nucCount(), 0);
        QVERIFY(!doc.recordsOffered());
        // Refused the same when the file is too long to read at once and is counted first.
        doc.setReadLimits({100, -1, -1});
        QVERIFY(!doc.openDocument(path));
        QCOMPARE(doc.openError(), error);
        QVERIFY(!doc.recordsOffered());
    }

    // A line of 50 MB without a line end, in each format.
    void longLine_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("endNuc");
        // Files without parameters of their own end at the last nucleotide, so the sequence length
        // serves as their expected end.
        const int n = 50 * 1000 * 1000;
        QTest::newRow("gb") << "long.gb" << QByteArray("LOCUS x\nORIGIN\n        1 ") << n;
        QTest::newRow("fa") << "long.fa" << QByteArray(">x\n") << n;
        QTest::newRow("headerless") << "long.txt" << QByteArray() << n;
        // The .kor file names its own end, 10, and keeps it however long the sequence is.
        QTest::newRow("kor") << "long.kor"
                             << "300 1 1 10 40 750\n" + korFlags + "50000000\n"
                             << 10;
        // The quality line of the same length follows.
        QTest::newRow("fq") << "long.fq" << QByteArray("@x\n") << n;
        QTest::newRow("embl") << "long.embl" << QByteArray("ID   X;\nXX\nSQ   Sequence\n     ")
                              << n;
    }
    void longLine() {
        QFETCH(QString, name);
        QFETCH(QByteArray, head);
        QFETCH(int, endNuc);
        const QByteArray seq = bases(50 * 1000 * 1000);
        // FASTQ needs a quality line as long as the sequence, or the file would be refused as
        // damaged; the other formats may simply stop after the sequence.
        const QString path =
            write(name, head + seq +
                            (name.endsWith(".fq") ? "\n+\n" + QByteArray(seq.size(), 'I')
                                                  : QByteArray()));
        KorviaDoc doc;
        QVERIFY(doc.openDocument(path));
        QCOMPARE(doc.nucCount(), int(seq.size()));
        QCOMPARE(doc.getModelData().endNuc, endNuc);
        QVERIFY(sequenceOf(doc) == seq);
        QFile::remove(path);
    }

    // Lines and records cut by the reader's block boundaries at every offset near them.
    void blockBoundaries() {
        // Each line is 32 bytes long, and 40,000 of them make 1,280,000 bytes, enough to reach
        // past the 2 MiB mark as well.
        const QByteArray line = "        1 acgtacgtac gtacgtacgt\n";
        for (int shift = 0; shift < 40; shift += 3) {
            // The blanks move the ORIGIN line across the 1 MiB mark. At shift 0 the line ends four
            // bytes before it; at shift 6 the mark falls between "ORIGI" and "N".
            QByteArray gb = "LOCUS x\n" + QByteArray(1024 * 1024 - 20 + shift, ' ') + "\nORIGIN\n";
            QByteArray expected;
            for (int i = 0; i < 40000; ++i) {
                gb += line;
                expected += "acgtacgtacgtacgtacgt";
            }
            // A short second record shows that the end of the first was found and that reading
            // went on after it.
            gb += "//\nORIGIN\n 1 tt\n//\n";
            expected += "tt";
            KorviaDoc doc;
            QVERIFY(doc.openDocument(write("blocks.gb", gb)));
            QVERIFY(sequenceOf(doc) == expected);
        }
    }

    // Faults of the old rules, each mended.
    void mendedRules_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("sequence");
        QTest::addColumn<int>("endNuc");

        QTest::newRow("// ends the record")
            << "x.seq" << QByteArray("ORIGIN\n        1 acgt acgt\n//\n") << QByteArray("acgtacgt")
            << 8;
        QTest::newRow("header: ACGT: ' AC '")
            << "y.fasta" << QByteArray(">h\nACGT\n AC \n") << QByteArray("ACGTAC") << 6;
        // The count line says 10 but 12 letters follow: the letters held decide, and the end of 12
        // stands.
        QTest::newRow("kor count 10, 12 held")
            << "z.kor"
            << "300 1 1 12 40 750\n" + korFlags + "10\nACGTACGTAC\nGT\n"
            << QByteArray("ACGTACGTACGT") << 12;
        QTest::newRow("headerless FASTA keeps its first line")
            << "h.fa" << QByteArray("ACGT\nTTTT\n") << QByteArray("ACGTTTTT") << 8;
        // The second header is indented, and is still a header.
        QTest::newRow("second header is no sequence")
            << "r.fa" << QByteArray(">1\nAC\n  >2 more\nGT\n") << QByteArray("ACGT") << 4;
        QTest::newRow("ORIGIN in a note does not start the sequence")
            << "n.gb"
            << QByteArray("LOCUS x\nCOMMENT     see ORIGIN below\n     /note=\"ORIGIN\"\n"
                          "ORIGIN\n 1 gg\n//\n")
            << QByteArray("gg") << 2;
        // DEFINITION is followed by "ttt", which would pass for bases; between "//" and the next
        // ORIGIN nothing may be read.
        QTest::newRow("header text of the next record is no sequence")
            << "t.gb"
            << QByteArray(
                   "LOCUS a\nORIGIN\n 1 aa\n//\nLOCUS b\nDEFINITION  ttt\nORIGIN\n 1 cc\n//\n")
            << QByteArray("aacc") << 4;
        QTest::newRow("FASTA named .seq")
            << "real.seq" << QByteArray(">r\nACGTN\n") << QByteArray("ACGTN") << 5;
        QTest::newRow("data.fna") << "data.fna" << QByteArray(">d\nAC\nGT\n") << QByteArray("ACGT")
                                  << 4;
        QTest::newRow("DATA.FASTA")
            << "DATA.FASTA" << QByteArray(">d\nAC\nGT\n") << QByteArray("ACGT") << 4;
        // The folder name contains ".seq", but the file's own extension has to decide. The check
        // of K below proves that the parameter line was read as such.
        QTest::newRow("/tmp/my.seqs/a.kor") << "my.seqs/a.kor"
                                            << "7 1 2 3 40 750\n" + korFlags + "4\nACGT\n"
                                            << QByteArray("ACGT") << 3;
    }
    void mendedRules() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, sequence);
        QFETCH(int, endNuc);
        KorviaDoc doc;
        QVERIFY(doc.openDocument(write("mend/" + name, content)));
        QCOMPARE(sequenceOf(doc), sequence);
        QCOMPARE(doc.getModelData().endNuc, endNuc);
        QVERIFY(doc.openRemark().isEmpty());
        if (name.contains("my.seqs"))
            QCOMPARE(doc.getModelData().kVal, 7);
    }

    void noOriginRemark() {
        KorviaDoc doc;
        QVERIFY(!doc.openDocument(write("none.gb", "LOCUS x\nDEFINITION y\nacgt\n")));
        QCOMPARE(doc.nucCount(), 0);
        QVERIFY(doc.openError().contains("ORIGIN"));
        KorviaDoc fine;
        // A last record without "//" is accepted, and a single base is enough to open the file
        // without a remark.
        QVERIFY(fine.openDocument(write("fine.gb", "LOCUS x\nORIGIN\n 1 a\n")));
        QVERIFY(fine.openRemark().isEmpty());
    }

    // .kor values the setters would refuse come out as the nearest accepted ones; the
    // sequence is read in every case.
    void korBadValues_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<int>>("expected"); // k, mod, start, end, z
        QTest::addColumn<float>("gamma");
        QTest::addColumn<QByteArray>("sequence");
        const QByteArray seq12 = "ACGTACGTACGT\n";
        // Builds a file from its first line and its count, the two places the rows vary; flags and
        // sequence stay the same.
        auto kor = [&](const char* line1, const char* count = "12") {
            return QByteArray(line1) + "\n" + korFlags + count + "\n" + seq12;
        };
        const QByteArray s12 = "ACGTACGTACGT";
        QTest::newRow("K 0") << kor("0 1 1 12 40 750") << QList<int>{1, 1, 1, 12, 40} << 750.f
                             << s12;
        QTest::newRow("K -9") << kor("-9 1 1 12 40 750") << QList<int>{1, 1, 1, 12, 40} << 750.f
                              << s12;
        QTest::newRow("modulus -3")
            << kor("300 -3 1 12 40 750") << QList<int>{300, 1, 1, 12, 40} << 750.f << s12;
        // Gamma is divided by and must not be zero, so 1 takes its place.
        QTest::newRow("gamma 0") << kor("300 1 1 12 40 0") << QList<int>{300, 1, 1, 12, 40} << 1.f
                                 << s12;
        QTest::newRow("gamma -0.0")
            << kor("300 1 1 12 40 -0.0") << QList<int>{300, 1, 1, 12, 40} << 1.f << s12;
        // Too small for a float, where it would become zero, and therefore treated like zero.
        QTest::newRow("gamma 1e-60")
            << kor("300 1 1 12 40 1e-60") << QList<int>{300, 1, 1, 12, 40} << 1.f << s12;
        // Too large to be represented, so the default of 750 is used instead of infinity.
        QTest::newRow("gamma 1e999")
            << kor("300 1 1 12 40 1e999") << QList<int>{300, 1, 1, 12, 40} << 750.f << s12;
        QTest::newRow("gamma 2.5")
            << kor("300 1 1 12 40 2.5") << QList<int>{300, 1, 1, 12, 40} << 2.5f << s12;
        // The end is kept and the start moves to just below it: 9 and 3 become 2 and 3.
        QTest::newRow("start after end")
            << kor("300 1 9 3 40 750") << QList<int>{300, 1, 2, 3, 40} << 750.f << s12;
        QTest::newRow("start 0") << kor("300 1 0 5 40 750") << QList<int>{300, 1, 1, 5, 40} << 750.f
                                 << s12;
        QTest::newRow("end beyond")
            << kor("300 1 4 99 40 750") << QList<int>{300, 1, 4, 12, 40} << 750.f << s12;
        // The start is 1 and must stay below the end, so the lowest possible end is 2.
        QTest::newRow("end -1") << kor("300 1 1 -1 40 750") << QList<int>{300, 1, 1, 2, 40} << 750.f
                                << s12;
        QTest::newRow("count -1") << kor("300 1 1 12 40 750", "-1") << QList<int>{300, 1, 1, 12, 40}
                                  << 750.f << s12;
        QTest::newRow("count 10^12") << kor("300 1 1 12 40 750", "1000000000000")
                                     << QList<int>{300, 1, 1, 12, 40} << 750.f << s12;
        // The concatenated count is a temporary that lives until the end of the statement, long
        // enough for kor() to copy it.
        QTest::newRow("count 10^40") << kor("300 1 1 12 40 750", "1" + QByteArray(40, '0'))
                                     << QList<int>{300, 1, 1, 12, 40} << 750.f << s12;
        // Integers saturate in both directions. K may be as large as INT_MAX, and Z has no lower
        // bound, so INT_MIN is kept.
        QTest::newRow("integers overflow")
            << kor("99999999999999999999 1 1 12 -99999999999999999999 750")
            << QList<int>{INT_MAX, 1, 1, 12, INT_MIN} << 750.f << s12;
        // With one nucleotide, start and end can both only be 1, whatever the file says.
        QTest::newRow("one nucleotide") << "300 1 5 9 40 750\n" + korFlags + "1\nA\n"
                                        << QList<int>{300, 1, 1, 1, 40} << 750.f << QByteArray("A");
        // Number reading stops at "4x0", and everything from there on is sequence, including the
        // flag and count lines, with line ends and trailing blanks removed. K keeps the 9 read
        // before that point, while Z and gamma fall back to their defaults.
        QTest::newRow("unreadable Z") << "9 1 1 12 4x0 750\n" + korFlags + "12\n" + seq12
                                      << QList<int>{9, 1, 1, 12, 40} << 750.f
                                      << QByteArray("4x0 750"
                                                    "1 1 1 1 1 1 1 1 1 1 1"
                                                    "1"
                                                    "12"
                                                    "ACGTACGTACGT");
        // The flags 1 and 0 are taken, and the sequence begins at the x. There is no count line,
        // and the end of 12 fits within the 15 characters.
        QTest::newRow("text among the flags")
            << "9 1 1 12 40 750\n1 0 x 0\n" + seq12 << QList<int>{9, 1, 1, 12, 40} << 750.f
            << "x 0" + s12;
    }
    void korBadValues() {
        QFETCH(QByteArray, content);
        QFETCH(QList<int>, expected);
        QFETCH(float, gamma);
        QFETCH(QByteArray, sequence);
        KorviaDoc doc;
        QVERIFY(doc.openDocument(write("bad.kor", content)));
        const KorviaData d = doc.getModelData();
        // The outer parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE((QList<int>{d.kVal, d.modVal, int(d.startNuc), int(d.endNuc), d.zVal}), expected);
        QCOMPARE(d.gammaVal, gamma);
        QCOMPARE(sequenceOf(doc), sequence);
    }

    // A .kor cut anywhere: what was read counts, the rest keeps its default, nothing fails.
    void korCut() {
        const QByteArray full = "5 2 3 7 -4 12.5\n0 1 0 1 0 1 0 1 0 1 0 \n0 \n8\nACGTACGT\n";
        // Runs from the empty file to the complete one, so the cut falls within numbers, between
        // flags and inside the sequence.
        for (qsizetype cut = 0; cut <= full.size(); ++cut) {
            const QByteArray part = full.left(cut);
            KorviaDoc doc;
            // Nothing at all is no .kor file but an empty one.
            if (part.isEmpty()) {
                QVERIFY(!doc.openDocument(write("cut.kor", part)));
                continue;
            }
            QVERIFY2(doc.openDocument(write("cut.kor", part)), part.constData());
            const KorviaData d = doc.getModelData();
            const int n = doc.nucCount();
            QVERIFY(d.kVal >= 1 && d.modVal >= 1 && d.gammaVal != 0);
            if (n >= 2)
                QVERIFY(1 <= d.startNuc && d.startNuc < d.endNuc && d.endNuc <= n);
            else
                QVERIFY(d.startNuc == 1 && d.endNuc == n);
            // From here on the whole header is present, so its values can be checked exactly.
            // trimmed() removes the line end that the uncut file has after the sequence.
            if (cut >= full.indexOf("ACGT")) {
                QCOMPARE(sequenceOf(doc),
                         full.mid(full.indexOf("ACGT"), cut - full.indexOf("ACGT")).trimmed());
                QCOMPARE(d.kVal, 5);
                QCOMPARE(d.gammaVal, 12.5f);
                // The flags alternate from 0, and the one alone on its line is the twelfth,
                // filter[11], which is 0.
                QVERIFY(!d.filter[0] && d.filter[1] && !d.filter[11]);
            }
        }
        // Cut after the first line: parameters of line 1, defaults for the flags.
        KorviaDoc doc;
        QVERIFY(doc.openDocument(write("cut1.kor", "5 2 3 7 -4 12.5\n")));
        const KorviaData d = doc.getModelData();
        // Start 3 and end 7 do not survive without a sequence and become 1 and 0; K, modulus and Z
        // do not depend on it and are kept.
        QCOMPARE((QList<int>{d.kVal, d.modVal, int(d.startNuc), int(d.endNuc), d.zVal}),
                 (QList<int>{5, 2, 1, 0, -4}));
        QVERIFY(std::all_of(std::begin(d.filter), std::end(d.filter), [](bool f) { return f; }));
    }

    void realData_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("phiX174.gbk") << "phiX174.gbk" << 5386 << QByteArray("gagttttatcgcttcc");
        QTest::newRow("lambda_phage.fa")
            << "lambda_phage.fa" << 48502 << QByteArray("GGGCGGCGACCTCGCGGG");
        // An alignment of three records with 687 columns each. The gaps count as characters, which
        // gives 2061.
        QTest::newRow("muscle_alignment.fa")
            << "muscle_alignment.fa" << 3 * 687 << QByteArray("-----");
    }
    void realData() {
        QFETCH(QString, file);
        QFETCH(int, count);
        QFETCH(QByteArray, start);
        const QString path = QStringLiteral(KORVIA_SOURCE_DIR "/examples/") + file;
        // These are the example files themselves and not copies, so it matters all the more that
        // opening leaves them unchanged.
        const DiskState before = diskState(path);
        KorviaDoc doc;
        QVERIFY(doc.openDocument(path));
        QCOMPARE(doc.nucCount(), count);
        QCOMPARE(doc.getModelData().endNuc, count);
        const QByteArray seq = sequenceOf(doc);
        QVERIFY(seq.startsWith(start));
        QVERIFY(!seq.contains(' ') && !seq.contains('\n') && !seq.contains('/'));
        // The gaps of the alignment must be kept, while the two genomes have none.
        if (file.startsWith("muscle"))
            QVERIFY(seq.count('-') > 100);
        else
            QCOMPARE(seq.count('-'), 0);
        QVERIFY(diskState(path) == before);
    }

    // Save, then open: the same sequence and the same parameters.
    void roundTrip() {
        auto doc = documentWith(bases(1000));
        QVERIFY(doc->setKVal(77, false));
        QVERIFY(doc->setModVal(3, false));
        QVERIFY(doc->setEndNuc(900, false));
        QVERIFY(doc->setStartNuc(5, false));
        doc->setGammaVal(1234, false);
        doc->setZVal(-7, false);
        // An irregular pattern, so that swapped or shifted flags would show. The last one, false,
        // ends up alone on the third line of the file.
        bool flags[12] = {true, false, true, true,  false, false,
                          true, true,  true, false, true,  false};
        doc->setFilter(flags, false);
        const QString path = workDir.filePath("round.kor");
        QVERIFY(doc->saveDocument(path));
        // A successful save makes the new file the document's own: path and title follow it.
        QCOMPARE(doc->pathName(), path);
        QCOMPARE(doc->title(), QString("round.kor"));
        KorviaDoc again;
        QVERIFY(again.openDocument(path));
        QVERIFY(again.getModelData() == doc->getModelData());
        QCOMPARE(sequenceOf(again), bases(1000));
        // Checks the text as well, because a writer and a reader with the same mistake would still
        // agree with each other.
        QVERIFY(readAll(path).startsWith("77 3 5 900 -7 1234\n1 0 1 1 0 0 1 1 1 0 1 \n0 \n1000\n" +
                                         bases(80) + "\n"));
    }

    // The lengths lie around the line width of 80, where a line end too many or too few would
    // appear.
    void layout_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("0") << 0;
        QTest::newRow("1") << 1;
        QTest::newRow("4") << 4;
        QTest::newRow("79") << 79;
        QTest::newRow("80") << 80;
        QTest::newRow("81") << 81;
        QTest::newRow("160") << 160;
        QTest::newRow("100000") << 100000;
    }
    void layout() {
        QFETCH(int, count);
        const QByteArray seq = bases(count);
        auto doc = documentWith(seq);
        const QString path = workDir.filePath("layout.kor");
        QVERIFY(doc->saveDocument(path));
        const QByteArray expected = QByteArray("300 1 1 ") + QByteArray::number(count) +
                                    " 40 750\n" + korFlags + QByteArray::number(count) + "\n" +
                                    korBody(seq);
        QCOMPARE(readAll(path), expected);
        // The last line is full and has its own line end, and the closing one adds an empty line.
        if (count == 160)
            QVERIFY(readAll(path).endsWith(seq.right(80) + "\n\n"));
        if (count == 81)
            QVERIFY(readAll(path).endsWith(seq.mid(0, 80).right(1) + "\n" + seq.right(1) + "\n"));
        if (count == 4)
            QCOMPARE(readAll(path), "300 1 1 4 40 750\n" + korFlags + "4\n" + seq + "\n");
        // The count of 0 is followed by the one line end of the empty sequence part.
        if (count == 0)
            QVERIFY(readAll(path).endsWith("\n0\n\n"));
    }

    // Saving replaces the old file only when everything was written.
    void saveFailures_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("disk full") << "full";
        QTest::newRow("target is a directory") << "directory";
        QTest::newRow("/dev/full") << "devfull";
    }
    void saveFailures() {
        QFETCH(QString, fault);
        auto doc = documentWith(bases(200000));
        const QString oldPath = doc->pathName();
        // A folder for each fault, so that the list of its entries at the end shows a leftover
        // temporary file.
        const QString dir = workDir.filePath("save-" + fault);
        QVERIFY(QDir().mkpath(dir));
        QString target = dir + "/old.kor";
        const QByteArray old = "300 1 1 4 40 750\n" + korFlags + "4\nACGT\n";
        write("save-" + fault + "/old.kor", old);

        int code = 0;
        if (fault == "full") {
            // Files may grow to 64 KiB only: the write fails midway, as on a full disk.
            code = inChild(false, [&] {
                // Going over the limit raises SIGXFSZ, which would end the process; ignored, it
                // lets the write return an error that the saving has to handle.
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{64 * 1024, 64 * 1024};
                // Set in the child alone, because an unprivileged process could not raise the
                // limit again and the parent still has to write large files.
                setrlimit(RLIMIT_FSIZE, &limit);
                // Exit code 0 means that the save was refused, as it should be.
                return doc->saveDocument(target) ? 1 : 0;
            });
        } else if (fault == "directory") {
            target = dir;
            QVERIFY(!doc->saveDocument(target));
        } else {
            target = "/dev/full";
            QVERIFY(!doc->saveDocument(target));
            // The device must still be a device: a save that puts a new file in the target's place
            // would have replaced it.
            const QFileInfo dev(target);
            QVERIFY(dev.exists() && !dev.isFile() && !dev.isDir());
        }
        QCOMPARE(code, 0);
        // The old file must be complete, not shortened or half overwritten, and nothing else may
        // remain in the folder.
        QCOMPARE(readAll(dir + "/old.kor"), old);
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"old.kor"});
        QCOMPARE(doc->pathName(), oldPath);
        QCOMPARE(doc->title(), QString("source.fa"));

        // The same save without the fault works, and replaces the old file.
        if (fault == "full") {
            // Shows that the refusal came from the limit, and that the same document can still be
            // saved afterwards.
            QVERIFY(doc->saveDocument(target));
            QCOMPARE(readAll(target),
                     "300 1 1 200000 40 750\n" + korFlags + "200000\n" + korBody(bases(200000)));
        }
    }

    // A writable file in a folder that takes no temporary file is written in place.
    void saveInReadOnlyFolder() {
        auto doc = documentWith(bases(200000));
        const QString dir = workDir.filePath("save-readonly");
        QVERIFY(QDir().mkpath(dir));
        const QString target = dir + "/old.kor";
        write("save-readonly/old.kor", "300 1 1 4 40 750\n" + korFlags + "4\nACGT\n");
        // Others get read and write access because the child may run as a different user than the
        // owner.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther);
        // Without write permission on the folder no new file can be created in it, though the
        // existing one can still be written.
        QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0555) == 0);
        // QTemporaryDir lets only its owner in; the child's user has to pass through it to reach
        // the target.
        QVERIFY(::chmod(QFile::encodeName(workDir.path()).constData(), 0755) == 0);
        // Root would ignore the folder's permissions, so the child gives up root first. Here exit
        // code 1 means that the save worked.
        const int code = inChild(true, [&] { return doc->saveDocument(target) ? 1 : 0; });
        ::chmod(QFile::encodeName(dir).constData(), 0755);
        QCOMPARE(code, 1);
        QCOMPARE(readAll(target),
                 "300 1 1 200000 40 750\n" + korFlags + "200000\n" + korBody(bases(200000)));
        // Not even a temporary file may have been left, which also proves that the old name is
        // still in use.
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"old.kor"});
    }

    void openFailures_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("missing") << "missing";
        QTest::newRow("directory") << "directory";
        QTest::newRow("no read permission") << "permission";
        QTest::newRow("read error") << "readerror";
        QTest::newRow("device") << "device";
    }
    void openFailures() {
        QFETCH(QString, fault);
        KorviaDoc doc;
        doc.setTitle("kept");
        if (fault == "missing") {
            QVERIFY(!doc.openDocument(workDir.filePath("nothing-here.fa")));
        } else if (fault == "directory") {
            // The folder has a FASTA name, so the extension alone would let it through.
            QVERIFY(QDir().mkpath(workDir.filePath("adir.fa")));
            QVERIFY(!doc.openDocument(workDir.filePath("adir.fa")));
        } else if (fault == "permission") {
            QVERIFY(::chmod(QFile::encodeName(workDir.path()).constData(), 0755) == 0);
            const QString path = write("secret.fa", ">s\nACGT\n");
            // No one may read the file, the owner included; root could still do so, hence the
            // child without root rights.
            QFile::setPermissions(path, QFileDevice::WriteOwner);
            const DiskState before = diskState(path);
            // Exit code 1 means that the file opened against expectation, 2 that it was refused
            // but without a reason or with nucleotides left over.
            const int code = inChild(true, [&] {
                KorviaDoc child;
                if (child.openDocument(path))
                    return 1;
                return child.nucCount() == 0 && !child.openError().isEmpty() ? 0 : 2;
            });
            QCOMPARE(code, 0);
            QVERIFY(diskState(path) == before);
        } else if (fault == "readerror") {
            // Open succeeds, every read fails.
            QVERIFY(!doc.openDocument("/proc/self/mem"));
        } else {
            // The device delivers zero bytes without end, so an attempt to read the whole of it
            // first would not return.
            QVERIFY(!doc.openDocument("/dev/zero"));
        }
        // Every failure says why, for the status bar.
        if (fault != "permission")
            QVERIFY2(!doc.openError().isEmpty(), qPrintable(fault));
        QCOMPARE(doc.title(), QString("kept"));
        QVERIFY(doc.pathName().isEmpty());
        QCOMPARE(doc.nucCount(), 0);
        // A failed open leaves the parameters at the defaults of a new document.
        QVERIFY(doc.getModelData() == KorviaData());
    }
};

// Runs without a display, as nothing here draws; the moc file below is needed for the Q_OBJECT
// class defined in this .cpp file.
QTEST_GUILESS_MAIN(TestDocumentFiles)
#include "tst_documentfiles.moc"
