#pragma once

#include "curve/sequenceparser.h"
#include "document/korviadata.h"
#include "view3d/displaylist.h"

#include <QChar>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class PackedSequence;

// Walks one chunk's stretch of the sequence again and gives the very vertices the curve's walk
// staged for it, byte for byte: the same rule (a clone per call, so any thread may regenerate
// at once), the same float recurrence from the chunk's start state, z from the count as
// CurveBuilder computes it. A large curve keeps this in place of its staged vertices.
//
// It holds what the walk read: the snapshot's filter, modulus and K, a rule of the walk's kind
// with its gamma and Z setting, and the sequence, shared and unchanged.
class ChunkRegenerator {
public:
    ChunkRegenerator(const KorviaData& data, const SequenceParser& rule,
                     std::shared_ptr<const std::vector<QChar>> nucs);
    ChunkRegenerator(const KorviaData& data, const SequenceParser& rule,
                     std::shared_ptr<const PackedSequence> sequence);
    ~ChunkRegenerator();

    ChunkRegenerator(const ChunkRegenerator&) = delete;
    ChunkRegenerator& operator=(const ChunkRegenerator&) = delete;

    // The vertices of chunk (closed, its first base and start state noted by the walk) into
    // out, replacing what it held. False, with out empty, when the sequence cannot give them:
    // no first base, or the range ends before the chunk's count of vertices is placed.
    bool regenerate(const DisplayList& chunk, DisplayList::Staging& out) const;
    // The same from its parts: count vertices from firstBase on, the first at z 0 and each
    // next one step higher, from the rule's prev start.
    bool regenerate(qint64 firstBase, const Vector3D<float>& start, int count, double step,
                    DisplayList::Staging& out) const;
    // The same into plain vectors, with the 1-based position and the character of each
    // vertex's base beside it: what a picture keeps of a chunk at full detail.
    bool regenerate(qint64 firstBase, const Vector3D<float>& start, int count, double step,
                    std::vector<DisplayList::PackedVertex>& vertices,
                    std::vector<qint64>& positions, std::vector<char>& bases) const;

    // Memory it keeps besides the shared sequence.
    static constexpr qint64 heldBytes() { return qint64(sizeof(ChunkRegenerator)) + 512; }

private:
    // Calls placed(index, character, vertex) for each vertex, in order.
    template <typename At, typename Placed>
    bool walk(At&& at, qint64 firstBase, const Vector3D<float>& start, int count, double step,
              Placed&& placed) const;
    bool keeps(qint64 index) const {
        const qint64 p = index + 1;
        return filter[static_cast<std::size_t>(p % 12)] && (modulus <= 1 || p % modulus == 0);
    }

    std::unique_ptr<SequenceParser> prototype;
    std::shared_ptr<const std::vector<QChar>> chars;
    std::shared_ptr<const PackedSequence> packed;
    std::array<bool, 12> filter{};
    int modulus = 1;
    int k = 1;
    bool everyPosition = true;
    qint64 first = 0; // the range the walk covered
    qint64 end = 0;
};
