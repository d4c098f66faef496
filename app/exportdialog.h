#pragma once

#include "export/curveexport.h"

#include <QDialog>
#include <QSize>
#include <QString>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// File > Export Image: where to, the format by the file name's extension, the size in pixels
// (twice the view's by default), legend, caption and background.
class ExportDialog : public QDialog {
    Q_OBJECT

public:
    // The largest side the dialog offers.
    static constexpr int maxSide = maxImageSide;

    ExportDialog(const QString& path, QSize viewSize, bool whiteBackground,
                 QWidget* parent = nullptr);

    QString path() const;
    ImageOptions options() const;

    // The parts, for tests that fill the dialog in as a user would.
    QLineEdit* fileEdit() const { return fileName; }
    QSpinBox* widthBox() const { return width; }
    QSpinBox* heightBox() const { return height; }
    QCheckBox* legendBox() const { return legend; }
    QCheckBox* captionBox() const { return caption; }
    QComboBox* backgroundBox() const { return background; }
    QLabel* formatLabel() const { return format; }

private:
    void browse();
    // The format the name asks for, shown, and OK only for a name with a known one.
    void nameChanged();

    QLineEdit* fileName = nullptr;
    QLabel* format = nullptr;
    QSpinBox* width = nullptr;
    QSpinBox* height = nullptr;
    QCheckBox* legend = nullptr;
    QCheckBox* caption = nullptr;
    QComboBox* background = nullptr;
    QDialogButtonBox* buttons = nullptr;
};
