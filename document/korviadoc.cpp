/*
 * Fills a document from a sequence file, keeps its curve parameters and passes changes on to its
 * views. An open runs through readRequest(), readFile() and adopt(): the first fixes the limits,
 * the second reads without touching a document, so it may run on another thread, and the third
 * moves the result into the members. The sequence lives packed behind a shared pointer; a QChar
 * copy is made from it on demand under charsLock and dropped by the next successful open. The
 * parameter setters write modelData and call notify() when asked to.
 */
#include "document/korviadoc.h"

#include "document/backgroundrelease.h"
#include "document/korviaview.h"
#include "document/korwriter.h"
#include "document/memorybudget.h"
#include "document/sequenceinput.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <cstdio>

namespace {

// Only regular files are read: a directory fails anyway, and a device or a pipe could block or
// never end.
bool openForReading(QFile& file, QString& why) {
    const QFileInfo info(file.fileName());
    // A path that does not exist passes this test on purpose: open() below then fails and supplies
    // the system's reason.
    if (info.exists() && !info.isFile()) {
        why = KorviaDoc::tr("The file cannot be opened: it is no regular file.");
        return false;
    }
    // Unbuffered keeps QIODevice from reading ahead into a buffer of its own, so the count in
    // WatchedFile::readData() stays close to what the reader has taken.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        why = KorviaDoc::tr("The file cannot be opened: %1").arg(file.errorString());
        return false;
    }
    return true;
}

// A file whose reads count the bytes read so far and fail once the open is cancelled, so that
// any reader (and the decompressing threads behind it) stops at its next read.
class WatchedFile : public QFile {
public:
    WatchedFile(const QString& name, const ReadWatch& watch) : QFile(name), watch(watch) {}

    // Progress is where the reading is: a second pass (a count, then the reading) starts
    // again from nothing instead of running past the whole.
    bool seek(qint64 pos) override {
        const bool moved = QFile::seek(pos);
        if (moved && watch.bytesRead)
            watch.bytesRead->store(pos, std::memory_order_relaxed);
        return moved;
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // The flag is looked at before a read, not during one, so a read already under way still
        // completes. -1 is QIODevice's sign for an error; 0 could pass for the end of the data.
        if (watch.cancel && watch.cancel->load()) {
            setErrorString(KorviaDoc::tr("Opening was cancelled."));
            return -1;
        }
        const qint64 n = QFile::readData(data, maxSize);
        // n is -1 on an error, which must not be added to the count.
        if (n > 0 && watch.bytesRead)
            watch.bytesRead->fetch_add(n, std::memory_order_relaxed);
        return n;
    }

private:
    ReadWatch watch;
};

// Names the records that hold no sequence, the first few of a long list.
QString emptyRecordsRemark(const QStringList& names) {
    // Seven names give the first five, joined by commas, "and 2 more". The caller passes at least
    // one name.
    constexpr qsizetype Shown = 5;
    QString list = names.first(std::min(names.size(), Shown)).join(QStringLiteral(", "));
    if (names.size() > Shown)
        list = KorviaDoc::tr("%1 and %2 more").arg(list).arg(names.size() - Shown);
    return names.size() == 1 ? KorviaDoc::tr("Record %1 holds no sequence.").arg(list)
                             : KorviaDoc::tr("Records without sequence: %1.").arg(list);
}

} // namespace

KorviaDoc::KorviaDoc() = default;

int KorviaDoc::nucCount() const {
    // The minimum is taken in 64 bits, before the cast: a length of 3,000,000,000 gives
    // 2,147,483,647 instead of a wrapped number.
    return int(std::min<qint64>(length(), std::numeric_limits<int>::max()));
}

std::shared_ptr<const std::vector<QChar>> KorviaDoc::sharedNucList() const {
    // The lock spans both the test and the filling, so two threads asking at once share one copy.
    // The caller gets a reference of its own, which stays valid when adopt() resets chars.
    const std::lock_guard lock(charsLock);
    if (!chars) {
        auto made = std::make_shared<std::vector<QChar>>(size_t(nucCount()));
        packed->copyOut(0, qint64(made->size()), made->data());
        chars = std::move(made);
    }
    return chars;
}

// Counts the records offered after a refused open too, but not the features or tracks. Only chars
// needs the lock, since a const call on another thread may be making it.
qint64 KorviaDoc::heldBytes() const {
    qint64 held = packed->heldBytes() + recordList->bytes() + records.bytes();
    const std::lock_guard lock(charsLock);
    if (chars)
        held += qint64(chars->capacity() * sizeof(QChar));
    return held;
}

