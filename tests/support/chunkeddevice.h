#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

// A sequential device that hands out its bytes in pieces, as a pipe would, so a reader sees
// lines cut at every place and a device whose size is unknown; it can also fail from a given
// offset on, saying why as a failing disk does. The pieces are all of one size, or of random
// sizes drawn from a seed.
class ChunkedDevice : public QIODevice {
public:
    struct Fixed {
        qint64 size;
    };
    struct Random {
        quint32 seed;
        int maxSize;
    };

    // Every read fails once failFrom bytes are handed out (never when it is negative).
    ChunkedDevice(QByteArray content, Fixed pieces, qint64 failFrom = -1)
        : ChunkedDevice(std::move(content), pieces.size, pieces.size, 0, failFrom) {}
    ChunkedDevice(QByteArray content, Random pieces, qint64 failFrom = -1)
        : ChunkedDevice(std::move(content), 1, pieces.maxSize, pieces.seed, failFrom) {}

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override {
        return bytes.size() - offset + QIODevice::bytesAvailable();
    }
    // How many reads did not fail (the one that reports the end included).
    int reads() const { return readCalls; }

protected:
    qint64 readData(char* d, qint64 max) override {
        if (failAt >= 0 && offset >= failAt) {
            // What a failing disk or pipe says.
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        const qint64 piece =
            minSize == maxSize ? minSize : rng->bounded(int(minSize), int(maxSize) + 1);
        qint64 n = std::min<qint64>({max, piece, bytes.size() - offset});
        if (failAt >= 0)
            n = std::min(n, failAt - offset);
        std::memcpy(d, bytes.constData() + offset, size_t(n));
        offset += n;
        ++readCalls;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    ChunkedDevice(QByteArray content, qint64 smallest, qint64 largest, quint32 seed,
                  qint64 failFrom)
        : bytes(std::move(content)), minSize(smallest), maxSize(largest), failAt(failFrom) {
        // Seeding the generator costs more than a small reading: only random pieces draw.
        if (smallest != largest)
            rng.emplace(seed);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    QByteArray bytes;
    qint64 minSize;
    qint64 maxSize;
    std::optional<QRandomGenerator> rng;
    qint64 failAt;
    qint64 offset = 0;
    int readCalls = 0;
};
