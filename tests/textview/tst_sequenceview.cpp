/*
 * Checks what text a SequenceView shows for a document's file or record, and how it behaves as a
 * read-only editor, a window and a source for printing. Nearly all tests write a file into a
 * temporary directory, point a KorviaDoc at it, build the view and compare its text with the
 * expected text. The path or record has to be set before the view is built, because the view keeps
 * the text it read then. A test with a _data partner runs once per row of that table, each row in
 * a fresh directory.
 */
#include "textview/sequenceview.h"

#include "document/korviadoc.h"
#include "document/korviaview.h"
#include "document/sequenceinput.h"
#include "tests/support/gzipfiles.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

// Block texts of the view's document, in order.
QStringList shownLines(SequenceView& view) {
    QStringList lines;
    // The qualified call reaches the editor's QTextDocument, which is not the KorviaDoc. Every
    // line break starts a new block, so ">h\nACGT" gives two entries, and a further "\n" at the
    // end adds an empty third. The expected lists below rely on that.
    for (QTextBlock b = view.QPlainTextEdit::document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

// Counts close events of one watched object.
class CloseWatch : public QObject {
public:
    // Only compared by address. The filter may be installed through a KorviaView, which picks the
    // target itself; a close is counted only if that target is the object named here.
    QObject* watched = nullptr;
    int closes = 0;

protected:
    // Counting does not consume the event: the base class returns false, so the close still
    // reaches the widget and takes its normal effect.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == watched && event->type() == QEvent::Close)
            ++closes;
        return QObject::eventFilter(object, event);
    }
};

} // namespace

class TestSequenceView : public QObject {
    Q_OBJECT

private slots:
    void init();
    void showsFileLines_data();
    void showsFileLines();
    void longLineIsBrokenIntoPieces();
    void largeFileShowsItsHead_data();
    void largeFileShowsItsHead();
    void oneLineGenomeShowsItsStart_data();
    void oneLineGenomeShowsItsStart();
    void compressedFileShowsItsText_data();
    void compressedFileShowsItsText();
    void largeCompressedFileShowsItsHead_data();
    void largeCompressedFileShowsItsHead();
    void refusedAsTheReaderRefuses_data();
    void refusedAsTheReaderRefuses();
    void unreadableFileSaysSo_data();
    void unreadableFileSaysSo();
    void recordDocumentShowsItsRecord_data();
    void recordDocumentShowsItsRecord();
    void textFollowsNothing();
    void readOnlyButSelectable();
    void paperFontAndCaption();
    void standaloneWindowOperations();
    void windowOperationsActOnSubWindow();
    void printContentsDrawsText();

private:
    QString write(const QString& name, const QByteArray& bytes);
    // Replaced for every test and every row, which deletes the previous directory and its files,
    // so tests can reuse file names.
    std::unique_ptr<QTemporaryDir> dir;
};

// Qt Test fills a _data table before it calls init() for the rows. The tables therefore hold bytes
// and relative names, and must not use dir or write().
void TestSequenceView::init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

