// Compressed files open by their content: gzip and bgzip in every format give the document that
// the plain file gives, whatever their names; damaged ones fail with the reason, and nothing of
// them stays in the document.
#include "document/korviadata.h"
#include "document/korviadoc.h"
#include "tests/support/gzipfiles.h"
#include "tests/support/readeroracle.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

enum class Packing { Gzip, Bgzip, Members };

QByteArray pack(const QByteArray& plain, Packing how) {
    switch (how) {
    case Packing::Gzip:
        return gzipfiles::gzipMember(plain, 6, "inner.name");
    case Packing::Bgzip:
        return gzipfiles::bgzf(plain);
    case Packing::Members: {
        // Three gzip members one after the other, as cat a.gz b.gz c.gz makes them.
        const qsizetype third = plain.size() / 3;
        return gzipfiles::gzipMember(plain.first(third), 1) +
               gzipfiles::gzipMember(plain.sliced(third, third), 9) +
               gzipfiles::gzipMember(plain.sliced(2 * third));
    }
    }
    return {};
}

// A GenBank-style record of the given bases, 60 to a line in blocks of ten.
QByteArray genBank(const QByteArray& seq, const QByteArray& name = "TEST") {
    QByteArray out = "LOCUS       " + name + "   " + QByteArray::number(seq.size()) +
                     " bp    DNA\nDEFINITION  Generated.\nORIGIN\n";
    const QByteArray lower = seq.toLower();
    for (qsizetype at = 0; at < lower.size(); at += 60) {
        out += QByteArray::number(at + 1).rightJustified(9);
        for (qsizetype b = at; b < std::min(at + 60, lower.size()); b += 10)
            out += ' ' + lower.mid(b, 10);
        out += '\n';
    }
    return out + "//\n";
}

QByteArray sequenceOf(const KorviaDoc& doc) {
    return readeroracle::toBytes(*doc.getNucList());
}

} // namespace

Q_DECLARE_METATYPE(Packing)

class TestCompressedFiles : public QObject {
    Q_OBJECT

private:
    QTemporaryDir workDir;

    QString write(const QString& name, const QByteArray& bytes) {
        return writeFile(workDir.filePath(name), bytes);
    }

private slots:
    void initTestCase() { QVERIFY(workDir.isValid()); }

    // The same sequence, parameters, remark and title as the plain file, for every format,
    // packing and name; only Save in place is not offered.
    void sameAsPlain_data() {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<Packing>("packing");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("plainName");

        // Large enough for several bgzip blocks and several reads.
        const QByteArray seq = bases(400 * 1000, 7);
        const QByteArray fa =
            fasta(seq.first(250 * 1000), "one") + fasta(seq.sliced(250 * 1000), "two");
        const QByteArray gb = genBank(seq);
        const QByteArray kr = kor(
            17, 3, 5, 9000, -4, "12.5",
            QList<bool>{true, false, true, true, false, true, true, true, false, true, true, false},
            seq);
        const struct {
            const char* what;
            Packing packing;
        } packings[] = {
            {"gzip", Packing::Gzip}, {"bgzip", Packing::Bgzip}, {"members", Packing::Members}};
        for (const auto& p : packings) {
            const QString w = QString::fromLatin1(p.what);
            QTest::newRow(qPrintable("fasta .fa.gz " + w)) << fa << p.packing << "x.fa.gz"
                                                           << "x.fa";
            QTest::newRow(qPrintable("genbank .gbk.gz " + w)) << gb << p.packing << "x.gbk.gz"
                                                              << "x.gbk";
            QTest::newRow(qPrintable("kor .kor.gz " + w)) << kr << p.packing << "x.kor.gz"
                                                          << "x.kor";
            QTest::newRow(qPrintable("fasta no extension " + w)) << fa << p.packing << "fasta"
                                                                 << "fasta";
            QTest::newRow(qPrintable("genbank no extension " + w)) << gb << p.packing << "gb"
                                                                   << "gb";
            QTest::newRow(qPrintable("kor no extension " + w)) << kr << p.packing << "kor"
                                                               << "kor";
        }
        QTest::newRow("bgzip named .bgz") << fa << Packing::Bgzip << "x.fa.bgz"
                                          << "x.fa";
        QTest::newRow("gzip named .txt") << gb << Packing::Gzip << "notes.txt"
                                         << "notes.txt";
        // Content that two readers could take: the name without .gz decides, as for the plain
        // file.
        const QByteArray both = ">x\nACGTACGTAC\nORIGIN\n 1 ac\n";
        QTest::newRow("tie broken by .gb under .gz") << both << Packing::Gzip << "t.gb.gz"
                                                     << "t.gb";
        QTest::newRow("tie broken by .fa under .bgz") << both << Packing::Bgzip << "t.fa.bgz"
                                                      << "t.fa";
        QTest::newRow("empty gzip") << QByteArray() << Packing::Gzip << "e.fa.gz"
                                    << "e.fa";
        QTest::newRow("header only bgzip") << QByteArray(">only\n") << Packing::Bgzip << "h.fa.gz"
                                           << "h.fa";
        QTest::newRow("genbank without ORIGIN")
            << QByteArray("LOCUS x\nDEFINITION y\n") << Packing::Gzip << "n.gb.gz"
            << "n.gb";
    }
    void sameAsPlain() {
        QFETCH(QByteArray, plain);
        QFETCH(Packing, packing);
        QFETCH(QString, name);
        QFETCH(QString, plainName);
        QVERIFY(QDir(workDir.path()).mkpath("plain"));
        const QString plainPath = write("plain/" + plainName, plain);
        const QString packedPath = write(name, pack(plain, packing));

        KorviaDoc want;
        // Refused plain (nothing to draw), refused compressed with the same reason.
        if (!want.openDocument(plainPath)) {
            QVERIFY(!want.openError().isEmpty());
            KorviaDoc got;
            QVERIFY(!got.openDocument(packedPath));
            QCOMPARE(got.openError(), want.openError());
            QCOMPARE(got.nucCount(), 0);
            return;
        }
        QVERIFY(want.canSaveInPlace());
        KorviaDoc got;
        QVERIFY2(got.openDocument(packedPath), qPrintable(got.openError()));
        QVERIFY(got.openError().isEmpty());
        QVERIFY(!got.recordsOffered());
        QCOMPARE(got.nucCount(), want.nucCount());
        QVERIFY(*got.getNucList() == *want.getNucList());
        QVERIFY(got.getModelData() == want.getModelData());
        QCOMPARE(got.openRemark(), want.openRemark());
        QCOMPARE(got.pathName(), packedPath);
        QCOMPARE(got.title(), name);
        QVERIFY(!got.canSaveInPlace());

        // Saved under a name of its own, it is a plain .kor file like any other.
        const QString saved = workDir.filePath("saved.kor");
        QVERIFY(got.saveDocument(saved));
        QVERIFY(got.canSaveInPlace());
        KorviaDoc again;
        QVERIFY(again.openDocument(saved));
        QVERIFY(*again.getNucList() == *want.getNucList());
        QVERIFY(again.canSaveInPlace());
    }

