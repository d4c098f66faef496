#pragma once

#include "document/featurenotifier.h"
#include "document/featuretrack.h"
#include "document/korviadata.h"
#include "document/packedsequence.h"
#include "document/sequencefeature.h"
#include "document/sequenceinput.h"
#include "document/sequencereader.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class KorviaView;

// What a reading on another thread is watched with.
struct ReadWatch {
    const std::atomic<bool>* cancel = nullptr; // set: reading stops and fails
    std::atomic<qint64>* bytesRead = nullptr;  // bytes of the file read so far
};

// One open sequence with its curve parameters, its file and the registry of its views.
// The registry does not own the views.
class KorviaDoc : public QObject {
    Q_OBJECT

public:
    KorviaDoc();
    ~KorviaDoc() override;

    bool newDocument();
    void deleteContents();
    // Fills the (new, empty) document from path; the reader is chosen by the file's content,
    // gzip or bgzip data decompressed first, whatever the name. False when the file cannot be
    // read, holds binary data or corrupt compressed data, or its sequence is longer than the
    // limits or would not fit the memory available; the document is then unchanged but for
    // openError() and the records offered.
    bool openDocument(const QString& path, const char* format = nullptr);
    // Fills the (new, empty) document with one record (0-based, as offeredRecords() lists
    // them) of a FASTA or GenBank-style file: path name the file's path, title the file name
    // followed by " [record name]" (the 1-based number for a record without a name), endNuc its
    // length. False as for openDocument, or when there is no such record.
    bool openRecord(const QString& path, int record);
    // The same, with the record read already (readFile with readRequest(nullopt, record)).
    bool adoptRecord(const QString& path, int record, SequenceInput::Result&& read);
    // The record of its file that the document holds (0-based), or -1 for a whole file (and
    // once saved under a name of its own).
    int sourceRecord() const { return recordSource ? heldRecord : -1; }
    // Writes the document as .kor to path through a temporary file, so that a failure leaves
    // the previous file whole: false on any failure, with the old file and the document
    // unchanged. Only a folder that takes no temporary file gets the file written in place
    // (KorWriter::lastWrite() says so).
    bool saveDocument(const QString& path, KorviaView* sender = nullptr,
                      const char* format = nullptr);
    bool closeDocument();

    QString title() const { return titleText; }
    QString pathName() const { return pathText; }
    void setTitle(const QString& title);
    void setPathName(const QString& path);
    // A remark on the last openDocument for the user (for example that the file held no
    // sequence); empty when there is nothing to say.
    QString openRemark() const { return remark; }
    // Why the last open failed, for the status bar; empty after a success.
    QString openError() const { return openErrorText; }
    // Whether the last open was refused for size or memory and the file has more than one
    // record, which can then be opened one at a time (openRecord).
    bool recordsOffered() const { return records.size() > 1; }
    // The records of that file with their lengths; empty unless recordsOffered().
    const RecordTable& offeredRecords() const { return records; }
    // False for a document read from compressed data or from one record of a file: saving it
    // as .kor over its source would destroy the source (Save must ask for a name instead).
    // True again once it has been saved under a name of its own.
    bool canSaveInPlace() const { return !compressedSource && !recordSource; }

    // The limits every open keeps (tests make them small). The memory bound is the smaller of
    // limits.memoryBytes (when not -1) and what the system can spare (MemoryBudget).
    void setReadLimits(const SequenceReader::Limits& limits) { readLimits = limits; }
    SequenceReader::Limits getReadLimits() const { return readLimits; }

    // The sequence as the program's own code reads it: compact, any length, 64-bit positions.
    const PackedSequence& sequence() const { return *packed; }
    // The same, kept alive for as long as a holder (a rebuild, an export off the GUI thread)
    // needs it; it never changes once the open has filled it.
    std::shared_ptr<const PackedSequence> sharedSequence() const { return packed; }
    // The characters of the sequence, 64-bit.
    qint64 length() const { return packed->size(); }
    // The older view of the sequence, one QChar a character (two bytes each), for code that
    // still reads it so: made from the store the first time something asks and kept until the
    // next open (heldBytes() counts it). Of a sequence longer than an int counts, only the
    // first nucCount() characters.
    const std::vector<QChar>* getNucList() const { return sharedNucList().get(); }
    // length() where it fits an int; INT_MAX for a longer sequence.
    int nucCount() const;
    // The same characters, kept alive for as long as a holder needs them: a rebuild running
    // off the GUI thread reads them while the document may close.
    std::shared_ptr<const std::vector<QChar>> sharedNucList() const;
    // Memory the document's sequence holds: the store, its records and, once made, the
    // characters of getNucList().
    qint64 heldBytes() const;
    KorviaData getModelData() const { return modelData; }
    // Takes data over as the parameters, notifying no view: for going back to the parameters a
    // picture on show was built from. The end is kept within the sequence.
    void setModelData(const KorviaData& data);

