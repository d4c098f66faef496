/*
 * A tree model of open documents: each top entry is a document, with its views, its features
 * grouped by kind, and its records beneath it. Entries are Node objects owned by their parents,
 * and a model index carries a Node pointer. Feature rows are the exception: all rows of one kind
 * share a single Node and differ by row number, so a kind with many features costs no object per
 * row. Sorting, insertion and lookup all rely on the stored row numbers and on one ordering rule.
 * Changes to a document's features arrive through its notifier and are merged in, keeping existing
 * entries where the tracks still match.
 */
#include "app/navigatormodel.h"

#include "app/featurestree.h"
#include "curve/viewkinds.h"
#include "document/backgroundrelease.h"
#include "document/featurenotifier.h"
#include "document/korviadoc.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <functional>

// One entry of the tree, or the hidden root above the documents. Its address serves as its
// identity in model indexes, so a Node must stay where it is in memory while an index may refer to
// it; sorting moves the owning pointers, not the Nodes.
struct NavigatorModel::Node {
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    // Position among the parent's children, stored so that an index can be made without searching.
    // After children are inserted, erased or sorted it is wrong until renumber() has run.
    int row = 0;
    EntryKind kind = EntryKind::View;
    QString text;               // kinds: the kind's name, shown with its count
    ViewID view = ViewSequence; // View entries
    // Invalid until setRowHeight() fills it, in which case data() leaves the height to the view.
    QSize sizeHint;
    // Document entries: the document, and who it was (the pointer goes null with it).
    QPointer<KorviaDoc> doc;
    // Compared by address, not followed. An address may be used again by a later object, so
    // topOf() also requires doc to be non-null.
    const KorviaDoc* key = nullptr;
    // Kind and annotation file entries: the track their features come from.
    std::shared_ptr<const FeatureTrack> track;
    // Kind entries: the kind's index in the track, its features ascending by where their
    // locations begin (made when first asked for), and the stand-in parent of their rows.
    int kindIndex = -1;
    // Indexes into the track's feature list, always ascending by start whatever the sort order;
    // featureIndexAt() counts from the end when the order is descending. Mutable because the const
    // lookups fill them on first use.
    mutable std::vector<qsizetype> members;
    mutable bool membersMade = false;
    // Its own row stays 0 and means nothing: the row of a feature lives in the model index alone.
    // It is kept apart from children, so walks over children do not meet it.
    std::unique_ptr<Node> rows;

    Node* add(std::unique_ptr<Node> child) {
        child->parent = this;
        child->row = int(children.size());
        children.push_back(std::move(child));
        return children.back().get();
    }
    // Rows before from are left alone, which suffices after an insertion or removal at from, as
    // nothing ahead of it has moved.
    void renumber(std::size_t from = 0) {
        for (std::size_t i = from; i < children.size(); ++i)
            children[i]->row = int(i);
    }
    // Climbs until the next parent would be the root. For a feature row this goes from the shared
    // rows Node to its kind entry, then on through a file entry if there is one, to the document.
    const Node* top() const {
        const Node* node = this;
        while (node->parent != nullptr && node->parent->parent != nullptr)
            node = node->parent;
        return node;
    }
    // Asks the track for its count, so showing the number of rows does not trigger the sort in
    // sortedMembers().
    qsizetype featureCount() const { return track ? track->features.kindCount(kindIndex) : 0; }
    // Scans the whole track once and caches the result. Pairs compare by start and then by list
    // index, so starts of 50, 10, 10 at indexes 0, 1, 2 give members 1, 2, 0. The cache is never
    // renewed: another track needs new entries, which is what syncFeatures() makes.
    const std::vector<qsizetype>& sortedMembers() const {
        if (!membersMade) {
            membersMade = true;
            const FeatureList& list = track->features;
            std::vector<std::pair<qint64, qsizetype>> starts;
            starts.reserve(std::size_t(featureCount()));
            for (qsizetype i = 0; i < list.size(); ++i)
                if (list.kindOf(i) == kindIndex)
                    starts.emplace_back(featurestree::entryStart(list.at(i)), i);
            std::sort(starts.begin(), starts.end());
            members.reserve(starts.size());
            for (const auto& [start, i] : starts)
                members.push_back(i);
        }
        return members;
    }
};