    // The three readers by name read compressed files too.
    void parseByName() {
        const QByteArray seq = bases(5000, 3);
        KorviaDoc doc;
        QVERIFY(doc.parseFastaFile(write("p.fa.gz", gzipfiles::gzipMember(fasta(seq)))));
        QCOMPARE(sequenceOf(doc), seq);
        KorviaDoc gb;
        QVERIFY(gb.parseSeqFile(write("p.seq.gz", gzipfiles::bgzf(genBank(seq)))));
        QCOMPARE(sequenceOf(gb), seq.toLower());
        QCOMPARE(gb.getModelData().endNuc, int(seq.size()));
    }

    // Damaged compressed data fails the open with the reason, after any amount of good data;
    // the document keeps nothing of what was read before the damage.
    void damaged_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray text = fasta(bases(300 * 1000, 11));
        const QByteArray gz = gzipfiles::gzipMember(text);
        const QByteArray bgz = gzipfiles::bgzf(text);
        auto flipped = [](QByteArray b, qsizetype at) {
            b[at] = char(b[at] ^ 0x5a);
            return b;
        };
        const QString corrupt = "The compressed data is corrupt.";
        const QString early = "The compressed file ends too early.";
        const QString checksum = "The compressed data does not match its checksum.";
        const QString after = "The compressed file has unexpected data after its end.";
        QTest::newRow("gzip cut in the middle") << gz.first(gz.size() / 2) << early;
        QTest::newRow("gzip cut before its trailer") << gz.first(gz.size() - 5) << early;
        QTest::newRow("gzip header only") << gz.first(10) << early;
        QTest::newRow("bgzip cut in the middle") << bgz.first(bgz.size() / 2) << early;
        QTest::newRow("gzip checksum") << flipped(gz, gz.size() - 6) << checksum;
        QTest::newRow("bgzip checksum") << flipped(bgz, bgz.size() - 28 - 6) << checksum;
        QTest::newRow("gzip garbage after the end") << gz + "garbage" << after;
        // Bad deflate data: a reserved block type in the first block header.
        QByteArray badBlock = gz;
        badBlock[10] = char(0x07);
        QTest::newRow("gzip bad deflate block") << badBlock << corrupt;
        QByteArray badBgzf = bgz;
        badBgzf[18] = char(0x07);
        QTest::newRow("bgzip bad deflate block") << badBgzf << corrupt;
        QTest::newRow("just the magic") << QByteArray("\x1f\x8b") << early;
    }
    void damaged() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        for (const char* name : {"bad.fa.gz", "bad"}) {
            const QString path = write(name, bytes);
            KorviaDoc doc;
            doc.setTitle("kept");
            QVERIFY(!doc.openDocument(path));
            QCOMPARE(doc.openError(), reason);
            QVERIFY(!doc.recordsOffered());
            QCOMPARE(doc.nucCount(), 0);
            QCOMPARE(doc.getNucList()->capacity(), size_t(0));
            QCOMPARE(doc.title(), QString("kept"));
            QVERIFY(doc.pathName().isEmpty());
            QVERIFY(doc.getModelData() == KorviaData());
        }
    }

    // The binary check looks at the decompressed data.
    void compressedBinary() {
        QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        png += QByteArray(4000, '\x01');
        for (const QByteArray& bytes :
             {gzipfiles::gzipMember(png), gzipfiles::bgzf(png),
              gzipfiles::gzipMember(gzipfiles::gzipMember(fasta("ACGT")))}) {
            KorviaDoc doc;
            QVERIFY(!doc.openDocument(write("image.png.gz", bytes)));
            QCOMPARE(doc.openError(),
                     QString("The file is not a sequence file: it holds binary data."));
            QCOMPARE(doc.nucCount(), 0);
        }
        // Compressed text with Latin-1 letters in its header is text.
        KorviaDoc latin1;
        QVERIFY(latin1.openDocument(
            write("latin1.fa.gz", gzipfiles::gzipMember(">S\xe9quence \xe0 l'\xe9tude\nACGT\n"))));
        QCOMPARE(sequenceOf(latin1), QByteArray("ACGT"));
    }
};

QTEST_GUILESS_MAIN(TestCompressedFiles)
#include "tst_compressedfiles.moc"
