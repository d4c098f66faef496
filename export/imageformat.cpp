/*
 * Answers questions about picture formats from one constant table: lookups hand out pointers or a
 * span into it, and the sentence texts are joined from its rows in order.
 */
#include "export/imageformat.h"

#include <QFileInfo>
#include <QLatin1String>

#include <array>

namespace {

using Writer = ImageFormat::Writer;

// Suffixes stay lower case here, since paths are lowered before an exact comparison; the row order
// is also the order in the sentences.
constexpr std::array formats{
    ImageFormat{"png", "PNG", "PNG picture", "PNG pictures (*.png)", Writer::Raster},
    ImageFormat{"svg", "SVG", "SVG vector drawing", "SVG drawings (*.svg)", Writer::Svg},
    ImageFormat{"pdf", "PDF", "PDF vector drawing", "PDF documents (*.pdf)", Writer::Pdf},
};

// The formats' words in a sentence: "a, b or c".
template <typename Word> QString listed(Word word) {
    QString text;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        // With three rows, i = 1 puts ", " before its word and i = 2, the last, " or ".
        if (i > 0)
            text += QLatin1String(i + 1 == formats.size() ? " or " : ", ");
        text += word(formats[i]);
    }
    return text;
}

} // namespace

std::span<const ImageFormat> imageFormats() {
    return formats;
}

const ImageFormat* imageFormatOf(const QString& suffix) {
    for (const ImageFormat& format : formats) {
        if (suffix == QLatin1String(format.suffix))
            return &format;
    }
    return nullptr;
}

const ImageFormat* findImageFormat(const QString& path) {
    // Only the part after the last dot counts: "a.b.PNG" gives "png", and a name without a dot
    // gives an empty suffix, which matches no row.
    return imageFormatOf(QFileInfo(path).suffix().toLower());
}

QString imageFormat(const QString& path) {
    const ImageFormat* format = findImageFormat(path);
    return format ? QString::fromLatin1(format->suffix) : QString();
}

QString imageSuffixes() {
    return listed(
        [](const ImageFormat& format) { return QLatin1Char('.') + QLatin1String(format.suffix); });
}

QString imageFormatNames() {
    return listed([](const ImageFormat& format) { return QString::fromLatin1(format.name); });
}
