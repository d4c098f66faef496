#pragma once

#include "document/recordtable.h"
#include "view3d/displaylist.h"
#include "view3d/positionindex.h"
#include "view3d/viewmath.h"

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Where the position ticks stand on a curve seen through a transform: a round step (1, 2 or
// 5 times a power of ten) of at least tickSpacing pixels along the curve's axis, and a tick on
// the vertex of each multiple of it in the strips drawn. In a sequence of several records the
// multiples are counted in each record from its own first base, and labelled so: the first
// tick of a record in the picture names it ("REC2:1 kb"). The view and the exports place
// theirs here, each from its own copy of the curve.
class TickPlacement {
public:
    // Ticks stand at least this far apart along the curve's axis; the round steps keep them
    // below 2.5 times that.
    static constexpr double tickSpacing = 60;
    // Ticks looked for in the drawn strips at most (a long curve seen close up in
    // perspective); only those in the picture are kept.
    static constexpr std::size_t maxTicks = 20000;
    // Records looked through for their ticks at most: a file of millions of tiny records seen
    // whole has none of a step's length, and is not walked record by record each paint.
    static constexpr qsizetype maxRecordsLooked = qsizetype(1) << 20;

    // One strip of the curve: its vertices relative to originZ, the middle of their z extent
    // and the bases it holds, from firstBase to endBase (0-based, end excluded).
    struct Strip {
        const DisplayList::PackedVertex* vertices = nullptr;
        // Keeps regenerated vertices alive (none when they are staged).
        std::shared_ptr<const DisplayList::Staging> held;
        // Without vertices: the chunk that gives them again when a tick needs one.
        const DisplayList* chunk = nullptr;
        int count = 0;
        double originZ = 0;
        double centerZ = 0;
        qint64 firstBase = 0;
        qint64 endBase = 0;
    };
    // For ascending 0-based base indices, the vertex of the first base placed at each or
    // after it (chunk = the strip's index); none where no base is placed after one.
    using Locate = std::function<std::vector<PositionIndex::Vertex>(const std::vector<qint64>&)>;
    struct Curve {
        std::vector<Strip> strips;
        std::vector<int> drawn; // the strips the picture draws, ascending
        double vertexSpacing = 0;
        float centerX = 0;
        float centerY = 0;
        Locate locate;
        // The records of the sequence; none, or one, counts along the whole sequence.
        std::shared_ptr<const RecordTable> records;
    };

    struct Tick {
        qint64 position; // 1-based, along the whole sequence
        QPointF at;      // in the picture, pixels from the top left
        QString label;   // "12 kb", "REC2:1 kb"
        bool operator==(const Tick&) const = default;
    };

    // Places the ticks for a picture of size pixels through transform (projection x
    // modelview); those more than 20 pixels outside it are dropped.
    void place(const Curve& curve, const viewmath::Matrix4& transform, QSizeF size);
    void clear();

    const std::vector<Tick>& ticks() const { return placed; }
    qint64 step() const { return tickStep; }

    // "12 kb", "1.5 Mb", "2.2 Gb" or "700": the label of a tick at position with this step.
    static QString label(qint64 position, qint64 step);
    // The same position in a record: prefixed with the record's name when named is set.
    static QString recordLabel(const QString& record, qint64 local, qint64 step, bool named);
    // Where vertex of strip lands through transform in a picture of size; false behind the eye.
    static bool project(const viewmath::Matrix4& transform, const Strip& strip, int vertex,
                        QSizeF size, QPointF& at);

private:
    std::vector<Tick> placed;
    qint64 tickStep = 0;
};