namespace {

// The entries' words belong to the main window's translations.
QString appText(const char* text) {
    // The context has to be given by hand, since this free function has no class context of its
    // own for a translation lookup.
    return QCoreApplication::translate("KorviaApp", text);
}

// Siblings of a lower rank come first, in either order.
int rankOf(NavigatorModel::EntryKind kind) {
    // The default covers views and feature kinds, which sort by text among themselves. Document
    // entries keep the default kind View, so they have rank 0 too.
    switch (kind) {
    case NavigatorModel::EntryKind::FeaturesRoot:
        return 1;
    case NavigatorModel::EntryKind::RecordsRoot:
        return 2;
    case NavigatorModel::EntryKind::FeatureFile:
        return 3;
    default:
        return 0;
    }
}

} // namespace

NavigatorModel::NavigatorModel(QObject* parent)
    : QAbstractItemModel(parent), root(std::make_unique<Node>()) {}

// Defined here because Node is complete only in this source, and destroying the owned root needs
// the complete type.
NavigatorModel::~NavigatorModel() = default;

// A strict "goes before" for the standard sorting and searching calls: equal texts give false both
// ways. The rank is compared ahead of the direction, so Features, Records and annotation files
// keep their places after rank 0 when the order turns; descending only swaps the two texts.
bool NavigatorModel::before(const Node& a, const Node& b) const {
    const int rankA = rankOf(a.kind);
    const int rankB = rankOf(b.kind);
    if (rankA != rankB)
        return rankA < rankB;
    const bool ascending = order == Qt::AscendingOrder;
    const Node& first = ascending ? a : b;
    const Node& second = ascending ? b : a;
    return first.text.compare(second.text) < 0;
}

void NavigatorModel::sortChildren(Node& node, bool recursive) {
    // Stable: entries of one text keep the order they came in.
    std::stable_sort(node.children.begin(), node.children.end(),
                     [this](const auto& a, const auto& b) { return before(*a, *b); });
    // Must come before anything makes an index from these children, since indexOfNode() trusts the
    // stored row.
    node.renumber();
    if (recursive)
        for (const auto& child : node.children)
            sortChildren(*child, true);
}

// Does nothing for null or for a document already listed. The whole subtree is built and sorted
// before the model announces it, so the view learns of it through one inserted top row.
void NavigatorModel::addDocument(KorviaDoc* doc) {
    if (doc == nullptr || topOf(doc) != nullptr)
        return;
    auto top = std::make_unique<Node>();
    top->text = doc->title();
    top->doc = doc;
    top->key = doc;
    for (const ViewKind& kind : viewKinds()) {
        if (kind.makeRule == nullptr)
            continue; // the text view is the document's own entry
        auto entry = std::make_unique<Node>();
        entry->text = QString(kind.name);
        entry->view = kind.id;
        top->add(std::move(entry));
    }
    if (auto features = makeFeatures(*doc))
        top->add(std::move(features));
    // A document with a single record gets no Records group, and recordListIndex() then returns an
    // invalid index.
    if (doc->recordSpans().size() > 1) {
        auto group = std::make_unique<Node>();
        group->kind = EntryKind::RecordsRoot;
        group->text = appText("Records");
        auto list = std::make_unique<Node>();
        list->kind = EntryKind::RecordList;
        group->add(std::move(list));
        top->add(std::move(group));
    }
    // The new subtree is put in the model's current order here, as no later sort is certain to
    // happen.
    sortChildren(*top, true);

    // After the entries it does not go before: one of the same title comes after those there.
    const auto at =
        std::upper_bound(root->children.begin(), root->children.end(), top,
                         [this](const auto& a, const auto& b) { return before(*a, *b); });
    const int row = int(at - root->children.begin());
    connect(doc, &QObject::destroyed, this, &NavigatorModel::documentDestroyed,
            Qt::UniqueConnection);
    // The notifier's signal may concern a document that has since gone or left the model. The
    // guard covers the first case, and topOf() returning null, which syncFeatures() accepts,
    // covers the second.
    const QPointer<KorviaDoc> guarded(doc);
    connect(doc->featureNotifier(), &FeatureNotifier::changed, this, [this, guarded] {
        if (guarded)
            syncFeatures(topOf(guarded.data()));
    });
    // The row has to be announced before the children change and closed after they are renumbered,
    // so that views and persistent indexes shift in step with the data.
    beginInsertRows(QModelIndex(), row, row);
    top->parent = root.get();
    root->children.insert(root->children.begin() + row, std::move(top));
    root->renumber(std::size_t(row));
    endInsertRows();
}