// Opening for writing truncates, so a second call with the same name replaces the content. The
// file is closed on return, before a view reads it. A failure aborts the whole run, because
// QVERIFY returns without a value and cannot be used in a function that returns a QString.
QString TestSequenceView::write(const QString& name, const QByteArray& bytes) {
    const QString path = dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestSequenceView::showsFileLines_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("FASTA header and bases") << QByteArray(">NC_001416 lambda\nGGGCGGCGACCT\n")
                                            << QStringList{">NC_001416 lambda", "GGGCGGCGACCT", ""};
    QTest::newRow("no newline at the end") << QByteArray(">h\nACGT") << QStringList{">h", "ACGT"};
    // CR LF has to count as one break. If each character ended a line, an empty line would appear
    // between ">h" and "AC".
    QTest::newRow("CRLF") << QByteArray(">h\r\nAC\r\nGT\r\n") << QStringList{">h", "AC", "GT", ""};
    QTest::newRow("lone CR") << QByteArray(">h\rAC\rGT") << QStringList{">h", "AC", "GT"};
    QByteArray crLines;
    QStringList crShown;
    // Grows past two full line lengths without a single LF. Code that looked only for LF would
    // take this as one overlong line and break it into pieces at the wrong places.
    for (int i = 0; crLines.size() <= 2 * SequenceView::MAX_LINE_LENGTH; ++i) {
        crLines += "ACGT" + QByteArray::number(i) + "\r";
        crShown << QString("ACGT%1").arg(i);
    }
    crShown << "";
    QTest::newRow("lone CR, longer than a line") << crLines << crShown;
    // Four line ends make five blocks, two of them before the "A" and two after it.
    QTest::newRow("empty lines kept")
        << QByteArray("\n\nA\n\n") << QStringList{"", "", "A", "", ""};
    // An editor without text still has one block, hence one empty string and not an empty list.
    QTest::newRow("empty file") << QByteArray() << QStringList{""};
    QTest::newRow("UTF-8") << QByteArray(">Gen \xc3\xa4\xc3\xb6 \xce\xbc\nACGT")
                           << QStringList{QString::fromUtf8(">Gen äö μ"), "ACGT"};
    // These bytes are not valid UTF-8: 0xe4 announces a three-byte character, but 0xf6 is no
    // continuation byte. The expected text has each byte as one Latin-1 character.
    QTest::newRow("Latin-1") << QByteArray(">Gen \xe4\xf6 \xb5\nACGT")
                             << QStringList{QString::fromLatin1(">Gen \xe4\xf6 \xb5"), "ACGT"};

    QByteArray many;
    QStringList manyLines;
    for (int i = 0; i < 1000; ++i) {
        many += "line " + QByteArray::number(i) + "\n";
        manyLines << QString("line %1").arg(i);
    }
    // The last line end opens one more, empty block, so 1000 lines give 1001 entries.
    manyLines << "";
    QTest::newRow("1000 lines") << many << manyLines;
}

void TestSequenceView::showsFileLines() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    KorviaDoc doc;
    doc.setPathName(write("seq.fasta", bytes));
    SequenceView view(&doc, ViewSequence);
    QCOMPARE(shownLines(view), lines);
    QCOMPARE(view.getViewID(), ViewSequence);
    QCOMPARE(view.getDocument(), &doc);
}

void TestSequenceView::recordDocumentShowsItsRecord_data() {
    QTest::addColumn<qint64>("length"); // of the second record, the one opened
    QTest::addColumn<bool>("cut");
    // 150 bases make lines of 70, 70 and 10. The next row is exactly one full line, where an
    // off-by-one would add an extra line or lose a base.
    QTest::newRow("short") << qint64(150) << false;
    QTest::newRow("one line") << qint64(70) << false;
    // Past the view's limits: the head of the record, in full lines, and a line saying so.
    QTest::newRow("past the limits") << qint64(SequenceView::MAX_SHOWN_BYTES + 5000) << true;
}

// A document of one record of a file shows that record's own bases (the file's head is the
// other record), as FASTA lines of 70, within the view's limits.
void TestSequenceView::recordDocumentShowsItsRecord() {
    QFETCH(qint64, length);
    QFETCH(bool, cut);
    QByteArray second(length, 'C');
    // Every seventh base runs through A, C, G, T (positions 0, 7, 14, 21) on a ground of C. The
    // record can't be mistaken for the first one, which is all A, and a shifted piece would not
    // match.
    for (qint64 i = 0; i < length; i += 7)
        second[i] = "ACGT"[(i / 7) % 4];
    const QString path =
        write("two.fa", ">first\n" + QByteArray(300, 'A') + "\n>second\n" + second + "\n");
    KorviaDoc doc;
    // Records are counted from 0, so 1 opens ">second".
    QVERIFY(doc.openRecord(path, 1));
    QCOMPARE(doc.length(), length);
    SequenceView view(&doc, ViewSequence);
    const QStringList lines = shownLines(view);
    QCOMPARE(lines.first(), QString(">two.fa [second]"));
    QString bases;
    // Joins the sequence lines again, from behind the header up to the note. The empty last block
    // of an uncut record adds nothing.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].startsWith('['))
            break;
        QVERIFY2(lines[i].size() <= 70, qPrintable(QString::number(i)));
        bases += lines[i];
    }
    if (!cut) {
        QCOMPARE(bases, QString::fromLatin1(second));
        // The text of an uncut record ends with a line end, so its last block is empty and there
        // is no note.
        QCOMPARE(lines.last(), QString());
        return;
    }
    QVERIFY(bases.size() < length);
    // Each 70 bases take 71 bytes with their line end, so 140 bases count as 142 against the byte
    // limit.
    QVERIFY(bases.size() * 71 / 70 <= SequenceView::MAX_SHOWN_BYTES);
    QVERIFY(lines.size() <= SequenceView::MAX_SHOWN_LINES);
    QCOMPARE(bases, QString::fromLatin1(second.first(bases.size())));
    // The note about a record groups its digits the US English way, as in 1,234,567, whatever the
    // default locale. The notes about files further down follow the default locale.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QCOMPARE(lines.last(),
             QString("[Only the first %1 of this record's %2 bases are shown.]")
                 .arg(english.toString(qint64(bases.size())), english.toString(length)));
}

