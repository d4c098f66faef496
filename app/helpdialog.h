#pragma once

#include <QDialog>

class QTableWidget;

// Help > Mouse and Keys: every binding of a 3D view, one row each, from the view's own table.
class HelpDialog : public QDialog {
    Q_OBJECT

public:
    explicit HelpDialog(QWidget* parent = nullptr);

    QTableWidget* bindingsTable() const { return table; }

private:
    QTableWidget* table = nullptr;
};
