#include "app/navigatormodel.h"

#include "app/featurestree.h"
#include "curve/viewkinds.h"
#include "document/korviadoc.h"

#include <QCoreApplication>
#include <QHash>

#include <algorithm>

struct NavigatorModel::Node {
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    int row = 0;
    EntryKind kind = EntryKind::View;
    QString text;
    ViewID view = ViewSequence; // View entries
    int feature = -1;           // Feature entries: the index in the document's list
    qint64 position = 0;        // Feature entries: where the feature begins, for its order
    QSize sizeHint;
    // Document entries: the document, and who it was (the pointer goes null with it).
    QPointer<KorviaDoc> doc;
    const KorviaDoc* key = nullptr;

    Node* add(std::unique_ptr<Node> child) {
        child->parent = this;
        child->row = int(children.size());
        children.push_back(std::move(child));
        return children.back().get();
    }
    void renumber(std::size_t from = 0) {
        for (std::size_t i = from; i < children.size(); ++i)
            children[i]->row = int(i);
    }
    const Node* top() const {
        const Node* node = this;
        while (node->parent != nullptr && node->parent->parent != nullptr)
            node = node->parent;
        return node;
    }
};

namespace {

// The entries' words belong to the main window's translations.
QString appText(const char* text) {
    return QCoreApplication::translate("KorviaApp", text);
}

// Siblings of a lower rank come first, in either order.
int rankOf(NavigatorModel::EntryKind kind) {
    switch (kind) {
    case NavigatorModel::EntryKind::FeaturesRoot:
        return 1;
    case NavigatorModel::EntryKind::RecordsRoot:
        return 2;
    default:
        return 0;
    }
}

} // namespace

NavigatorModel::NavigatorModel(QObject* parent)
    : QAbstractItemModel(parent), root(std::make_unique<Node>()) {}

NavigatorModel::~NavigatorModel() = default;

bool NavigatorModel::before(const Node& a, const Node& b) const {
    const int rankA = rankOf(a.kind);
    const int rankB = rankOf(b.kind);
    if (rankA != rankB)
        return rankA < rankB;
    const bool ascending = order == Qt::AscendingOrder;
    const Node& first = ascending ? a : b;
    const Node& second = ascending ? b : a;
    if (a.kind == EntryKind::Feature && b.kind == EntryKind::Feature) {
        if (first.position != second.position)
            return first.position < second.position;
        return first.feature < second.feature;
    }
    return first.text.compare(second.text) < 0;
}

void NavigatorModel::sortChildren(Node& node, bool recursive) {
    // Stable: entries of one text keep the order they came in.
    std::stable_sort(node.children.begin(), node.children.end(),
                     [this](const auto& a, const auto& b) { return before(*a, *b); });
    node.renumber();
    if (recursive)
        for (const auto& child : node.children)
            sortChildren(*child, true);
}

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
    const std::vector<SequenceFeature>& features = doc->features();
    if (!features.empty()) {
        auto group = std::make_unique<Node>();
        group->kind = EntryKind::FeaturesRoot;
        group->text = appText("Features");
        QHash<QString, Node*> keys;
        for (int i = 0; i < int(features.size()); ++i) {
            const SequenceFeature& feature = features[std::size_t(i)];
            Node*& key = keys[feature.key];
            if (key == nullptr) {
                auto made = std::make_unique<Node>();
                made->kind = EntryKind::FeatureKey;
                made->text = feature.key;
                key = group->add(std::move(made));
            }
            auto entry = std::make_unique<Node>();
            entry->kind = EntryKind::Feature;
            entry->text = featurestree::entryText(feature);
            entry->feature = i;
            entry->position = featurestree::entryStart(feature);
            key->add(std::move(entry));
        }
        top->add(std::move(group));
    }
    if (doc->recordSpans().size() > 1) {
        auto group = std::make_unique<Node>();
        group->kind = EntryKind::RecordsRoot;
        group->text = appText("Records");
        auto list = std::make_unique<Node>();
        list->kind = EntryKind::RecordList;
        group->add(std::move(list));
        top->add(std::move(group));
    }
    sortChildren(*top, true);

    // After the entries it does not go before: one of the same title comes after those there.
    const auto at =
        std::upper_bound(root->children.begin(), root->children.end(), top,
                         [this](const auto& a, const auto& b) { return before(*a, *b); });
    const int row = int(at - root->children.begin());
    connect(doc, &QObject::destroyed, this, &NavigatorModel::documentDestroyed,
            Qt::UniqueConnection);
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
    if (top->doc)
        disconnect(top->doc.data(), &QObject::destroyed, this, nullptr);
    const int row = top->row;
    beginRemoveRows(QModelIndex(), row, row);
    root->children.erase(root->children.begin() + row);
    root->renumber(std::size_t(row));
    endRemoveRows();
}

