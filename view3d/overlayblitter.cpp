/*
 * Draws overlay pieces as pixel images over the GL picture. Each piece is painted once with
 * QPainter, kept under its key, and copied from client memory on later draws. Cached images hold
 * device pixels, so they are good for one pixel ratio only.
 */
#include "view3d/overlayblitter.h"

#include <QOpenGLFunctions_2_1>
#include <QPainter>

#include <cmath>

void OverlayBlitter::draw(QOpenGLFunctions_2_1& gl, const OverlayPainter& painter,
                          const OverlayPainter::Content& content, double pixelRatio, int height) {
    if (pixelRatio != scale) {
        scale = pixelRatio;
        images.clear();
    }
    gl.glEnable(GL_BLEND);
    // Source factor GL_ONE because the images' colours are already premultiplied by alpha.
    gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    for (const OverlayPainter::Piece& piece : painter.pieces(content))
        blit(gl, pieceImage(painter, piece, content),
             QPointF(piece.anchor + piece.bounds.topLeft()), height);
    gl.glDisable(GL_BLEND);
}

void OverlayBlitter::blit(QOpenGLFunctions_2_1& gl, const QImage& image, QPointF at,
                          int height) const {
    // GL counts window rows from the bottom: at height 600 and scale 2, y = 20 gives row 1160.
    gl.glWindowPos2d(std::round(at.x() * scale), std::round((height - at.y()) * scale));
    // QImage stores its top row first, so rows must run downwards from the raster position.
    gl.glPixelZoom(1, -1);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.glDrawPixels(image.width(), image.height(), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                    image.constBits());
    gl.glPixelZoom(1, 1);
}

// The returned reference lasts only until images next changes, so blit uses it at once.
const QImage& OverlayBlitter::pieceImage(const OverlayPainter& painter,
                                         const OverlayPainter::Piece& piece,
                                         const OverlayPainter::Content& content) {
    auto it = images.find(piece.key);
    if (it != images.end())
        return *it;
    // Labels of earlier steps and cameras go at once, rather than one by one.
    if (images.size() > 512)
        images.clear();
    QImage image(piece.bounds.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter on(&image);
    on.scale(scale, scale);
    on.translate(-QPointF(piece.bounds.topLeft()));
    painter.paintPiece(on, piece, content);
    on.end();
    return *images.insert(piece.key, image);
}