void TestSequenceView::longLineIsBrokenIntoPieces() {
    const qsizetype n = SequenceView::MAX_LINE_LENGTH;
    // Two full pieces and a rest of 7 bases. The formula below repeats ATGGCA, so a base lost or
    // doubled at a break shifts the remainder and the comparison fails.
    QByteArray line(2 * n + 7, 'A');
    for (qsizetype i = 0; i < line.size(); ++i)
        line[i] = "ACGT"[(i * 7 + i / 3) % 4];
    KorviaDoc doc;
    doc.setPathName(write("oneline.fasta", ">h\n" + line + "\nACGT\n"));
    SequenceView view(&doc, ViewSequence);
    const QStringList shown = shownLines(view);
    // The header, two pieces of n, the rest of 7, "ACGT" and the empty block after the last line
    // end.
    QCOMPARE(shown.size(), 6);
    QCOMPARE(shown[0], ">h");
    QCOMPARE(shown[1].size(), n);
    QCOMPARE(shown[2].size(), n);
    QCOMPARE(shown[1] + shown[2] + shown[3], QString::fromLatin1(line));
    QCOMPARE(shown[4], "ACGT");
}

// Beyond the display limits the view shows the head of the file, cut at a line end (or on a
// character boundary), and a last line that says so.
void TestSequenceView::largeFileShowsItsHead_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<bool>("wholeLines"); // the head ends at a line end of the file

    QByteArray fasta = ">big\n";
    QByteArray line(70, 'C');
    // Rewriting one position per turn keeps the lines from all being alike, so text taken from
    // elsewhere in the file is unlikely to pass as its head.
    for (int i = 0; fasta.size() <= SequenceView::MAX_SHOWN_BYTES + 1000; ++i) {
        line[i % 70] = "ACGT"[i % 4];
        fasta += line + '\n';
    }
    QTest::newRow("more bytes than shown") << fasta << true << true;

    QByteArray shortLines;
    for (qsizetype i = 0; i < SequenceView::MAX_SHOWN_LINES + 10; ++i)
        shortLines += QByteArray::number(i % 10) + "\r\n";
    QTest::newRow("more lines than shown") << shortLines << true << true;
    // Each line is three bytes, a digit, CR and LF, so this leaves exactly MAX_SHOWN_LINES lines.
    // Reaching the limit is not a cut: the whole text is expected, without a note.
    shortLines.truncate(3 * SequenceView::MAX_SHOWN_LINES);
    QTest::newRow("as many lines as shown") << shortLines << false << true;

    // One line of two-byte characters whose byte limit falls inside a character.
    QByteArray wide = "x";
    // The single-byte "x" puts the two-byte characters at the odd offsets 1, 3, 5 and so on, so a
    // limit of an even number of bytes falls between the two halves of one.
    while (wide.size() <= SequenceView::MAX_SHOWN_BYTES)
        wide += "\xc3\xa9";
    QTest::newRow("one UTF-8 line") << wide << true << false;
}

void TestSequenceView::largeFileShowsItsHead() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, cut);
    QFETCH(bool, wholeLines);
    KorviaDoc doc;
    doc.setPathName(write("large.fasta", bytes));
    SequenceView view(&doc, ViewSequence);
    const QString text = view.toPlainText();
    // The view's text has "\n" for every line end, so the file's CR LF pairs are brought to the
    // same form before comparing.
    const QString file = QString::fromUtf8(bytes).replace("\r\n", "\n");
    if (!cut) {
        QCOMPARE(text, file);
        return;
    }
    // The note is the last line and has no line end after it, so the last break separates it from
    // the head.
    const qsizetype lastBreak = text.lastIndexOf('\n');
    QVERIFY(lastBreak > 0);
    const QString note = text.mid(lastBreak + 1);
    QVERIFY2(note.startsWith("[Only the first ") && note.endsWith(" are shown.]"),
             qPrintable(note));
    // The compared part includes the head's final line end. Had the cut fallen inside a line, the
    // file would go on with another character there and the prefix would not match.
    if (wholeLines)
        QVERIFY(file.startsWith(QStringView(text).left(lastBreak + 1)));
    // The view adds breaks of its own inside an overlong line. Without line ends on either side,
    // the head must still be a plain prefix of the file.
    const QString head = text.left(lastBreak + 1).remove('\n');
    QVERIFY(head.size() < file.size());
    QVERIFY(QString(file).remove('\n').startsWith(head));
    // Allows two blocks beyond the line limit, one of them for the note.
    QVERIFY(view.blockCount() <= SequenceView::MAX_SHOWN_LINES + 2);
    // A character cut in half would be decoded to the replacement character.
    QVERIFY(!text.contains(QChar::ReplacementCharacter));
}