void NavigatorModel::documentDestroyed() {
    // A document destroyed without leaving first: its entries must not outlive it.
    for (std::size_t i = root->children.size(); i-- > 0;) {
        if (root->children[i]->doc.isNull()) {
            beginRemoveRows(QModelIndex(), int(i), int(i));
            root->children.erase(root->children.begin() + std::ptrdiff_t(i));
            root->renumber(i);
            endRemoveRows();
        }
    }
}

void NavigatorModel::renameDocument(const KorviaDoc* doc) {
    Node* top = topOf(doc);
    if (top == nullptr || top->doc.isNull() || top->text == top->doc->title())
        return;
    top->text = top->doc->title();
    const QModelIndex changed = indexOfNode(top);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
    resort(false);
}

void NavigatorModel::sort(int column, Qt::SortOrder newOrder) {
    if (column != 0)
        return;
    order = newOrder;
    resort(true);
}

void NavigatorModel::resort(bool everyLevel) {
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
        to.append(node ? createIndex(node->row, from[i].column(), node) : QModelIndex());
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

NavigatorModel::Node* NavigatorModel::nodeOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<Node*>(index.internalPointer());
}

QModelIndex NavigatorModel::indexOfNode(const Node* node) const {
    if (node == nullptr || node == root.get())
        return {};
    return createIndex(node->row, 0, const_cast<Node*>(node));
}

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

QModelIndex NavigatorModel::firstTitled(const QString& title) const {
    for (const auto& top : root->children)
        if (top->text == title)
            return indexOfNode(top.get());
    return {};
}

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

NavigatorModel::EntryKind NavigatorModel::kindAt(const QModelIndex& index) const {
    const Node* node = nodeOf(index);
    return node != nullptr ? node->kind : EntryKind::View;
}

std::vector<SequenceSpan> NavigatorModel::highlightAt(const QModelIndex& index) const {
    const Node* node = nodeOf(index);
    const KorviaDoc* doc = documentAt(index);
    if (node == nullptr || doc == nullptr)
        return {};
    const std::vector<SequenceFeature>& features = doc->features();
    switch (node->kind) {
    case EntryKind::Feature:
        if (node->feature >= 0 && std::size_t(node->feature) < features.size())
            return features[std::size_t(node->feature)].parts;
        return {};
    case EntryKind::FeatureKey: {
        std::vector<SequenceSpan> spans;
        for (const SequenceFeature& feature : features)
            if (feature.key == node->text)
                spans.insert(spans.end(), feature.parts.begin(), feature.parts.end());
        return spans;
    }
    default:
        return {};
    }
}

std::optional<SequenceSpan> NavigatorModel::rangeAt(const QModelIndex& index) const {
    const Node* node = nodeOf(index);
    const KorviaDoc* doc = documentAt(index);
    if (node == nullptr || doc == nullptr || node->kind != EntryKind::Feature ||
        node->feature < 0 || std::size_t(node->feature) >= doc->features().size())
        return std::nullopt;
    const SequenceFeature& feature = doc->features()[std::size_t(node->feature)];
    return SequenceSpan{feature.first(), feature.last()};
}

void NavigatorModel::setRowHeight(const QModelIndex& index, int height) {
    if (Node* node = nodeOf(index)) {
        node->sizeHint = QSize(0, height);
        emit dataChanged(index, index, {Qt::SizeHintRole});
    }
}

QModelIndex NavigatorModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0))
        return {};
    const Node* node = parent.isValid() ? nodeOf(parent) : root.get();
    if (node == nullptr || std::size_t(row) >= node->children.size())
        return {};
    return createIndex(row, column, node->children[std::size_t(row)].get());
}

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
    return node != nullptr ? int(node->children.size()) : 0;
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
        return node->text;
    case Qt::SizeHintRole:
        return node->sizeHint.isValid() ? QVariant(node->sizeHint) : QVariant();
    default:
        return {};
    }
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
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (node->children.empty() && node->kind != EntryKind::View)
        f |= Qt::ItemNeverHasChildren;
    return f;
}
