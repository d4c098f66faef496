#pragma once

#include "document/korviaview.h"
#include "document/sequencefeature.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QSize>

#include <memory>
#include <optional>
#include <vector>

class KorviaDoc;

// The navigator's entries as a tree: one row per document (standing for its text view), below
// it a row per 3D view, then "Features" and "Records" (one row that holds the list of records,
// however many there are). "Features" holds a row per kind of the sequence file's own features
// ("gene (4,321)", checked while the document shows that kind), then a row per annotation file
// with the kinds of its features below it. Entries know their document by pointer, never by
// title: documents of the same title each keep their own rows.
//
// A kind's features have no node each: their rows are made as they are asked for, in the order
// of where their locations begin, so a track of a million features costs a few bytes a feature
// once its kind is opened and nothing before. "Features" follows the document's feature
// notifier: new tracks appear, check marks follow the kind filter.
//
// Sorted by text on column 0 in either order; "Features" and "Records" stay below the views
// whichever the order, annotation files below the kinds, and features keep their sequence order
// (reversed with the order).
class NavigatorModel : public QAbstractItemModel {
    Q_OBJECT

public:
    // What an entry stands for.
    enum class EntryKind {
        View,         // a document (its text view) or one of its 3D views
        FeaturesRoot, // "Features"
        FeatureKey,   // "CDS (12)", "gene (4,321)", ... below "Features" or an annotation file
        Feature,      // one feature
        FeatureFile,  // an annotation file's features, below "Features"
        RecordsRoot,  // "Records"
        RecordList,   // below "Records": the one entry that shows the list of records
    };

    explicit NavigatorModel(QObject* parent = nullptr);
    ~NavigatorModel() override;

    // doc's entries, inserted where the order puts them; a document already there is left.
    void addDocument(KorviaDoc* doc);
    // doc's entries go (nothing for a document without any).
    void removeDocument(const KorviaDoc* doc);
    // doc's entry takes its current title and moves where the order puts it.
    void renameDocument(const KorviaDoc* doc);
    bool contains(const KorviaDoc* doc) const;

    // doc's own entry, or that of its view id (ViewSequence: the document's own); invalid when
    // there is none.
    QModelIndex indexOf(const KorviaDoc* doc, ViewID id = ViewSequence) const;
    // The entry below doc's "Records" that holds the list, or invalid.
    QModelIndex recordListIndex(const KorviaDoc* doc) const;
    // The first document entry (in display order) whose text is title, or invalid.
    QModelIndex firstTitled(const QString& title) const;

    // The document of any entry; null for an invalid index or a document that is gone.
    KorviaDoc* documentAt(const QModelIndex& index) const;
    // The view an entry stands for; none for the feature and record entries.
    std::optional<ViewID> viewAt(const QModelIndex& index) const;
    EntryKind kindAt(const QModelIndex& index) const;
    // The spans an entry stands for on the curve: a feature's parts, every feature of a key;
    // empty for the others.
    std::vector<SequenceSpan> highlightAt(const QModelIndex& index) const;
    // The range an entry sets Start and End to: a feature's first to last position; none for
    // the others.
    std::optional<SequenceSpan> rangeAt(const QModelIndex& index) const;
    // The feature an entry stands for; none for the others.
    std::optional<SequenceFeature> featureAt(const QModelIndex& index) const;
    // The kind of features an entry of a kind stands for ("gene"); empty for the others.
    QString kindNameAt(const QModelIndex& index) const;
    // The height the row of index asks for (the list of records is taller than a line).
    void setRowHeight(const QModelIndex& index, int height);

    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A kind's check box sets the document's kind filter.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    struct Node;

    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOfNode(const Node* node) const;
    Node* topOf(const KorviaDoc* doc) const;
    // Whether a goes before b among siblings in the current order.
    bool before(const Node& a, const Node& b) const;
    void sortChildren(Node& node, bool recursive);
    // Sorts the documents (everyLevel: and every entry below them) as a layout change;
    // flipped: the order turned, and the features' rows with it.
    void resort(bool everyLevel, bool flipped = false);
    void documentDestroyed();
    // "Features" of top made anew from its document's tracks (none without a feature).
    std::unique_ptr<Node> makeFeatures(const KorviaDoc& doc);
    // top's "Features" follows its document's tracks and kind filter.
    void syncFeatures(Node* top);
    // The row of node among parent's children where the order puts it.
    int insertionRow(const Node& parent, const Node& node) const;
    // The feature of a feature's row: its key's entry and its index in the track.
    const Node* keyOfFeature(const QModelIndex& index) const;
    qsizetype featureIndexAt(const QModelIndex& index) const;
    // Gives the tracks node's entries hold to the background release (large tracks take long
    // to free).
    static void releaseTracks(std::unique_ptr<Node> node);

    std::unique_ptr<Node> root;
    Qt::SortOrder order = Qt::AscendingOrder;
};
