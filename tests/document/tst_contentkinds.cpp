// What a file holds decides whether it opens: nucleotides (with any IUPAC codes, RNA, all N)
// are read; amino acids, text of another kind and files with nothing to draw are refused with
// a reason of their own, plain or compressed; so are data compressed in a way the program does
// not read, and UTF-16 text.
#include "document/korviadoc.h"
#include "tests/support/gzipfiles.h"
#include "tests/support/testfiles.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Compared word for word with openError(), so a change to the program's wording has to be made
// here as well.
const QString Protein = QStringLiteral(
    "The file looks like protein (amino acids), not a nucleotide sequence; Korvia draws DNA "
    "and RNA.");
const QString NotSequence =
    QStringLiteral("The file is not a sequence file: it holds text of another kind.");

// Real proteins: human preproinsulin, ubiquitin, green fluorescent protein.
const QByteArray Insulin = "MALWMRLLPLLALLALWGPDPAAAFVNQHLCGSHLVEALYLVCGERGFFYTPKTRREAEDLQVGQ"
                           "VELGGGPGAGSLQPLALEGSLQKRGIVEQCCTSICSLYQLENYCN";
const QByteArray Ubiquitin =
    "MQIFVKTLTGKTITLEVEPSDTIENVKAKIQDKEGIPPDQQRLIFAGKQLEDGRTLSDYNIQKESTLHLVLRLRGG";
const QByteArray Gfp = "MSKGEELFTGVVPILVELDGDVNGHKFSVSGEGEGDATYGKLTLKFICTTGKLPVPWPTLVTTFSYGVQCF"
                       "SRYPDHMKQHDFFKSAMPEGYVQERTIFFKDDGNYKTRAEVKFEGDTLVNRIELKGIDFKEDGNILGHKLE"
                       "YNYNSHNVYIMADKQKNGIKVNFKIRHNIEDGSVQLADHYQQNTPIGDGPVLLPDNHYLSTQSALSKDPNE"
                       "KRDHMVLLEFVTAAGITHGMDELYK";

// Wrapped at 60 as most files are.
QByteArray wrapped(const QByteArray& seq) {
    // The last line gets its line end even when short: 100 letters give lines of 60 and 40. An
    // empty sequence gives no line at all.
    QByteArray out;
    for (qsizetype at = 0; at < seq.size(); at += 60)
        out += seq.mid(at, 60) + '\n';
    return out;
}

// A GenBank-style record (GenPept for amino acids) in blocks of ten, lower case.
QByteArray flatFile(const QByteArray& name, const QByteArray& seq, const char* unit) {
    // The length in the LOCUS line is taken from the sequence, and unit ("aa" or "bp") tells
    // proteins from nucleotides there.
    QByteArray out = "LOCUS       " + name + "  " + QByteArray::number(seq.size()) + " " + unit +
                     "  linear\nDEFINITION  test record.\nORIGIN\n";
    const QByteArray lower = seq.toLower();
    for (qsizetype at = 0; at < lower.size(); at += 60) {
        // Positions count from 1, so the lines start with 1, 61, 121 and so on, right-justified to
        // nine columns.
        out += QByteArray::number(at + 1).rightJustified(9);
        // The bound keeps b inside both this line and the sequence, and mid() shortens the last
        // block. Ubiquitin has 76 letters, so its second line holds the blocks at 60 and 70, the
        // latter of six letters.
        for (qsizetype b = at; b < std::min(at + 60, lower.size()); b += 10)
            out += ' ' + lower.mid(b, 10);
        out += '\n';
    }
    return out + "//\n";
}

// Appends whole units until size is reached and cuts off the surplus: the 16-letter RNA unit goes
// in 15 times for 240. The unit must not be empty, or the loop would not end.
QByteArray repeated(const QByteArray& unit, qsizetype size) {
    QByteArray out;
    while (out.size() < size)
        out += unit;
    return out.left(size);
}

} // namespace

// QTest runs a slot once for each row of the _data function with the same name. The rows share one
// temporary folder, and a later file of the same name replaces the earlier one.
class TestContentKinds : public QObject {
    Q_OBJECT

private:
    QTemporaryDir workDir;

private slots:
    // Runs before the other slots; if it fails, QTest skips them instead of reporting a failure
    // for each file that could not be written.
    void initTestCase() { QVERIFY(workDir.isValid()); }

