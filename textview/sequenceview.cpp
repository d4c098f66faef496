#include "textview/sequenceview.h"

#include "document/korviadoc.h"
#include "document/recordcoordinates.h"
#include "document/sequenceinput.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QStringDecoder>
#include <QStringView>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace {

QString readFailure(const QString& path, QString reason) {
    if (!reason.endsWith(QLatin1Char('.')))
        reason += QLatin1Char('.');
    return SequenceView::tr("Could not read %1: %2").arg(path, reason);
}

bool isLineEnd(const QByteArray& bytes, qsizetype i) {
    const char c = bytes[i];
    return c == '\n' || (c == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'));
}

// Drops what follows the maxLines-th line end; true when something of the file is left out.
bool keepLines(QByteArray& bytes, qsizetype maxLines, bool complete) {
    qsizetype lines = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (isLineEnd(bytes, i) && ++lines == maxLines) {
            const bool more = i + 1 < bytes.size() || !complete;
            bytes.truncate(i + 1);
            return more;
        }
    }
    return false;
}

// Ends a cut-off head at its last line end, unless the line it would drop is too long to be
// left out (a chromosome on one line: its start is what the reader wants to see); that line is
// cut on a UTF-8 character boundary instead.
void cutAtLineEnd(QByteArray& bytes) {
    const qsizetype end = std::max(bytes.lastIndexOf('\n'), bytes.lastIndexOf('\r'));
    if (end >= 0 && bytes.size() - (end + 1) <= SequenceView::MAX_LINE_LENGTH) {
        bytes.truncate(end + 1);
        return;
    }
    // Drop a last character that the cut left incomplete.
    qsizetype lead = bytes.size();
    int continuation = 0;
    while (lead > 0 && continuation < 3 && (uchar(bytes[lead - 1]) & 0xC0) == 0x80) {
        --lead;
        ++continuation;
    }
    if (lead > 0) {
        const uchar c = uchar(bytes[lead - 1]);
        const int needed = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (needed > continuation)
            bytes.truncate(lead - 1);
    }
}

// UTF-8 when the bytes are valid UTF-8, else Latin-1, which takes any byte.
QString decode(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    return text;
}

// CRLF and lone CR become LF, the only line end a plain-text document knows.
QString unifyLineEnds(QString text) {
    if (text.contains(QLatin1Char('\r'))) {
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    return text;
}

// Breaks lines longer than MAX_LINE_LENGTH into pieces of that length.
QString breakLongLines(QString text) {
    const qsizetype limit = SequenceView::MAX_LINE_LENGTH;
    const auto lineEnd = [&text](qsizetype from) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), from);
        return end < 0 ? text.size() : end;
    };
    bool tooLong = false;
    for (qsizetype start = 0; start < text.size() && !tooLong;) {
        const qsizetype end = lineEnd(start);
        tooLong = end - start > limit;
        start = end + 1;
    }
    if (!tooLong)
        return text;

    QString broken;
    broken.reserve(text.size() + text.size() / limit + 1);
    const QStringView all(text);
    for (qsizetype start = 0; start < text.size();) {
        const qsizetype end = lineEnd(start);
        for (qsizetype piece = start; piece < end; piece += limit) {
            if (piece > start)
                broken += QLatin1Char('\n');
            broken += all.mid(piece, std::min(limit, end - piece));
        }
        if (end < text.size())
            broken += QLatin1Char('\n');
        start = end + 1;
    }
    return broken;
}