void NavigatorModel::removeDocument(const KorviaDoc* doc) {
    Node* top = topOf(doc);
    if (top == nullptr)
        return;
    if (top->doc) {
        disconnect(top->doc.data(), &QObject::destroyed, this, nullptr);
        // Cuts every connection from this notifier to the model. Without it, adding the document
        // again would leave two, and each change would be handled twice.
        disconnect(top->doc->featureNotifier(), nullptr, this, nullptr);
    }
    const int row = top->row;
    beginRemoveRows(QModelIndex(), row, row);
    // The subtree is taken out but kept alive until endRemoveRows() has returned, because indexes
    // still hold pointers to its Nodes during the removal.
    std::unique_ptr<Node> gone = std::move(root->children[std::size_t(row)]);
    root->children.erase(root->children.begin() + row);
    root->renumber(std::size_t(row));
    endRemoveRows();
    releaseTracks(std::move(gone));
}

// Looks for entries whose guarded pointer is already null, which Qt ensures before it emits
// destroyed. topOf() cannot be used, as it passes over such entries. Going from the last entry to
// the first keeps the positions still to be visited unchanged by an erase.
void NavigatorModel::documentDestroyed() {
    // A document destroyed without leaving first: its entries must not outlive it.
    for (std::size_t i = root->children.size(); i-- > 0;) {
        if (root->children[i]->doc.isNull()) {
            beginRemoveRows(QModelIndex(), int(i), int(i));
            std::unique_ptr<Node> gone = std::move(root->children[i]);
            root->children.erase(root->children.begin() + std::ptrdiff_t(i));
            root->renumber(i);
            endRemoveRows();
            releaseTracks(std::move(gone));
        }
    }
}

void NavigatorModel::renameDocument(const KorviaDoc* doc) {
    Node* top = topOf(doc);
    if (top == nullptr || top->doc.isNull() || top->text == top->doc->title())
        return;
    // The text is updated first because resort() orders by it. Only the top level needs sorting
    // again, as a title does not affect what lies below it.
    top->text = top->doc->title();
    const QModelIndex changed = indexOfNode(top);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
    resort(false);
}

void NavigatorModel::sort(int column, Qt::SortOrder newOrder) {
    if (column != 0)
        return;
    // Whether the direction really turned must be worked out before order is overwritten; resort()
    // needs it to move feature rows, which have no Nodes to sort.
    const bool flipped = order != newOrder;
    order = newOrder;
    resort(true, flipped);
}