    // Each file plain and gzip-compressed: read (count > 0) or refused with the reason.
    void kinds_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        // -1: refused with the error.
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("error");
        // The empty error is checked too: a file that opens must leave openError() empty.
        auto reads = [](const char* row, const char* name, const QByteArray& content, int n) {
            QTest::newRow(row) << QString(name) << content << n << QString();
        };
        // The count of -1 makes kinds() expect a failed open and zero nucleotides.
        auto refused = [](const char* row, const char* name, const QByteArray& content,
                          const QString& why) {
            QTest::newRow(row) << QString(name) << content << -1 << why;
        };

        refused("insulin FASTA", "ins.fa", ">sp|P01308|INS_HUMAN Insulin\n" + wrapped(Insulin),
                Protein);
        refused("ubiquitin GenPept", "ubq.gp", flatFile("UBQ", Ubiquitin, "aa"), Protein);
        // With no header and a neutral extension, nothing but the letters can give the protein
        // away, and lower case must not hide it.
        refused("GFP lower case, headerless", "gfp.txt", wrapped(Gfp.toLower()), Protein);
        // Gap and stop signs between the residues must not tip the judgement away from protein.
        refused("proteins with gaps and stops", "aln.fa",
                ">a\n" + Insulin.left(40) + "---" + Insulin.mid(40) + "*\n>b\n" + Ubiquitin + "*\n",
                Protein);
        // The letters are weighed over the records together: 100 bases stand against 238 + 110
        // amino acids, although the first record is DNA.
        refused("protein records hold most letters", "mix.fa",
                ">dna\n" + wrapped(bases(100)) + ">p1\n" + wrapped(Gfp) + ">p2\n" +
                    wrapped(Insulin),
                Protein);
        // Here 400 bases outweigh 110 amino acids, so the file is read whole and the protein's
        // letters count as well: 510.
        reads("DNA records hold most letters", "mix2.fa",
              ">dna\n" + wrapped(bases(400)) + ">p\n" + wrapped(Insulin), 400 + Insulin.size());
        // Judged on the first 1 MiB of sequence: amino acids after it do not count.
        reads("protein after the first MiB", "late.fa",
              ">dna\n" + wrapped(bases(1 << 20)) + ">p\n" + wrapped(repeated(Gfp, 1 << 20)),
              2 << 20);
        reads("DNA", "dna.fa", fasta(bases(500)), 500);
        // Every IUPAC ambiguity code in quantity: still nucleotides.
        reads("DNA with many IUPAC codes", "iupac.fa",
              ">amb\n" + wrapped(repeated("ACGTRYKMSWBDHVNacgtrykmswbdhvn", 300)), 300);
        // Not one A, C, G or T among the ten letters, yet it has to pass as nucleotides.
        reads("only ambiguity codes", "amb.fa", ">amb\nRYKMSWBDHV\n", 10);
        reads("RNA", "rna.fa", ">rna\n" + wrapped(repeated("ACGUUGCAAGCUAGCU", 240)), 240);
        reads("all N", "n.fa", ">gap\n" + wrapped(QByteArray(300, 'N')), 300);
        // The position numbers and the blanks between blocks must not be counted; otherwise the
        // result would exceed 250.
        reads("GenBank DNA", "dna.gbk", flatFile("D", bases(250, 3), "bp"), 250);
        reads("raw sequence in a text file", "raw.txt", wrapped(bases(700, 4)), 700);
        refused("README", "README",
                QByteArray("# Korvia\n\nKorvia draws a sequence as a curve in "
                           "three dimensions.\nOpen a file with File > "
                           "Open; the view follows.\n\n## Building\n\n"
                           "Run cmake and then make.\n"),
                NotSequence);
        // The attributes and sequence names are full of letters that could be bases, so the layout
        // as a whole has to be recognised as other text.
        refused("GFF3", "genes.gff3",
                "##gff-version 3\n##sequence-region chr1 1 5000\n"
                "chr1\tRefSeq\tgene\t1000\t2000\t.\t+\t.\tID=gene1;Name=abcA\n"
                "chr1\tRefSeq\tCDS\t1100\t1900\t.\t+\t0\tID=cds1;Parent=gene1\n",
                NotSequence);
        refused("JSON", "data.json",
                "{\n  \"name\": \"plasmid\",\n  \"length\": 5386,\n  \"circular\": true,\n"
                "  \"features\": [{\"type\": \"gene\", \"start\": 51, \"end\": 221}]\n}\n",
                NotSequence);
    }
    void kinds() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, count);
        QFETCH(QString, error);
        // The second pass holds the same bytes in gzip under the name with ".gz" added, for
        // instance ins.fa.gz, and must end in the same result.
        for (const bool packed : {false, true}) {
            const QString path = writeFile(workDir.filePath(packed ? name + ".gz" : name),
                                           packed ? gzipfiles::gzipMember(content) : content);
            KorviaDoc doc;
            // A marker: a refused file must not replace the title the document had before.
            doc.setTitle("kept");
            const bool opened = doc.openDocument(path);
            // Compared before the flag, so that a failing row shows the two messages and not
            // merely true against false.
            QCOMPARE(doc.openError(), error);
            QCOMPARE(opened, count >= 0);
            // Turns the -1 of a refused row into the 0 nucleotides the document must then hold.
            QCOMPARE(doc.nucCount(), std::max(count, 0));
            if (!opened) {
                QCOMPARE(doc.title(), QString("kept"));
                QVERIFY(!doc.recordsOffered());
            }
        }
    }

    // Records without sequence among others: the rest is read and the empty ones named; one
    // of them asked for alone is refused.
    void emptyRecords_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<int>("emptyRecord");
        const QByteArray dna = bases(120, 5);
        // Records a and c give 2 x 120 = 240. The remark names the empty one by the first word of
        // its header, so "b note" appears as b.
        QTest::newRow("one FASTA record empty") << ">a\n" + dna + "\n>b note\n>c\n" + dna + "\n"
                                                << 240 << "Record b holds no sequence." << 1;
        // Seven records are empty: a and c to h. Five are named and the other two summed up as "2
        // more"; b alone supplies the 120 nucleotides.
        QTest::newRow("several FASTA records empty")
            << ">a\n>b\n" + dna + "\n>c\n>d\n>e\n>f\n>g\n>h\n"
            << 120 << "Records without sequence: a, c, d, e, f and 2 more." << 0;
        // The name NONE in the remark comes from the LOCUS line, as this record has no other place
        // for one.
        QTest::newRow("GenBank record without ORIGIN")
            << "LOCUS       NONE 0 bp DNA\nDEFINITION  nothing.\n//\n" + flatFile("D", dna, "bp")
            << 120 << "Record NONE holds no sequence." << 0;
    }
    void emptyRecords() {
        QFETCH(QByteArray, content);
        QFETCH(int, count);
        QFETCH(QString, remark);
        QFETCH(int, emptyRecord);
        // The same neutral name serves FASTA and GenBank rows, so the format has to be told from
        // the content.
        const QString path = writeFile(workDir.filePath("records.txt"), content);
        KorviaDoc doc;
        QVERIFY2(doc.openDocument(path), qPrintable(doc.openError()));
        QCOMPARE(doc.nucCount(), count);
        QCOMPARE(doc.openRemark(), remark);
        KorviaDoc one;
        QVERIFY(!one.openRecord(path, emptyRecord));
        // The index passed to openRecord() counts from 0 but the message counts from 1: index 1 is
        // reported as "Record 2".
        QCOMPARE(one.openError(), QString("Record %1 holds no sequence.").arg(emptyRecord + 1));
        QCOMPARE(one.nucCount(), 0);
    }

    // Data of kinds the readers do not take are named, whatever the file's name.
    void namedData_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        // ">x\nACGTACGTAC\n" compressed by the xz, bzip2 and zstd tools.
        const unsigned char xz[] = {
            0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00, 0x00, 0x04, 0xe6, 0xd6, 0xb4, 0x46,
            0x02, 0x00, 0x21, 0x01, 0x16, 0x00, 0x00, 0x00, 0x74, 0x2f, 0xe5, 0xa3,
            0x01, 0x00, 0x0d, 0x3e, 0x78, 0x0a, 0x41, 0x43, 0x47, 0x54, 0x41, 0x43,
            0x47, 0x54, 0x41, 0x43, 0x0a, 0x00, 0x00, 0x00, 0x5f, 0xe5, 0x69, 0xa3,
            0xc3, 0xc7, 0xd1, 0xbe, 0x00, 0x01, 0x26, 0x0e, 0x08, 0x1b, 0xe0, 0x04,
            0x1f, 0xb6, 0xf3, 0x7d, 0x01, 0x00, 0x00, 0x00, 0x00, 0x04, 0x59, 0x5a};
        const unsigned char bzip2[] = {
            0x42, 0x5a, 0x68, 0x39, 0x31, 0x41, 0x59, 0x26, 0x53, 0x59, 0xf5, 0x59, 0x74,
            0x47, 0x00, 0x00, 0x01, 0x4e, 0x80, 0x00, 0x10, 0x00, 0x01, 0x28, 0x80, 0x04,
            0x00, 0x00, 0x40, 0x20, 0x00, 0x21, 0x28, 0x1b, 0x50, 0x86, 0x03, 0x5c, 0x4b,
            0x95, 0xc2, 0x3e, 0x2e, 0xe4, 0x8a, 0x70, 0xa1, 0x21, 0xea, 0xb2, 0xe8, 0x8e};
        const unsigned char zstd[] = {0x28, 0xb5, 0x2f, 0xfd, 0x24, 0x0e, 0x71, 0x00, 0x00,
                                      0x3e, 0x78, 0x0a, 0x41, 0x43, 0x47, 0x54, 0x41, 0x43,
                                      0x47, 0x54, 0x41, 0x43, 0x0a, 0x45, 0x19, 0x2c, 0x26};
        // The length is passed along because the data hold zero bytes, at which a plain C string
        // would end.
        auto bytes = [](const unsigned char* p, size_t n) {
            return QByteArray(reinterpret_cast<const char*>(p), qsizetype(n));
        };
        auto compressed = [](const char* tool) {
            return QString("The file is compressed with %1, which Korvia does not read.").arg(tool);
        };
        const QString utf16 =
            "The file is UTF-16 text, which Korvia does not read; save it as UTF-8 or Latin-1.";
        QTest::newRow("xz") << bytes(xz, sizeof xz) << compressed("xz");
        QTest::newRow("bzip2") << bytes(bzip2, sizeof bzip2) << compressed("bzip2");
        QTest::newRow("zstd") << bytes(zstd, sizeof zstd) << compressed("zstd");
        const QString text = QStringLiteral(">utf16 text\nACGTACGTACGT\n");
        // utf16() yields the code units in the machine's own byte order, so these bytes are
        // little-endian on a little-endian machine. The 25 characters become 50 bytes, every
        // second one zero.
        const QByteArray le(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        QByteArray be = le;
        // Swapping the two bytes of each code unit turns the little-endian text into big-endian.
        for (qsizetype i = 0; i + 1 < be.size(); i += 2)
            std::swap(be[i], be[i + 1]);
        QTest::newRow("UTF-16 LE with byte-order mark") << "\xff\xfe" + le << utf16;
        QTest::newRow("UTF-16 BE with byte-order mark") << "\xfe\xff" + be << utf16;
        // Without the mark, the zero bytes between the letters are what sets this apart from 8-bit
        // text; it must be named as UTF-16 and not just called binary.
        QTest::newRow("UTF-16 LE without byte-order mark") << le << utf16;
        // Inside gzip the decompressed bytes are named.
        QTest::newRow("xz inside gzip")
            << gzipfiles::gzipMember(bytes(xz, sizeof xz)) << compressed("xz");
    }
    void namedData() {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        // A FASTA name, a GenBank name and one without extension: the message must be the same for
        // the three.
        for (const char* name : {"x.fa", "x.gbk", "x"}) {
            KorviaDoc doc;
            QVERIFY(!doc.openDocument(writeFile(workDir.filePath(name), content)));
            QCOMPARE(doc.openError(), error);
            QCOMPARE(doc.nucCount(), 0);
        }
    }
};

// Needs no display, since it creates a QCoreApplication. The moc file is included below because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestContentKinds)
#include "tst_contentkinds.moc"