KorviaDoc::~KorviaDoc() {
    // A genome's sequence takes a while to free: not on the thread that closes the document.
    if (chars && !chars->empty())
        BackgroundRelease::releaseValue(std::move(chars));
    if (!packed->empty())
        BackgroundRelease::releaseValue(std::move(packed));
    if (!featureList.empty())
        BackgroundRelease::releaseValue(std::move(featureList));
    // front() is valid here because the list starts with one track, adopt() puts one in and
    // addFeatureTrack() only appends.
    if (tracks.size() > 1 || !tracks.front()->features.empty())
        BackgroundRelease::releaseValue(std::move(tracks));
    // So is the table of a file of millions of records.
    if (!recordList->empty())
        BackgroundRelease::releaseValue(std::move(recordList));
    if (!records.empty())
        BackgroundRelease::releaseValue(std::move(records));
}

void KorviaDoc::addFeatureTrack(std::shared_ptr<const FeatureTrack> track) {
    tracks.push_back(std::move(track));
    emit notifier->changed();
}

QStringList KorviaDoc::annotationPaths() const {
    QStringList paths;
    for (const auto& track : tracks) {
        // The file's own track is given no path by adopt(), so this test leaves it out.
        if (!track->path.isEmpty())
            paths.append(track->path);
    }
    return paths;
}

// The set holds the hidden kinds, not the shown ones, so a kind met for the first time is shown
// without being entered anywhere.
void KorviaDoc::setKindShown(const QString& kind, bool shown) {
    if (shown == isKindShown(kind))
        return;
    if (shown)
        hiddenKindSet.remove(kind);
    else
        hiddenKindSet.insert(kind);
    emit notifier->changed();
}

bool KorviaDoc::newDocument() {
    return true;
}

void KorviaDoc::deleteContents() {}

bool KorviaDoc::openDocument(const QString& path, const char*) {
    if (!load(path, std::nullopt, -1))
        return false;
    // Set only after a successful load, so a failed open keeps the former path and title.
    setPathName(path);
    return true;
}

bool KorviaDoc::openRecord(const QString& path, int record) {
    return adoptRecord(path, record, readFile(path, readRequest(std::nullopt, record)));
}

bool KorviaDoc::adoptRecord(const QString& path, int record, SequenceInput::Result&& read) {
    QString name;
    if (!adopt(std::move(read), record, &name))
        return false;
    setPathName(path);
    // Must follow setPathName(), which resets the title to the bare file name. Record 2 of a.fa,
    // if it has no name, gives "a.fa [3]".
    setTitle(titleText + QStringLiteral(" [") +
             (name.isEmpty() ? QString::number(record + 1) : name) + QStringLiteral("]"));
    // Must follow adopt(), which clears this flag. While it is set, canSaveInPlace() is false and
    // sourceRecord() returns heldRecord.
    recordSource = true;
    heldRecord = record;
    return true;
}

SequenceInput::Request KorviaDoc::readRequest(std::optional<SequenceFormat> format,
                                              int record) const {
    SequenceInput::Request request;
    request.limits = readLimits;
    request.limits.reserveCount = -1;
    const qint64 spare = MemoryBudget::spareBytes();
    // A negative bound means none, so the spare memory then takes its place: a bound of -1 with
    // 500 spare gives 500, and 200 with 500 spare stays 200. A negative spare changes nothing.
    if (spare >= 0 && (request.limits.memoryBytes < 0 || spare < request.limits.memoryBytes))
        request.limits.memoryBytes = spare;
    request.record = record;
    request.format = format;
    return request;
}

SequenceInput::Result KorviaDoc::readFile(const QString& path,
                                          const SequenceInput::Request& request,
                                          const ReadWatch& watch) {
    // The watch is copied as pointers, so the flag and the counter must outlive this call.
    WatchedFile file(path, watch);
    SequenceInput::Result read;
    if (!openForReading(file, read.error)) {
        read.status = SequenceInput::Status::Unreadable;
        return read;
    }
    // The readers look at the flag too: data decompressed ahead of a cancel is not read on.
    SequenceInput::Request watched = request;
    watched.limits.cancel = watch.cancel;
    read = SequenceInput::load(file, path, watched);
    // Replaces whatever text the reader stopped with. The status is left alone: if the reading was
    // already complete when the cancel came, it stays Ok and adopt() still takes the result.
    if (watch.cancel && watch.cancel->load())
        read.error = tr("Opening was cancelled.");
    return read;
}

bool KorviaDoc::load(const QString& path, std::optional<SequenceFormat> format, int record,
                     QString* recordName) {
    return adopt(readFile(path, readRequest(format, record)), record, recordName);
}

