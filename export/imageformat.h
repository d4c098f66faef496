#pragma once

#include <QString>

#include <span>

// The picture formats an export writes, named by the file's extension: the one list the
// writers, the dialog and the command line read.
struct ImageFormat {
    // How a picture of the format is made.
    enum class Writer {
        Raster, // painted into an image and written by Qt's image writer under the suffix
        Svg,
        Pdf,
    };

    const char* suffix;      // "png"
    const char* name;        // "PNG", in prose
    const char* description; // "PNG picture"
    const char* filter;      // "PNG pictures (*.png)", for file dialogs
    Writer writer;
};

std::span<const ImageFormat> imageFormats();
// The format a path names by its extension (any case), or none.
const ImageFormat* findImageFormat(const QString& path);
// The format of a suffix as the list names it ("png"), or none.
const ImageFormat* imageFormatOf(const QString& suffix);
// The format an image path names by its extension ("png", "svg", "pdf"), or empty.
QString imageFormat(const QString& path);
// ".png, .svg or .pdf"
QString imageSuffixes();
// "PNG, SVG or PDF"
QString imageFormatNames();