// Reorders between the two layout signals and hands the view new positions for the indexes it
// holds. everyLevel sorts the whole tree rather than just the documents; flipped says the
// direction has turned.
void NavigatorModel::resort(bool everyLevel, bool flipped) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The entries held by the view (current, expanded, the list's widget) follow their rows.
    const QModelIndexList from = persistentIndexList();
    std::vector<Node*> nodes;
    nodes.reserve(std::size_t(from.size()));
    for (const QModelIndex& index : from)
        nodes.push_back(nodeOf(index));
    sortChildren(*root, everyLevel);
    QModelIndexList to;
    to.reserve(from.size());
    for (qsizetype i = 0; i < from.size(); ++i) {
        Node* node = nodes[std::size_t(i)];
        if (node == nullptr) {
            to.append(QModelIndex());
        } else if (node->kind == EntryKind::Feature) {
            // A feature's row: its place counted from the other end when the order turned.
            const int count = int(node->parent->featureCount());
            // Every row of a kind shares one Node, so the new row is computed from the old one.
            // With 5 features, row 1 becomes 5 - 1 - 1 = 3 on a turn, the mirror of what
            // featureIndexAt() does, so the index still names the same feature.
            const int row = flipped ? count - 1 - from[i].row() : from[i].row();
            to.append(createIndex(row, from[i].column(), node));
        } else {
            to.append(createIndex(node->row, from[i].column(), node));
        }
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

bool NavigatorModel::contains(const KorviaDoc* doc) const {
    return topOf(doc) != nullptr;
}

NavigatorModel::Node* NavigatorModel::topOf(const KorviaDoc* doc) const {
    if (doc == nullptr)
        return nullptr;
    for (const auto& top : root->children)
        if (top->key == doc && !top->doc.isNull())
            return top.get();
    return nullptr;
}

// The pointer is read only from this model's own indexes, since another model's internal pointer
// would not be a Node. Null therefore stands for both an invalid and a foreign index.
NavigatorModel::Node* NavigatorModel::nodeOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<Node*>(index.internalPointer());
}

// The root maps to the invalid index, as Qt expects for the top level. Not for feature rows: their
// shared Node does not know which row is meant.
QModelIndex NavigatorModel::indexOfNode(const Node* node) const {
    if (node == nullptr || node == root.get())
        return {};
    return createIndex(node->row, 0, const_cast<Node*>(node));
}

// The sequence view has no child entry; the document's own entry stands for it. Other views are
// searched by kind as well, because entries of other kinds hold ViewSequence in the view field by
// default.
QModelIndex NavigatorModel::indexOf(const KorviaDoc* doc, ViewID id) const {
    const Node* top = topOf(doc);
    if (top == nullptr)
        return {};
    if (id == ViewSequence)
        return indexOfNode(top);
    for (const auto& child : top->children)
        if (child->kind == EntryKind::View && child->view == id)
            return indexOfNode(child.get());
    return {};
}

QModelIndex NavigatorModel::recordListIndex(const KorviaDoc* doc) const {
    const Node* top = topOf(doc);
    if (top == nullptr)
        return {};
    for (const auto& child : top->children)
        if (child->kind == EntryKind::RecordsRoot && !child->children.empty())
            return indexOfNode(child->children.front().get());
    return {};
}

// First in the order now shown, so with equal titles it is the topmost one.
QModelIndex NavigatorModel::firstTitled(const QString& title) const {
    for (const auto& top : root->children)
        if (top->text == title)
            return indexOfNode(top.get());
    return {};
}

// Works for an entry at any depth. Null when the index is not the model's or the document has been
// destroyed, which callers use as their check that it is still there.
KorviaDoc* NavigatorModel::documentAt(const QModelIndex& index) const {
    const Node* node = nodeOf(index);
    return node != nullptr ? node->top()->doc.data() : nullptr;
}

std::optional<ViewID> NavigatorModel::viewAt(const QModelIndex& index) const {
    const Node* node = nodeOf(index);
    if (node == nullptr || node->kind != EntryKind::View)
        return std::nullopt;
    return node->view;
}

// An invalid index and a document entry both answer View, so a caller that must tell them apart
// needs another check, such as viewAt() for validity.
NavigatorModel::EntryKind NavigatorModel::kindAt(const QModelIndex& index) const {
    const Node* node = nodeOf(index);
    return node != nullptr ? node->kind : EntryKind::View;
}

// Builds the group detached from the tree, or returns null when there is nothing to show. The
// first track's kinds sit directly in the group, and each further track's kinds sit under a file
// entry: kinds a, b in the first and a in the second give a, b and a file holding its own a.
std::unique_ptr<NavigatorModel::Node> NavigatorModel::makeFeatures(const KorviaDoc& doc) {
    const KorviaDoc::FeatureTracks& tracks = doc.featureTracks();
    const bool any = std::any_of(tracks.begin(), tracks.end(),
                                 [](const auto& track) { return !track->features.empty(); });
    // An annotation file without features still has its entry: the user asked for it.
    if (!any && tracks.size() < 2)
        return nullptr;
    auto group = std::make_unique<Node>();
    group->kind = EntryKind::FeaturesRoot;
    group->text = appText("Features");
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const std::shared_ptr<const FeatureTrack>& track = tracks[t];
        Node* holder = group.get();
        if (t > 0) {
            auto file = std::make_unique<Node>();
            file->kind = EntryKind::FeatureFile;
            file->text = track->name.isEmpty() ? QFileInfo(track->path).fileName() : track->name;
            file->track = track;
            holder = group->add(std::move(file));
        } else {
            group->track = track;
        }
        const QStringList& kinds = track->features.kinds();
        for (int k = 0; k < int(kinds.size()); ++k) {
            auto key = std::make_unique<Node>();
            key->kind = EntryKind::FeatureKey;
            key->text = kinds[k];
            key->track = track;
            key->kindIndex = k;
            key->rows = std::make_unique<Node>();
            key->rows->kind = EntryKind::Feature;
            Node* made = holder->add(std::move(key));
            // Set by hand because rows is not one of the children, and add() links only those.
            // Without this link a feature could not reach its kind, its track or its document.
            made->rows->parent = made;
        }
    }
    sortChildren(*group, true);
    return group;
}