    // The GenBank features (gene, CDS, rRNA, tRNA, ncRNA, mRNA) with positions in the joined
    // sequence; empty for FASTA and .kor files.
    const std::vector<SequenceFeature>& features() const { return featureList; }
    // Every source of features: the sequence file's own first (always there, perhaps empty),
    // then each annotation file added, in the order added. Each track is kept alive for as
    // long as a holder (a picture being made off the GUI thread) needs it.
    using FeatureTracks = std::vector<std::shared_ptr<const FeatureTrack>>;
    const FeatureTracks& featureTracks() const { return tracks; }
    // Tells of every change to the tracks and the kind filter.
    FeatureNotifier* featureNotifier() const { return notifier.get(); }
    // Adds a track read from an annotation file; the notifier tells of it.
    void addFeatureTrack(std::shared_ptr<const FeatureTrack> track);
    // The annotation files added, in order.
    QStringList annotationPaths() const;
    // The kind filter: features of a kind not shown are neither drawn nor found. Every kind
    // is shown until it is switched off; the notifier tells of a change.
    bool isKindShown(const QString& kind) const { return !hiddenKindSet.contains(kind); }
    void setKindShown(const QString& kind, bool shown);
    QStringList hiddenKinds() const { return hiddenKindSet.values(); }
    // Every record of the file with its span (one entry for a single-record file; none for a
    // .kor file or an empty sequence).
    const RecordTable& recordSpans() const { return *recordList; }
    // The same table, kept alive for as long as a holder (a list showing it) needs it.
    std::shared_ptr<const RecordTable> sharedRecordSpans() const { return recordList; }
    // Characters of the sequence that no placement rule places (N, R, Y, ...; not the gap).
    qint64 skippedCharacters() const { return skippedChars; }
    // The whole sequence's base counts, counted while it was read.
    const Composition& composition() const { return baseCounts; }
    // Feature locations that could not be read (broken, or in another entry) and were left out.
    int skippedFeatures() const { return skippedFeatureCount; }
    int getKVal() const { return modelData.kVal; }
    float getGammaVal() const { return modelData.gammaVal; }

    // Each setter notifies the views (notify()) when notifyViews is set and the value changed.
    bool setKVal(int value, bool notifyViews);
    bool setModVal(int value, bool notifyViews);
    // Positions are 1-based along the sequence, any length (length()).
    bool setStartNuc(qint64 value, bool notifyViews);
    // An end beyond length() (or negative) is refused and the end becomes length().
    bool setEndNuc(qint64 value, bool notifyViews);
    // Start and end together, each set in the order that keeps start below end on the way (a
    // start at or beyond the old end waits for the end); the views are notified once. False
    // when either was refused, as its own setter refuses it.
    bool setRange(qint64 start, qint64 end, bool notifyViews = false);
    void setGammaVal(int value, bool notifyViews);
    void setZVal(int value, bool notifyViews);
    void setFilter(const bool* flags, bool notifyViews);

    void addView(KorviaView* view);
    void removeView(KorviaView* view);
    KorviaView* view(int id) const;
    const QList<KorviaView*>& views() const { return viewList; }
    bool isLastView() const { return viewList.size() == 1; }
    bool canCloseFrame(KorviaView* view);
    void changedViewList();
    void notify();
    void propagate();

    // Opening in two halves, so that the reading can run on another thread: readRequest (on
    // the document's thread) gives the limits to read with, readFile (any thread; it touches
    // no document) reads, and adoptFile takes the result over as openDocument would.
    SequenceInput::Request readRequest(std::optional<SequenceFormat> format = std::nullopt,
                                       int record = -1) const;
    static SequenceInput::Result readFile(const QString& path,
                                          const SequenceInput::Request& request,
                                          const ReadWatch& watch = {});
    bool adoptFile(const QString& path, SequenceInput::Result&& read);

    // The three readers, each by name; otherwise as openDocument (decompression, the binary
    // check and the limits included), without setting the path name.
    bool parseSeqFile(const QString& path);
    bool parseFastaFile(const QString& path);
    bool parseKorFile(const QString& path);

public slots:
    // Every view but sender takes a fresh snapshot and rebuilds; without sender, all of them.
    void updateAllViews();
    void updateAllViews(KorviaView* sender);
    void refreshAllViews();

private:
    // Reads path (as format, or by content; only record, when >= 0) into the document. On
    // failure only openErrorText and records change.
    bool load(const QString& path, std::optional<SequenceFormat> format, int record,
              QString* recordName = nullptr);
    bool adopt(SequenceInput::Result&& read, int record, QString* recordName = nullptr);

    QString titleText;
    QString pathText;
    QString remark;
    QString openErrorText;
    RecordTable records;
    std::vector<SequenceFeature> featureList;
    FeatureTracks tracks{std::make_shared<FeatureTrack>()};
    QSet<QString> hiddenKindSet;
    std::unique_ptr<FeatureNotifier> notifier = std::make_unique<FeatureNotifier>();
    std::shared_ptr<RecordTable> recordList = std::make_shared<RecordTable>();
    qint64 skippedChars = 0;
    Composition baseCounts;
    int skippedFeatureCount = 0;
    SequenceReader::Limits readLimits;
    bool compressedSource = false;
    bool recordSource = false;
    int heldRecord = -1;
    QList<KorviaView*> viewList;
    // Filled once, by the open, before any view.
    std::shared_ptr<const PackedSequence> packed = std::make_shared<PackedSequence>();
    // The characters of getNucList(), made on demand; the lock lets a thread besides the GUI
    // thread ask too.
    mutable std::shared_ptr<const std::vector<QChar>> chars;
    mutable std::mutex charsLock;
    KorviaData modelData;
};