// Takes the result apart by moving from it, so read is used up afterwards. The failure branch
// returns before the sequence, parameters, features or remark are touched.
bool KorviaDoc::adopt(SequenceInput::Result&& read, int record, QString* recordName) {
    records.clear();
    if (read.status != SequenceInput::Status::Ok) {
        openErrorText = read.error;
        if (read.status == SequenceInput::Status::TooLong ||
            read.status == SequenceInput::Status::NoMemory)
            records = std::move(read.records);
        // A single record would be no smaller than the file that was just refused, so a list is
        // offered only from two on.
        if (records.size() < 2)
            records.clear();
        return false;
    }

    openErrorText.clear();
    remark.clear();
    {
        // Views hold the old sequence and its characters for as long as they need them.
        const std::lock_guard lock(charsLock);
        chars.reset();
    }
    // A new object replaces the old one instead of being written into it, so a holder of
    // sharedSequence() keeps reading the former sequence. It must come before the uses of length()
    // below, which read packed.
    packed = std::make_shared<const PackedSequence>(std::move(read.sequence));
    // Only a whole .kor file brings parameters of its own. Otherwise the end moves to the new
    // length and the other parameters stay as they are.
    if (read.format == SequenceFormat::Kor && record < 0)
        modelData = read.data;
    else
        modelData.endNuc = length();
    // Tested before the plain empty case, because a missing ORIGIN line is the more exact reason.
    if (read.format == SequenceFormat::GenBank && record < 0 && !read.foundOrigin)
        remark = tr("The file holds no sequence: no ORIGIN line was found.");
    else if (packed->empty())
        remark = tr("The file holds no sequence.");
    else if (!read.emptyRecords.isEmpty())
        remark = emptyRecordsRemark(read.emptyRecords);
    compressedSource = read.compressed;
    recordSource = false;
    if (recordName)
        *recordName = read.recordName;
    skippedChars = read.unplaced;
    baseCounts = read.composition;
    featureList = std::move(read.annotations.features);
    skippedFeatureCount = read.annotations.skippedFeatures;
    {
        auto own = std::make_shared<FeatureTrack>();
        own->features = FeatureList(featureList);
        // Replaces the whole list, so annotation tracks added to the former sequence go with it.
        tracks = {std::move(own)};
    }
    // Taken over as the reading made it: records without a sequence have no place on the curve.
    auto table = std::make_shared<RecordTable>(std::move(read.annotations.records));
    // Comes before the test below, which looks at what is left. A sequence without any table entry
    // then gets one record spanning its whole length, and an empty sequence gets none.
    table->dropEmpty();
    // A .kor file or one record of a file is a single record.
    if (table->empty() && !packed->empty())
        table->append(read.recordName.toUtf8(), packed->size());
    recordList = std::move(table);
    return true;
}

bool KorviaDoc::adoptFile(const QString& path, SequenceInput::Result&& read) {
    if (!adopt(std::move(read), -1))
        return false;
    setPathName(path);
    return true;
}

bool KorviaDoc::saveDocument(const QString& path, KorviaView*, const char*) {
    // The path and the source flags change only after the write succeeded, so after a failure the
    // rules for saving in place still hold.
    if (!KorWriter::write(path, modelData, *packed))
        return false;
    setPathName(path);
    // The document now has a plain .kor file of its own.
    compressedSource = recordSource = false;
    return true;
}

// True means that the only view was asked to close. With several views just the active window is
// closed, and the result is false.
bool KorviaDoc::closeDocument() {
    if (viewList.size() == 1) {
        // Closing the last window may destroy this document: nothing of it is touched after.
        viewList.first()->close();
        return true;
    }
    // A copy, because a closing view may take itself out of viewList.
    const QList<KorviaView*> views = viewList;
    for (KorviaView* v : views) {
        if (v->isActiveWindow()) {
            v->close();
            break;
        }
    }
    return false;
}

void KorviaDoc::setTitle(const QString& title) {
    titleText = title;
}

void KorviaDoc::setPathName(const QString& path) {
    pathText = path;
    titleText = QFileInfo(path).fileName();
}

void KorviaDoc::setModelData(const KorviaData& data) {
    modelData = data;
    modelData.endNuc = std::min(modelData.endNuc, length());
}

bool KorviaDoc::setKVal(int value, bool notifyViews) {
    if (value == modelData.kVal)
        return true;
    if (value < 1)
        return false;
    modelData.kVal = value;
    if (notifyViews)
        notify();
    return true;
}

bool KorviaDoc::setModVal(int value, bool notifyViews) {
    if (value == modelData.modVal)
        return true;
    if (value < 1)
        return false;
    modelData.modVal = value;
    if (notifyViews)
        notify();
    return true;
}

// With the end at 100, a start of 99 is accepted and 100 is refused. The value already held is
// accepted without a check or a notification.
bool KorviaDoc::setStartNuc(qint64 value, bool notifyViews) {
    if (value == modelData.startNuc)
        return true;
    if (value < 1 || value >= modelData.endNuc)
        return false;
    modelData.startNuc = value;
    if (notifyViews)
        notify();
    return true;
}