// Gives the place after any equal entries, as the stable sort would. The children must already be
// in the current order for the binary search to hold: among texts b, d, d, a new d goes to row 3
// when ascending.
int NavigatorModel::insertionRow(const Node& parent, const Node& node) const {
    const auto at =
        std::upper_bound(parent.children.begin(), parent.children.end(), &node,
                         [this](const Node* a, const auto& b) { return before(*a, *b); });
    return int(at - parent.children.begin());
}

// Brings the Features group in line with the document's tracks. If the shown tracks match the
// front of the track list it adds the missing files and refreshes the check marks; otherwise it
// removes the group and builds it again. Does nothing for a null or orphaned entry.
void NavigatorModel::syncFeatures(Node* top) {
    if (top == nullptr || top->doc.isNull())
        return;
    const KorviaDoc::FeatureTracks& tracks = top->doc->featureTracks();
    Node* group = nullptr;
    for (const auto& child : top->children)
        if (child->kind == EntryKind::FeaturesRoot)
            group = child.get();

    // The tracks there already, in order: the sequence file's own, then each file's.
    std::vector<const FeatureTrack*> shown;
    if (group != nullptr) {
        shown.push_back(group->track.get());
        for (const auto& child : group->children)
            if (child->kind == EntryKind::FeatureFile)
                shown.push_back(child->track.get());
    }
    // Tracks are compared by address and position. Shown A, B against A, B, C passes and leaves C
    // to be added; against A, C it fails at position 1, and with no group shown it fails at once.
    bool appended = group != nullptr && shown.size() <= tracks.size();
    for (std::size_t t = 0; appended && t < shown.size(); ++t)
        appended = shown[t] == tracks[t].get();

    if (!appended) {
        // Other tracks than those shown (the document read anew): "Features" is made again.
        if (group != nullptr) {
            const int row = group->row;
            beginRemoveRows(indexOfNode(top), row, row);
            std::unique_ptr<Node> gone = std::move(top->children[std::size_t(row)]);
            top->children.erase(top->children.begin() + row);
            top->renumber(std::size_t(row));
            endRemoveRows();
            releaseTracks(std::move(gone));
        }
        // Null when the document has no features left to show, in which case the group stays away.
        if (auto made = makeFeatures(*top->doc)) {
            const int row = insertionRow(*top, *made);
            // Inserted at its sorted place rather than through add(), which would append it; the
            // parent and the row numbers are therefore set here.
            beginInsertRows(indexOfNode(top), row, row);
            made->parent = top;
            top->children.insert(top->children.begin() + row, std::move(made));
            top->renumber(std::size_t(row));
            endInsertRows();
        }
        return;
    }

    if (shown.size() < tracks.size()) {
        // New annotation files: each gets its entry where the order puts it; the others keep
        // theirs (expanded, current) as they are.
        std::unique_ptr<Node> fresh = makeFeatures(*top->doc);
        // A complete group is built and then stripped of the file entries that are needed; the
        // rest is discarded with it. With 2 tracks shown out of 3, only the file of track index 2
        // is taken.
        std::vector<std::unique_ptr<Node>> files;
        for (auto& child : fresh->children)
            if (child->kind == EntryKind::FeatureFile) {
                const auto t = std::find_if(tracks.begin(), tracks.end(), [&](const auto& track) {
                    return track == child->track;
                });
                if (std::size_t(t - tracks.begin()) >= shown.size())
                    files.push_back(std::move(child));
            }
        for (auto& file : files) {
            // Worked out anew for each file, since the one inserted before it may have shifted the
            // place.
            const int row = insertionRow(*group, *file);
            beginInsertRows(indexOfNode(group), row, row);
            file->parent = group;
            group->children.insert(group->children.begin() + row, std::move(file));
            group->renumber(std::size_t(row));
            endInsertRows();
        }
    }

    // The kind filter may have changed: every kind's check mark is read again.
    const std::function<void(const Node&)> recheck = [&](const Node& node) {
        // Kinds lie directly in the group or one level down inside a file entry, so whatever is
        // not a kind is descended into.
        for (const auto& child : node.children) {
            if (child->kind == EntryKind::FeatureKey) {
                const QModelIndex changed = indexOfNode(child.get());
                emit dataChanged(changed, changed, {Qt::CheckStateRole});
            } else {
                recheck(*child);
            }
        }
    };
    recheck(*group);
}

