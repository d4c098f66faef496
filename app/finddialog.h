#pragma once

#include "document/featuresearch.h"
#include "document/sequencefeature.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>

class KorviaDoc;
class QLabel;
class QLineEdit;
class QModelIndex;
class QTimer;
class QTreeView;
class FindResults;

// Edit > Find: a window of its own beside the views, for the features and places of one
// document. Each change of the text starts a search (FeatureSearch); its first hits are listed
// at once, the rest as the search goes on between the window's events. Choosing a hit (Enter,
// a click, a double-click) asks to go there; Enter in the text goes to the highlighted hit,
// else to the best one.
class FindDialog : public QDialog {
    Q_OBJECT

public:
    explicit FindDialog(QWidget* parent = nullptr);
    ~FindDialog() override;

    // The document searched; a new one searches the text again. Its kind filter changing does
    // too.
    void setDocument(KorviaDoc* doc);
    KorviaDoc* document() const { return doc; }

    QLineEdit* queryEdit() const { return edit; }
    QTreeView* resultsView() const { return list; }
    // The search under way or done, none without a document or text.
    const FeatureSearch* search() const { return current.get(); }
    // Looks through the rest of the features now.
    void finishSearch();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // A hit was chosen: span in joined positions, what names it ("gene thrL", "chr2").
    void placeChosen(SequenceSpan span, const QString& what);

private:
    void restart();
    void nextSlice();
    void choose(const QModelIndex& index);
    void chooseFromText();
    void showCount();

    QPointer<KorviaDoc> doc;
    QMetaObject::Connection docConnection;
    std::unique_ptr<FeatureSearch> current;
    QLineEdit* edit = nullptr;
    QTreeView* list = nullptr;
    QLabel* status = nullptr;
    FindResults* results = nullptr;
    QTimer* slicer = nullptr;
};