bool KorviaDoc::setEndNuc(qint64 value, bool notifyViews) {
    if (value == modelData.endNuc)
        return true;
    const qint64 count = length();
    // A negative end counts as beyond the sequence.
    if (value < 0 || value > count) {
        // False does not mean unchanged here: with a length of 500, asking for 900 sets the end to
        // 500, notifies if wanted and still returns false.
        modelData.endNuc = count;
        if (notifyViews)
            notify();
        return false;
    }
    if (value <= modelData.startNuc)
        return false;
    modelData.endNuc = value;
    if (notifyViews)
        notify();
    return true;
}

bool KorviaDoc::setRange(qint64 start, qint64 end, bool notifyViews) {
    const KorviaData before = modelData;
    bool set = true;
    // From 1..100 to 200..300 the end must go first, as a start of 200 would be refused against
    // 100. From 200..300 to 10..50 the start must go first, as an end of 50 would be refused
    // against 200.
    if (start < modelData.endNuc) {
        set = setStartNuc(start, false);
        // The setter stands left of && so that it runs even when the first one was refused.
        set = setEndNuc(end, false) && set;
    } else {
        set = setEndNuc(end, false);
        set = setStartNuc(start, false) && set;
    }
    // Compares the values rather than using set, since a refused end may still have moved to
    // length().
    if (notifyViews && (modelData.startNuc != before.startNuc || modelData.endNuc != before.endNuc))
        notify();
    return set;
}

void KorviaDoc::setGammaVal(int value, bool notifyViews) {
    const float gamma = float(value);
    // Compared as floats, the form in which the value is kept: a gamma of 750.5 from a file
    // differs from 750 and is replaced.
    if (gamma == modelData.gammaVal)
        return;
    modelData.gammaVal = gamma;
    if (notifyViews)
        notify();
}

void KorviaDoc::setZVal(int value, bool notifyViews) {
    if (value == modelData.zVal)
        return;
    modelData.zVal = value;
    if (notifyViews)
        notify();
}

void KorviaDoc::setFilter(const bool* flags, bool notifyViews) {
    // A null pointer is ignored; otherwise flags must point to at least 12 entries.
    if (!flags || std::equal(flags, flags + 12, modelData.filter))
        return;
    std::copy(flags, flags + 12, modelData.filter);
    if (notifyViews)
        notify();
}

void KorviaDoc::addView(KorviaView* view) {
    viewList.append(view);
}

void KorviaDoc::removeView(KorviaView* view) {
    viewList.removeAll(view);
}

KorviaView* KorviaDoc::view(int id) const {
    for (KorviaView* v : viewList) {
        if (v->getViewID() == id)
            return v;
    }
    return nullptr;
}

bool KorviaDoc::canCloseFrame(KorviaView*) {
    return true;
}

// A lone view shows the bare title, two show "title:1" and "title:2". The numbers follow the
// places in viewList, and addView() and removeView() do not renew them, so captions are stale
// until this is called.
void KorviaDoc::changedViewList() {
    if (viewList.size() == 1) {
        viewList.first()->setCaption(titleText);
        return;
    }
    // The number is put in apart from the title, which may itself hold "%1".
    for (qsizetype i = 0; i < viewList.size(); ++i)
        viewList.at(i)->setCaption(titleText + QStringLiteral(":%1").arg(i + 1));
}

void KorviaDoc::notify() {
    // A copy: a view that rebuilds may change the registry.
    const QList<KorviaView*> views = viewList;
    for (KorviaView* v : views)
        v->update();
}

void KorviaDoc::propagate() {
    notify();
}

void KorviaDoc::updateAllViews() {
    updateAllViews(nullptr);
}

void KorviaDoc::updateAllViews(KorviaView* sender) {
    const QList<KorviaView*> views = viewList;
    // The sender is not skipped here: each view, the sender included, is told who sent the update.
    for (KorviaView* v : views)
        v->update(sender);
}

void KorviaDoc::refreshAllViews() {
    // stdio like the program's other traces, so their lines keep their order.
    std::fputs("DOC...refreshAllViews\n", stdout);
    // Flushed at once, since stdout may be buffered and the line would otherwise come out after
    // the refresh it announces.
    std::fflush(stdout);
    const QList<KorviaView*> views = viewList;
    for (KorviaView* v : views)
        v->refresh();
}

bool KorviaDoc::parseSeqFile(const QString& path) {
    return load(path, SequenceFormat::GenBank, -1);
}

bool KorviaDoc::parseFastaFile(const QString& path) {
    return load(path, SequenceFormat::Fasta, -1);
}

bool KorviaDoc::parseKorFile(const QString& path) {
    return load(path, SequenceFormat::Kor, -1);
}