// A genome whose sequence is one line far beyond the byte limit: the header, then as much of
// the sequence as the limit allows, in pieces of a line's length, then the note.
void TestSequenceView::oneLineGenomeShowsItsStart_data() {
    QTest::addColumn<QByteArray>("header"); // with its line end
    QTest::newRow("LF") << QByteArray(">chr1 one line\n");
    QTest::newRow("CRLF") << QByteArray(">chr1 one line\r\n");
}

void TestSequenceView::oneLineGenomeShowsItsStart() {
    QFETCH(QByteArray, header);
    constexpr qint64 fileSize = qint64(100) << 20;
    // The file is this 64 KiB block written over and over, so the 100 MiB never have to be in
    // memory, and base i of the sequence can be checked as block[i % 65536].
    QByteArray block(1 << 16, 'A');
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = "ACGT"[(i * 7 + i / 5) % 4];
    const QString path = dir->filePath("genome.fa");
    {
        // The inner scope closes the file, so that all bytes are on disk before the size is
        // checked and the view reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(header), header.size());
        // The last write is shortened to hit the size exactly. With the 15-byte LF header it is
        // 65521 bytes, after 1599 full blocks.
        for (qint64 left = fileSize - header.size(); left > 0; left -= block.size())
            QCOMPARE(file.write(block.constData(), std::min<qint64>(left, block.size())),
                     std::min<qint64>(left, block.size()));
    }
    QCOMPARE(QFileInfo(path).size(), fileSize);

    KorviaDoc doc;
    doc.setPathName(path);
    SequenceView view(&doc, ViewSequence);
    const QStringList shown = shownLines(view);
    QVERIFY(shown.size() > 3);
    QCOMPARE(shown.first(), ">chr1 one line");
    const QLocale locale;
    QCOMPARE(shown.last(), QString("[Only the first %1 of this file of %2 are shown.]")
                               .arg(locale.formattedDataSize(SequenceView::MAX_SHOWN_BYTES),
                                    locale.formattedDataSize(fileSize)));
    // Every piece is a line's length but the last, and together they are the sequence's
    // start, up to the byte limit.
    qsizetype bases = 0;
    // Skips the header at the front and the note at the back. The piece just before the note may
    // be shorter than a full line, so its length is left out of the check.
    for (qsizetype n = 1; n + 1 < shown.size(); ++n) {
        const QString& piece = shown[n];
        if (n + 2 < shown.size())
            QCOMPARE(piece.size(), SequenceView::MAX_LINE_LENGTH);
        for (qsizetype i = 0; i < piece.size(); ++i) {
            if (piece[i] != QLatin1Char(block[(bases + i) % block.size()]))
                QFAIL(qPrintable(QString("base %1 differs").arg(bases + i)));
        }
        bases += piece.size();
    }
    // The header's bytes count against the limit with their line end, 15 for LF and 16 for CR LF.
    // The breaks the view adds between pieces do not count.
    QCOMPARE(bases, SequenceView::MAX_SHOWN_BYTES - header.size());
}

