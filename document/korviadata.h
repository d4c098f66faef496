#pragma once

#include <QtGlobal>

class QByteArray;
class QTextStream;

// The curve parameters of a document, copied by value.
struct KorviaData {
    KorviaData();
    explicit KorviaData(qint64 endNuc);

    // Writes the first three lines of the .kor format for this record.
    void outputData(QTextStream* stream) const;
    // The same lines as bytes, without a stream (a save or a check writes them for every file).
    QByteArray headerLines() const;

    bool operator==(const KorviaData& other) const;

    int kVal = 300;
    int modVal = 1;
    bool filter[12];
    // Positions of the sequence, 1-based: any length a document holds.
    qint64 startNuc = 1;
    qint64 endNuc = 2;
    float gammaVal = 750.0f;
    int zVal = 40;
};
