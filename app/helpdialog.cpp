/*
 * Shows the mouse and key bindings of the 3D view as a read-only table. The constructor does all
 * the work: it reads bindings::table() once and makes one row of each entry, the gesture on the
 * left and its effect on the right, so the texts themselves are kept in bindings.
 */
#include "app/helpdialog.h"

#include "view3d/bindings.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

HelpDialog::HelpDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Mouse and Keys"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("In a 3D view, with the view's window active:"), this);
    layout->addWidget(intro);

    const auto rows = bindings::table();
    table = new QTableWidget(int(rows.size()), 2, this);
    table->setObjectName(QStringLiteral("bindingsTable"));
    table->setHorizontalHeaderLabels({tr("Mouse or key"), tr("What it does to the curve")});
    table->verticalHeader()->hide();
    // The table is only for reading: no editing, no selection, and no stop for the Tab key.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setWordWrap(true);
    for (int i = 0; i < table->rowCount(); ++i) {
        // The table takes ownership of the items.
        table->setItem(i, 0, new QTableWidgetItem(bindings::gestureText(rows[i])));
        table->setItem(i, 1, new QTableWidgetItem(bindings::whatText(rows[i])));
    }
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    // Rows follow the wrapped text whenever the columns change width.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(table, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role in Qt, so the button box emits rejected() for it and not
    // accepted().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(720, 640);
}