// gzip and bgzip files are known by their content, whatever their names, and shown as the text
// they hold.
void TestSequenceView::compressedFileShowsItsText_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    const QByteArray fasta = ">NC_001416 lambda\nGGGCGGCGACCT\r\nACGT\n";
    const QString shown = ">NC_001416 lambda\nGGGCGGCGACCT\nACGT\n";
    QTest::newRow("gzip") << "seq.fa.gz" << gzipfiles::gzipMember(fasta) << shown;
    QTest::newRow("gzip, no suffix") << "seq.fa" << gzipfiles::gzipMember(fasta) << shown;
    // The first member ends two bases into the sequence line, after "GG". The members have to be
    // joined without a break between them.
    QTest::newRow("two gzip members")
        << "seq.fa.gz"
        << gzipfiles::gzipMember(fasta.left(20)) + gzipfiles::gzipMember(fasta.mid(20)) << shown;
    QTest::newRow("bgzip") << "seq.fa.bgz" << gzipfiles::bgzf(fasta) << shown;
    // Blocks of 7 bytes: lines and UTF-8 characters span blocks.
    const QByteArray utf8 = ">Gen \xc3\xa4\xc3\xb6 \xce\xbc\nACGTACGTACGT\nTTTT";
    QTest::newRow("bgzip, small blocks") << "seq.fa.gz" << gzipfiles::bgzf(utf8, 6, true, 7)
                                         << QString::fromUtf8(">Gen äö μ\nACGTACGTACGT\nTTTT");
    // The file has bytes but its text is empty, which is shown as no text at all and not as an
    // error.
    QTest::newRow("empty gzip") << "empty.gz" << gzipfiles::gzipMember({}) << QString();
}

void TestSequenceView::compressedFileShowsItsText() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // If the helper returned nothing, the "empty gzip" row would pass as an empty plain file and
    // test no decompression.
    QVERIFY(!bytes.isEmpty());
    KorviaDoc doc;
    doc.setPathName(write(name, bytes));
    SequenceView view(&doc, ViewSequence);
    QCOMPARE(view.toPlainText(), text);
}

// Beyond the display limits a compressed file shows the head of its text too, as much of it as
// a plain file of the same text, and a last line saying so.
void TestSequenceView::largeCompressedFileShowsItsHead_data() {
    QTest::addColumn<bool>("bgzip");
    QTest::newRow("gzip") << false;
    QTest::newRow("bgzip") << true;
}

void TestSequenceView::largeCompressedFileShowsItsHead() {
    QFETCH(bool, bgzip);
    QByteArray fasta = ">big\n";
    QByteArray line(70, 'C');
    for (int i = 0; fasta.size() <= SequenceView::MAX_SHOWN_BYTES + 100000; ++i) {
        line[i % 70] = "ACGT"[(i / 3) % 4];
        fasta += line + '\n';
    }
    KorviaDoc plainDoc;
    plainDoc.setPathName(write("big.fa", fasta));
    // The plain file's view supplies the expected head, so this test needs no knowledge of where
    // the cut falls. The temporary view is gone after this statement; only its text is kept.
    const QString plain = SequenceView(&plainDoc, ViewSequence).toPlainText();

    KorviaDoc doc;
    doc.setPathName(
        write("big.fa.gz", bgzip ? gzipfiles::bgzf(fasta, 1) : gzipfiles::gzipMember(fasta, 1)));
    SequenceView view(&doc, ViewSequence);
    const QString text = view.toPlainText();
    const qsizetype lastBreak = text.lastIndexOf('\n');
    QVERIFY(lastBreak > 0);
    QCOMPARE(text.left(lastBreak + 1), plain.left(plain.lastIndexOf('\n') + 1));
    // The head is plain ASCII with LF line ends, so its count of characters is also its count of
    // bytes. A header and two lines would be 5 + 2 * 71 = 147.
    QCOMPARE(text.mid(lastBreak + 1),
             QString("[Only the first %1 of this file's decompressed text are shown.]")
                 .arg(QLocale().formattedDataSize(lastBreak + 1)));
}

// Data that the reader refuses as no text, plain or compressed, is not shown: the view says
// what the reader says.
void TestSequenceView::refusedAsTheReaderRefuses_data() {
    QTest::addColumn<QByteArray>("bytes");
    QByteArray binary(4096, '\0');
    // A fixed formula gives the same bytes in every run, spread over the byte range and starting
    // with a NUL.
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 37 + i / 11) & 0xff);
    QTest::newRow("binary") << binary;
    QTest::newRow("binary, gzip") << gzipfiles::gzipMember(binary);
    QTest::newRow("binary, bgzip") << gzipfiles::bgzf(binary);
    // The length is given because the string would otherwise end at the first NUL. It is 3 for the
    // header line, 4 bases, 2 NULs, 4 bases and the line end: 14.
    QTest::newRow("text with NUL bytes") << QByteArray(">h\nACGT\0\0ACGT\n", 14);
    // A gzip file cut short: its text is not all there.
    const QByteArray gz = gzipfiles::gzipMember(QByteArray(">h\n") + QByteArray(5000, 'A'));
    // A gzip member ends with eight bytes of checksum and length. Dropping six leaves only two of
    // them, so the text can't be checked to its end.
    QTest::newRow("gzip cut short") << gz.left(gz.size() - 6);
}

