#pragma once

#include "document/korviaview.h"
#include "document/sequencefeature.h"

#include <QModelIndex>
#include <QObject>

#include <vector>

class KorviaDoc;
class NavigatorModel;
class QTreeView;

// Ties the navigator's tree view to its model: the look of the view, the documents' entries
// going in and out without making an entry current by themselves, the list of records shown
// inside its entry, and what the user's choices ask of the main window.
class NavigatorController : public QObject {
    Q_OBJECT

public:
    // Puts a model of its own on view (single selection, sorted by "File", ascending).
    NavigatorController(QTreeView* view, QObject* parent);

    NavigatorModel* model() const { return entries; }
    QTreeView* view() const { return tree; }

    // doc's entries (collapsed) and its list of records; none becomes current.
    void addDocument(KorviaDoc* doc);
    // doc's entries go; the entry that becomes current instead opens nothing.
    void removeDocument(const KorviaDoc* doc);
    // doc's entry follows its title.
    void renameDocument(const KorviaDoc* doc);
    // Makes index current as a click would (currentEntryChanged follows).
    void setCurrent(const QModelIndex& index);
    // No entry is current or selected; nothing is told.
    void clearCurrent();

signals:
    // The entry that became current, by the user or setCurrent.
    void currentEntryChanged(const QModelIndex& index);
    // A record of doc's list was chosen: its span is to be highlighted.
    void highlightRequested(KorviaDoc* doc, const std::vector<SequenceSpan>& spans);
    // A record was double-clicked, or Draw Only This chosen on a feature entry: Start and End
    // go to range.
    void rangeRequested(KorviaDoc* doc, SequenceSpan range);
    // A feature entry was double-clicked (or Enter pressed on it): the views go to span, the
    // feature's first to last position; label names it.
    void goRequested(KorviaDoc* doc, SequenceSpan span, const QString& label);

private:
    void showRecordList(KorviaDoc* doc);
    void activated(const QModelIndex& index);
    // The menu of the entry at pos (viewport pixels): Draw Only This for a feature.
    void showContextMenu(const QPoint& pos);

    QTreeView* tree;
    NavigatorModel* entries;
    bool removing = false;
};