// Takes ownership of a subtree already removed from the model. The track references are moved out
// before the Nodes are destroyed, so destroying them here cannot drop the last reference to a
// large feature list. Kind, file and group entries may share a track, so one may be collected
// several times, which shared ownership allows.
void NavigatorModel::releaseTracks(std::unique_ptr<Node> node) {
    std::vector<std::shared_ptr<const FeatureTrack>> tracks;
    const std::function<void(Node&)> collect = [&](Node& n) {
        if (n.track)
            tracks.push_back(std::move(n.track));
        for (const auto& child : n.children)
            collect(*child);
    };
    collect(*node);
    node.reset();
    // A closed document's features may be large: freed off the GUI thread with the rest of it.
    if (!tracks.empty())
        BackgroundRelease::releaseValue(std::move(tracks));
}

// Null for everything but a feature row, so the feature lookups built on it need no kind check of
// their own.
const NavigatorModel::Node* NavigatorModel::keyOfFeature(const QModelIndex& index) const {
    const Node* node = nodeOf(index);
    if (node == nullptr || node->kind != EntryKind::Feature || node->parent == nullptr)
        return nullptr;
    return node->parent;
}

// Turns a visible row into an index in the track's list, or -1 if it is no feature or out of
// range. With members 4, 0, 7 in descending order, row 0 reads position 3 - 1 - 0 = 2 and gives 7.
// The first call for a kind sorts its members.
qsizetype NavigatorModel::featureIndexAt(const QModelIndex& index) const {
    const Node* key = keyOfFeature(index);
    if (key == nullptr || key->track == nullptr)
        return -1;
    const std::vector<qsizetype>& members = key->sortedMembers();
    const auto count = qsizetype(members.size());
    const qsizetype row = order == Qt::AscendingOrder ? index.row() : count - 1 - index.row();
    return row >= 0 && row < count ? members[std::size_t(row)] : -1;
}

// The spans to highlight for an entry: a feature's parts, or the parts of every feature of a kind
// in that entry's track. Views, groups and files give none, as does an entry whose document has
// gone.
std::vector<SequenceSpan> NavigatorModel::highlightAt(const QModelIndex& index) const {
    const Node* node = nodeOf(index);
    if (node == nullptr || documentAt(index) == nullptr)
        return {};
    switch (node->kind) {
    case EntryKind::Feature:
        if (const std::optional<SequenceFeature> feature = featureAt(index))
            return feature->parts;
        return {};
    case EntryKind::FeatureKey: {
        std::vector<SequenceSpan> spans;
        const FeatureList& list = node->track->features;
        // Walks the list in its stored order, since the order of spans needs no sorted members
        // here; the cost grows with the whole track, not just this kind.
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list.kindOf(i) == node->kindIndex) {
                const SequenceFeature feature = list.at(i);
                spans.insert(spans.end(), feature.parts.begin(), feature.parts.end());
            }
        return spans;
    }
    default:
        return {};
    }
}

std::optional<SequenceFeature> NavigatorModel::featureAt(const QModelIndex& index) const {
    const qsizetype i = featureIndexAt(index);
    if (i < 0 || documentAt(index) == nullptr)
        return std::nullopt;
    // The kind entry cannot be null here: a non-negative index was found through it.
    return keyOfFeature(index)->track->features.at(i);
}

// Reads the two ends from the list without building the feature. Having a value also marks the
// entry as a feature of a living document, as the context menu uses it.
std::optional<SequenceSpan> NavigatorModel::rangeAt(const QModelIndex& index) const {
    const qsizetype i = featureIndexAt(index);
    if (i < 0 || documentAt(index) == nullptr)
        return std::nullopt;
    const FeatureList& list = keyOfFeature(index)->track->features;
    return SequenceSpan{list.first(i), list.last(i)};
}

QString NavigatorModel::kindNameAt(const QModelIndex& index) const {
    const Node* node = nodeOf(index);
    return node != nullptr && node->kind == EntryKind::FeatureKey ? node->text : QString();
}

