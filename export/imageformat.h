#pragma once

#include <QString>

#include <span>

// The picture formats an export writes, named by the file's extension: the one list the
// writers, the dialog and the command line read.
struct ImageFormat {
    const char* suffix;      // "png"
    const char* description; // "PNG picture"
    const char* filter;      // "PNG pictures (*.png)", for file dialogs
};

std::span<const ImageFormat> imageFormats();
// The format a path names by its extension (any case), or none.
const ImageFormat* findImageFormat(const QString& path);
// The format an image path names by its extension ("png", "svg", "pdf"), or empty.
QString imageFormat(const QString& path);
// ".png, .svg or .pdf"
QString imageSuffixes();
