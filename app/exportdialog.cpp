/*
 * Gathers what an image export needs and hands it back through path() and options(), which read
 * the widgets as they stand. The file name alone decides the format: each change of its text runs
 * nameChanged(), which looks the name up through formatOf(), shows the result and enables OK only
 * for a known format. browse() writes its choice into the same field, so a picked file passes the
 * same check as a typed one.
 */
#include "app/exportdialog.h"

#include "export/imageformat.h"
#include "view3d/plotview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

namespace {

// An empty string stands for no known format; browse() and nameChanged() both test for that.
QString formatOf(const QString& path) {
    const ImageFormat* format = findImageFormat(path);
    return format ? QString::fromLatin1(format->description) : QString();
}

} // namespace

ExportDialog::ExportDialog(const QString& path, QSize viewSize, bool whiteBackground,
                           QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Export Image"));
    auto* form = new QFormLayout(this);

    fileName = new QLineEdit(path, this);
    auto* browseButton = new QPushButton(tr("Browse..."), this);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(fileName, 1);
    fileRow->addWidget(browseButton);
    form->addRow(tr("File:"), fileRow);
    format = new QLabel(this);
    form->addRow(tr("Format:"), format);

    auto side = [this](int value) {
        auto* box = new QSpinBox(this);
        box->setRange(1, maxSide);
        box->setSuffix(tr(" px"));
        box->setValue(std::clamp(value, 1, maxSide));
        return box;
    };
    // A view 400 pixels wide starts at 800, as far as maxSide allows. A width of 0 or less counts
    // as 1 and so gives 2.
    width = side(2 * std::max(viewSize.width(), 1));
    height = side(2 * std::max(viewSize.height(), 1));
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(width);
    sizeRow->addWidget(new QLabel(QStringLiteral("x"), this));
    sizeRow->addWidget(height);
    sizeRow->addStretch(1);
    form->addRow(tr("Size:"), sizeRow);

    legend = new QCheckBox(tr("Legend of the base colours"), this);
    caption = new QCheckBox(tr("Caption with the file and the curve's parameters"), this);
    // As the views show it.
    legend->setChecked(PlotView::isLegendShown());
    form->addRow(QString(), legend);
    form->addRow(QString(), caption);
    background = new QComboBox(this);
    // The order matters: options() takes index 1 for the white background.
    background->addItem(tr("Black"));
    background->addItem(tr("White"));
    background->setCurrentIndex(whiteBackground ? 1 : 0);
    form->addRow(tr("Background:"), background);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);

    connect(browseButton, &QPushButton::clicked, this, &ExportDialog::browse);
    connect(fileName, &QLineEdit::textChanged, this, &ExportDialog::nameChanged);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The path went into the field before the signal was connected, so the first check has to be
    // made by hand; without it the format label would start empty and OK would not depend on the
    // name.
    nameChanged();
}

QString ExportDialog::path() const {
    return fileName->text().trimmed();
}

ImageOptions ExportDialog::options() const {
    ImageOptions result;
    result.size = QSize(width->value(), height->value());
    result.legend = legend->isChecked();
    result.caption = caption->isChecked();
    result.whiteBackground = background->currentIndex() == 1;
    return result;
}

void ExportDialog::browse() {
    QStringList filters;
    for (const ImageFormat& format : imageFormats())
        filters << tr(format.filter);
    const ImageFormat* current = findImageFormat(path());
    QString selected = current ? tr(current->filter) : filters.first();
    const QString chosen = QFileDialog::getSaveFileName(
        this, tr("Export Image"), path(), filters.join(QStringLiteral(";;")), &selected);
    if (chosen.isEmpty())
        return;
    QString name = chosen;
    // A name without a known extension gets one appended, and nothing is cut off: "plot" becomes
    // "plot." plus the suffix, and an unknown ending stays in front of the new one.
    if (formatOf(name).isEmpty()) {
        // The filter the user picked names the format; the first one otherwise.
        const ImageFormat* picked = &imageFormats().front();
        // The file dialog reports the filter in its translated form, so the comparison has to
        // translate too.
        for (const ImageFormat& format : imageFormats()) {
            if (selected == tr(format.filter))
                picked = &format;
        }
        name += QLatin1Char('.') + QLatin1String(picked->suffix);
    }
    fileName->setText(name);
}

void ExportDialog::nameChanged() {
    const QString kind = formatOf(path());
    format->setText(kind.isEmpty() ? tr("Name the file %1").arg(imageSuffixes()) : kind);
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!kind.isEmpty());
}