// The file's text, or one line saying why it cannot be shown. A file beyond the display
// limits shows its head and a last line saying so. The bytes come as the document's reader
// takes them: a compressed file decompressed, binary data refused.
QString loadText(const QString& path) {
    if (path.isEmpty())
        return SequenceView::tr("The document has no file to show.");
    const QFileInfo info(path);
    // A pipe or a device could block or never end.
    if (info.exists() && !info.isFile())
        return readFailure(path, SequenceView::tr("not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return readFailure(path, file.errorString());
    SequenceInput::Head head = SequenceInput::readHead(file, path, SequenceView::MAX_SHOWN_BYTES);
    if (head.status != SequenceInput::Status::Ok)
        return readFailure(path, head.error);
    QByteArray& bytes = head.bytes;

    bool cut = keepLines(bytes, SequenceView::MAX_SHOWN_LINES, head.complete);
    if (!cut && !head.complete) {
        cutAtLineEnd(bytes);
        cut = true;
    }
    QString text = breakLongLines(unifyLineEnds(decode(bytes)));
    if (cut) {
        if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
        const QLocale locale;
        const QString shown = locale.formattedDataSize(bytes.size());
        // A compressed file's stated size may not be the truth: no total for it.
        text += head.compressed
                    ? SequenceView::tr("[Only the first %1 of this file's decompressed text are "
                                       "shown.]")
                          .arg(shown)
                    : SequenceView::tr("[Only the first %1 of this file of %2 are shown.]")
                          .arg(shown, locale.formattedDataSize(head.size));
    }
    return text;
}

// A document that holds one record of its file shows that record, not the file's head (which
// may be another record altogether): its own sequence as FASTA lines, read from the compact store
// as far as the limits reach and never copied whole.
QString recordText(const KorviaDoc& doc) {
    constexpr qint64 lineBases = 70;
    const PackedSequence& sequence = doc.sequence();
    const qint64 length = sequence.size();
    // Each line of bases costs one more byte: the shown text keeps within the limits.
    const qint64 shown =
        std::min({length, SequenceView::MAX_SHOWN_BYTES * lineBases / (lineBases + 1),
                  qint64(SequenceView::MAX_SHOWN_LINES - 2) * lineBases});
    QByteArray bytes(shown, Qt::Uninitialized);
    if (shown > 0)
        sequence.copyOut(0, shown, bytes.data());
    QString text = QLatin1Char('>') + doc.title() + QLatin1Char('\n');
    text.reserve(text.size() + shown + shown / lineBases + 100);
    for (qint64 i = 0; i < shown; i += lineBases)
        text += QLatin1StringView(bytes.constData() + i, std::min(lineBases, shown - i)) +
                QLatin1Char('\n');
    if (shown < length)
        text += SequenceView::tr("[Only the first %1 of this record's %2 bases are shown.]")
                    .arg(recordcoordinates::grouped(shown), recordcoordinates::grouped(length));
    return text;
}

} // namespace

SequenceView::SequenceView(KorviaDoc* doc, ViewID id, QWidget* parent)
    : FramedView(doc, id, parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);

    QPalette paper = palette();
    paper.setBrush(QPalette::Base, QBrush(Qt::white));
    paper.setColor(QPalette::Text, Qt::black);
    setPalette(paper);
    setFont(QFont(QStringLiteral("Arial"), 16, QFont::Bold, false));

    // The whole file in one setPlainText: paragraph by paragraph appends are far slower.
    setPlainText(doc && doc->sourceRecord() >= 0 ? recordText(*doc)
                                                 : loadText(doc ? doc->pathName() : QString()));
    if (doc)
        setCaption(doc->title());
}

SequenceView::~SequenceView() = default;

void SequenceView::print_contents(QPainter* painter) {
    if (!painter || !painter->device())
        return;
    QPaintDevice* device = painter->device();
    const QRectF page(0, 0, device->width(), device->height());

    // Lay out only as many lines as one page can hold, at the device's resolution.
    QTextDocument sheet;
    sheet.documentLayout()->setPaintDevice(device);
    sheet.setDefaultFont(font());
    const QFontMetricsF metrics(font(), device);
    const int lines = std::max(1, int(page.height() / metrics.lineSpacing()) + 1);
    QString text;
    int n = 0;
    for (QTextBlock block = QPlainTextEdit::document()->begin(); block.isValid() && n < lines;
         block = block.next(), ++n) {
        if (n > 0)
            text += QLatin1Char('\n');
        text += block.text();
    }
    sheet.setPlainText(text);
    sheet.setTextWidth(page.width());

    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = page;
    context.palette.setColor(QPalette::Text, Qt::black);
    painter->save();
    painter->setClipRect(page);
    painter->fillRect(page, Qt::white);
    sheet.documentLayout()->draw(painter, context);
    painter->restore();
}

// The text is what the file held when the window opened; it follows nothing.
void SequenceView::updateView() {}

void SequenceView::refreshView() {}