void TestSequenceView::refusedAsTheReaderRefuses() {
    QFETCH(QByteArray, bytes);
    const QString path = write("refused.fa.gz", bytes);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The reader is asked directly and its error becomes the expected text, so its wording can
    // change without touching this test.
    const SequenceInput::Result read = SequenceInput::load(file, path);
    QVERIFY(read.status != SequenceInput::Status::Ok);
    QVERIFY(!read.error.isEmpty());

    KorviaDoc doc;
    doc.setPathName(path);
    SequenceView view(&doc, ViewSequence);
    // One block means the message stands alone, with none of the refused data after it.
    QCOMPARE(view.blockCount(), 1);
    const QString text = view.toPlainText();
    QVERIFY2(text.startsWith("Could not read " + path + ": " + read.error) && text.endsWith('.'),
             qPrintable(text));
}

void TestSequenceView::unreadableFileSaysSo_data() {
    QTest::addColumn<QString>("path"); // in the temporary directory; empty for none
    QTest::newRow("missing") << "gone/seq.fasta";
    // "." resolves to the temporary directory itself, a path that exists but is no file.
    QTest::newRow("directory") << ".";
    QTest::newRow("no permission") << "locked.fasta";
    QTest::newRow("no path") << "";
}

void TestSequenceView::unreadableFileSaysSo() {
    QFETCH(QString, path);
    // The empty name must stay empty: dir->filePath("") would name the directory and test the row
    // above again.
    const QString full = path.isEmpty() ? QString() : dir->filePath(path);
    if (path == "locked.fasta") {
        write(path, ">locked\nACGT\n");
        QFile::setPermissions(full, QFileDevice::Permissions());
        QFile probe(full);
        // Permissions do not stop a privileged user, so the row is tried out first. The skip ends
        // this row only; the others still run.
        if (probe.open(QIODevice::ReadOnly))
            QSKIP("this user reads files without read permission (root)");
    }
    KorviaDoc doc;
    doc.setPathName(full);
    SequenceView view(&doc, ViewSequence);
    QCOMPARE(view.blockCount(), 1);
    const QString text = view.toPlainText();
    if (full.isEmpty()) {
        QCOMPARE(text, "The document has no file to show.");
        return;
    }
    const QString prefix = "Could not read " + full + ": ";
    // The length check requires a reason between the prefix and the final full stop.
    QVERIFY2(text.startsWith(prefix) && text.endsWith('.') && text.size() > prefix.size() + 1,
             qPrintable(text));
}

// Parameter changes, saves, renames and edits of the file on disk leave the text as read.
void TestSequenceView::textFollowsNothing() {
    const QString path = write("x.fasta", ">x\nACGTACGT\n");
    KorviaDoc doc;
    doc.setPathName(path);
    SequenceView view(&doc, ViewSequence);
    // Registering the view makes the document's updates reach it. Without this the calls below
    // would pass by doing nothing to the view.
    doc.addView(&view);
    const QString before = view.toPlainText();
    QCOMPARE(before, ">x\nACGTACGT\n");

    // The same path gets new content after the view was built, so reading it again at any later
    // step would show TTTT.
    write("x.fasta", ">changed\nTTTT\n");
    QVERIFY(doc.setKVal(7, true));
    doc.setGammaVal(100, true);
    doc.setZVal(3, true);
    bool filter[12];
    std::fill(std::begin(filter), std::end(filter), false);
    doc.setFilter(filter, true);
    QCOMPARE(view.getViewData().kVal, 7); // the snapshot was taken: the view was updated
    QCOMPARE(view.getViewData().gammaVal, 100.0f);
    doc.propagate();
    doc.updateAllViews();
    doc.refreshAllViews();
    view.update();
    view.refresh();
    doc.setPathName(dir->filePath("renamed.fasta"));
    QVERIFY(doc.saveDocument(dir->filePath("saved.kor"), &view));
    doc.changedViewList();
    // Delivers events still queued, so a delayed change to the text would happen before the
    // comparison.
    QCoreApplication::processEvents();
    QCOMPARE(view.toPlainText(), before);
    // Unregistered while both objects still exist; the view was declared after the document and is
    // destroyed first.
    doc.removeView(&view);
}

