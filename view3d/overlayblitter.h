#pragma once

#include "view3d/overlaypainter.h"

#include <QHash>
#include <QImage>
#include <QPointF>
#include <QString>

class QOpenGLFunctions_2_1;

// Draws an OverlayPainter's pieces over a GL picture: each piece is painted once into a small
// image, kept by its key for the next paints that show it, and copied into the frame. A
// painter on the GL widget itself would keep text caches for every context a view ever had.
class OverlayBlitter {
public:
    // The pieces of content over the current frame of a widget height logical pixels tall, at
    // the device pixel ratio scale; blending is left as it was.
    void draw(QOpenGLFunctions_2_1& gl, const OverlayPainter& painter,
              const OverlayPainter::Content& content, double scale, int height);

private:
    const QImage& pieceImage(const OverlayPainter& painter, const OverlayPainter::Piece& piece,
                             const OverlayPainter::Content& content);
    // Copies image (device pixels, premultiplied) with its top left at at (logical pixels).
    void blit(QOpenGLFunctions_2_1& gl, const QImage& image, QPointF at, int height) const;

    // The pieces as painted, by key, at the device pixel ratio scale.
    QHash<QString, QImage> images;
    double scale = 0;
};
