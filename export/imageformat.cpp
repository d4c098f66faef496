#include "export/imageformat.h"

#include <QFileInfo>
#include <QLatin1String>

#include <array>

namespace {

constexpr std::array formats{
    ImageFormat{"png", "PNG picture", "PNG pictures (*.png)"},
    ImageFormat{"svg", "SVG vector drawing", "SVG drawings (*.svg)"},
    ImageFormat{"pdf", "PDF vector drawing", "PDF documents (*.pdf)"},
};

} // namespace

std::span<const ImageFormat> imageFormats() {
    return formats;
}

const ImageFormat* findImageFormat(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const ImageFormat& format : formats) {
        if (suffix == QLatin1String(format.suffix))
            return &format;
    }
    return nullptr;
}

QString imageFormat(const QString& path) {
    const ImageFormat* format = findImageFormat(path);
    return format ? QString::fromLatin1(format->suffix) : QString();
}

QString imageSuffixes() {
    QString text;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        if (i > 0)
            text += QLatin1String(i + 1 == formats.size() ? " or " : ", ");
        text += QLatin1Char('.') + QLatin1String(formats[i].suffix);
    }
    return text;
}