void TestSequenceView::readOnlyButSelectable() {
    KorviaDoc doc;
    doc.setPathName(write("r.fasta", ">r\nACGT\n"));
    SequenceView view(&doc, ViewSequence);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.activateWindow();
    // KorviaView has a setFocus of its own, so the call names the widget's.
    view.QWidget::setFocus();
    const QString before = view.toPlainText();

    // Gives Ctrl+V something to insert; with an empty clipboard the paste could not fail the test.
    QApplication::clipboard()->setText("PASTED");
    QTest::keyClicks(&view, "XYZ");
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_Backspace);
    QTest::keyClick(&view, Qt::Key_Delete);
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(view.toPlainText(), before);
    QVERIFY(view.isReadOnly());

    // Keyboard selection from the start, then select all.
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    // Three steps to the right select ">", "r" and the line break, which Qt returns as a paragraph
    // separator and not as "\n".
    QCOMPARE(view.textCursor().selectedText(), ">r" + QString(QChar::ParagraphSeparator));
    view.selectAll();
    QCOMPARE(view.textCursor().selectedText().replace(QChar::ParagraphSeparator, '\n'), before);
    view.copy();
    QCOMPARE(QApplication::clipboard()->text(), before);
}

void TestSequenceView::paperFontAndCaption() {
    // White paper whatever the desktop's colours.
    const QPalette desktop = QApplication::palette();
    QPalette dark = desktop;
    dark.setColor(QPalette::Base, Qt::black);
    dark.setColor(QPalette::Text, Qt::white);
    QApplication::setPalette(dark);
    // Runs on every way out, including the early return of a failed check, so the dark palette
    // does not leak into later tests.
    const auto restore = qScopeGuard([&desktop] { QApplication::setPalette(desktop); });

    KorviaDoc doc;
    doc.setPathName(write("paper.fasta", ">p\nACGT\n"));
    SequenceView view(&doc, ViewSequence);
    QCOMPARE(view.windowTitle(), "paper.fasta");
    QCOMPARE(view.palette().color(QPalette::Base), QColor(Qt::white));
    QCOMPARE(view.font().family(), "Arial");
    QCOMPARE(view.font().pointSize(), 16);
    QCOMPARE(view.font().weight(), QFont::Bold);
    QVERIFY(!view.font().italic());

    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Grabbing the viewport leaves out the frame and scroll bars. Positions are taken from the
    // image's own size, which can differ from the widget's on a scaled screen.
    const QImage shot = view.viewport()->grab().toImage();
    // Far from the two short lines of text, so this pixel shows the paper alone.
    const QPoint corner(shot.width() - 3, shot.height() - 3);
    QCOMPARE(shot.pixelColor(corner), QColor(Qt::white));
    bool darkText = false;
    for (int y = 0; y < shot.height() / 2 && !darkText; ++y)
        for (int x = 0; x < shot.width() / 2 && !darkText; ++x)
            darkText = qGray(shot.pixel(x, y)) < 80;
    QVERIFY(darkText);
}

// Without a sub-window the operations act on the view itself.
void TestSequenceView::standaloneWindowOperations() {
    KorviaDoc doc;
    doc.setPathName(write("s.fasta", ">s\n"));
    QPointer<SequenceView> view = new SequenceView(&doc, ViewSequence);
    // Owns the view, while the QPointer only watches it and turns null if something else deletes
    // it.
    std::unique_ptr<SequenceView> owner(view.data());
    // Called through KorviaView so that its window operations are tested, and not QWidget's
    // functions of the same names.
    KorviaView* asView = view;
    asView->setCaption("s.fasta:1");
    QCOMPARE(view->windowTitle(), "s.fasta:1");
    asView->setGeometry(QRect(30, 40, 320, 240));
    QCOMPARE(view->size(), QSize(320, 240));
    asView->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    CloseWatch watch;
    watch.watched = view;
    asView->installEventFilter(&watch);
    QVERIFY(asView->close());
    QCOMPARE(watch.closes, 1);
    QVERIFY(view->isHidden());
    // Carries out any deletion that closing might have scheduled; otherwise the view would still
    // look alive here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!view.isNull()); // closing hides, it does not delete
    QVERIFY(!view->testAttribute(Qt::WA_DeleteOnClose));
}