void NavigatorModel::setRowHeight(const QModelIndex& index, int height) {
    if (Node* node = nodeOf(index)) {
        // The width of 0 leaves only the height to count; the signal makes the view ask for the
        // size again.
        node->sizeHint = QSize(0, height);
        emit dataChanged(index, index, {Qt::SizeHintRole});
    }
}

QModelIndex NavigatorModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0))
        return {};
    const Node* node = parent.isValid() ? nodeOf(parent) : root.get();
    if (node == nullptr)
        return {};
    // Feature rows are checked against the count and all get the same Node pointer, so two of them
    // differ by row alone. No feature is read or sorted at this point.
    if (node->kind == EntryKind::FeatureKey)
        return row < node->featureCount() ? createIndex(row, column, node->rows.get())
                                          : QModelIndex();
    if (std::size_t(row) >= node->children.size())
        return {};
    return createIndex(row, column, node->children[std::size_t(row)].get());
}

// A feature row's shared Node has its kind entry as parent, so the same lookup serves it as any
// other entry. Children of the root answer with the invalid index.
QModelIndex NavigatorModel::parent(const QModelIndex& child) const {
    const Node* node = nodeOf(child);
    if (node == nullptr || node->parent == root.get())
        return {};
    return indexOfNode(node->parent);
}

int NavigatorModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0)
        return 0;
    const Node* node = parent.isValid() ? nodeOf(parent) : root.get();
    if (node == nullptr || node->kind == EntryKind::Feature)
        return 0;
    if (node->kind == EntryKind::FeatureKey)
        return int(node->featureCount());
    return int(node->children.size());
}

bool NavigatorModel::hasChildren(const QModelIndex& parent) const {
    // Without making a kind's rows: a tree asks every shown entry.
    return rowCount(parent) > 0;
}

int NavigatorModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant NavigatorModel::data(const QModelIndex& index, int role) const {
    const Node* node = nodeOf(index);
    if (node == nullptr)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        if (node->kind == EntryKind::Feature) {
            const std::optional<SequenceFeature> feature = featureAt(index);
            return feature ? featurestree::entryText(*feature) : QString();
        }
        if (node->kind == EntryKind::FeatureKey)
            return QStringLiteral("%1 (%2)").arg(node->text,
                                                 featurestree::groupedNumber(node->featureCount()));
        return node->text;
    case Qt::CheckStateRole:
        if (node->kind == EntryKind::FeatureKey) {
            const KorviaDoc* doc = documentAt(index);
            // The state is read from the document by kind name, not stored here, so kinds of the
            // same name in different tracks always agree.
            return doc != nullptr && doc->isKindShown(node->text) ? Qt::Checked : Qt::Unchecked;
        }
        return {};
    case Qt::ToolTipRole:
        if (node->kind == EntryKind::FeatureKey)
            return appText("Checked: this kind's features are drawn on the curve and found by "
                           "Find");
        if (node->kind == EntryKind::Feature)
            return appText("Double-click to turn the view to it; its menu draws only it");
        return {};
    case Qt::SizeHintRole:
        // An empty value lets the view measure the row by its usual means.
        return node->sizeHint.isValid() ? QVariant(node->sizeHint) : QVariant();
    default:
        return {};
    }
}

// Accepts only a check mark on a kind entry of a living document. A partly checked value counts as
// unchecked, and the model keeps no state of its own to update.
bool NavigatorModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const Node* node = nodeOf(index);
    KorviaDoc* doc = documentAt(index);
    if (role != Qt::CheckStateRole || node == nullptr || doc == nullptr ||
        node->kind != EntryKind::FeatureKey)
        return false;
    // The notifier tells every kind entry of the document (the same kind of another track
    // included) to show the new state.
    doc->setKindShown(node->text, value.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

QVariant NavigatorModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QStringLiteral("File");
    return {};
}

Qt::ItemFlags NavigatorModel::flags(const QModelIndex& index) const {
    const Node* node = nodeOf(index);
    if (node == nullptr)
        return Qt::NoItemFlags;
    // Childless entries tell the view they will stay so, but View entries are left out of this:
    // documents are of that kind too, and one may gain a Features group later through
    // syncFeatures().
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (node->kind == EntryKind::FeatureKey)
        f |= Qt::ItemIsUserCheckable;
    else if (node->kind == EntryKind::Feature ||
             (node->children.empty() && node->kind != EntryKind::View))
        f |= Qt::ItemNeverHasChildren;
    return f;
}
