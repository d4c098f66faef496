#pragma once

#include "document/korviaview.h"
#include "view3d/displaylist.h"
#include "view3d/viewmath.h"

#include <QColor>
#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

// What a picture or a vertex list is made from, without GL and without the view: the curve's
// full-detail vertices with their 1-based sequence positions and bases, the matrices a paint
// of the view loads, its background and axes, and the facts a caption states.
class CurveScene {
public:
    // One line strip, as the view draws each chunk: vertices relative to originZ.
    struct Strip {
        double originZ = 0;
        std::vector<DisplayList::PackedVertex> vertices;
    };

    std::vector<Strip> strips;
    // One per vertex, in the strips' order: the base's 1-based index in the sequence and the
    // character.
    std::vector<std::int32_t> positions;
    std::vector<char> bases;

    // The size the matrices were made for; an export at another size scales the picture.
    QSize size{800, 600};
    viewmath::Matrix4 modelview = viewmath::identity();
    viewmath::Matrix4 projection = viewmath::identity();
    int projectionKind = 1; // 0 perspective, otherwise orthographic
    QColor background{0, 0, 0};
    bool axes = true;
    // The white line the view draws through the circle's centre, parallel to z.
    float centerX = 0;
    float centerY = 0;
    bool gapColours = false; // the rule places gaps: the legend shows their grey

    // Caption facts.
    ViewID view = ViewGapStripped;
    QString fileName;
    QString sourcePath; // the sequence file, which an export may not overwrite
    QString viewName;
    int k = 0;
    int modulus = 1;
    float gamma = 0;
    int start = 0;
    int end = 0;
    int z = 0;

    qint64 vertexCount() const { return static_cast<qint64>(positions.size()); }
    // "lambda.fa, Gap Stripped, K 300, modulus 1, gamma 750, 1-48502, Z increment 0.100000"
    QString caption() const;
};