// In a workspace the operations act on the view's sub-window.
void TestSequenceView::windowOperationsActOnSubWindow() {
    QMdiArea area;
    area.resize(1000, 800);
    KorviaDoc doc;
    doc.setPathName(write("w.fasta", ">w\nACGT\n"));
    QPointer<SequenceView> first = new SequenceView(&doc, ViewSequence);
    auto* second = new SequenceView(&doc, ViewSequence);
    // The area wraps the view in a sub-window, which becomes its parent and owner. That is why no
    // unique_ptr holds the views here.
    QMdiSubWindow* sub1 = area.addSubWindow(first);
    QMdiSubWindow* sub2 = area.addSubWindow(second);
    // As the main window does for text views: a closed one is hidden, not deleted.
    sub1->setAttribute(Qt::WA_DeleteOnClose, false);
    sub2->setAttribute(Qt::WA_DeleteOnClose, false);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    area.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&area));

    KorviaView* one = first;
    KorviaView* two = second;
    one->setCaption("w.fasta:1");
    two->setCaption("w.fasta:2");
    QCOMPARE(sub1->windowTitle(), "w.fasta:1");
    QCOMPARE(sub2->windowTitle(), "w.fasta:2");

    one->setGeometry(QRect(10, 20, 400, 150));
    two->setGeometry(QRect(0, 200, 500, 300));
    QCOMPARE(sub1->geometry(), QRect(10, 20, 400, 150));
    QCOMPARE(sub2->geometry(), QRect(0, 200, 500, 300));
    one->show();
    two->show();
    QVERIFY(sub1->isVisible() && sub2->isVisible());

    QSignalSpy activated(&area, &QMdiArea::subWindowActivated);
    // The sub-window is activated and the keyboard goes to the view itself.
    one->setFocus();
    QCOMPARE(area.activeSubWindow(), sub1);
    QVERIFY(one->isActiveWindow());
    QVERIFY(!two->isActiveWindow());
    // Keyboard focus may arrive a little after the activation, so this is polled, while the active
    // sub-window is checked at once.
    QTRY_VERIFY(first->hasFocus());
    two->setFocus();
    QCOMPARE(area.activeSubWindow(), sub2);
    QVERIFY(two->isActiveWindow());
    QVERIFY(!one->isActiveWindow());
    QTRY_VERIFY(second->hasFocus());
    QVERIFY(activated.count() >= 1);

    // Comes after the geometry checks because it replaces the sub-window's size.
    two->showMaximized();
    QVERIFY(sub2->isMaximized());

    CloseWatch watch;
    // Names the sub-window although the filter is installed through the view: the count is 1 only
    // if the view passes the filter and the close on to its sub-window.
    watch.watched = sub1;
    one->installEventFilter(&watch);
    QVERIFY(one->close());
    QCOMPARE(watch.closes, 1);
    QVERIFY(sub1->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first.isNull());
    QVERIFY(sub2->isVisible());
}

void TestSequenceView::printContentsDrawsText() {
    KorviaDoc doc;
    doc.setPathName(write("p.fasta", ">printed\nACGTACGTACGT\n"));
    SequenceView view(&doc, ViewSequence);
    QImage page(600, 800, QImage::Format_RGB32);
    // Red is neither paper nor ink, so any pixel the print leaves untouched stays recognisable.
    page.fill(Qt::red);
    {
        // The painter must be finished before the page's pixels are read, hence the inner scope.
        QPainter painter(&page);
        view.print_contents(&painter);
    }
    int dark = 0, white = 0, other = 0;
    QRect ink;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // White is paper, all three channels below 100 is ink and pure red is untouched. The
            // grey edges of smoothed letters fall in none of the three and are not counted.
            if (c == Qt::white) {
                ++white;
            } else if (c.red() < 100 && c.green() < 100 && c.blue() < 100) {
                ++dark;
                // Grows to the rectangle round all ink, so its top is the first row with text.
                // That has to lie in the upper quarter, above row 200 of 800.
                ink |= QRect(x, y, 1, 1);
            } else if (c == Qt::red) {
                ++other;
            }
        }
    QCOMPARE(other, 0);  // the whole page is paper
    QVERIFY(dark > 100); // the text is drawn
    QVERIFY(ink.top() < page.height() / 4);
    QVERIFY(white > dark);
}

// Supplies a main function with a QApplication, which the widgets, the clipboard and the palette
// need. The moc output is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_MAIN(TestSequenceView)
#include "tst_sequenceview.moc"
