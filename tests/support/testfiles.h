#pragma once

// Fixture files for the tests: written to disk as a user's files would be, in the formats the
// readers take (FASTA, .kor), from sequences the test makes.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QtGlobal>

inline QString writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A pseudo-random sequence of count bases over ACGT, the same for the same seed.
inline QByteArray bases(int count, unsigned seed = 1) {
    QByteArray out(count, 'A');
    unsigned state = seed * 2654435761u + 12345u;
    for (int i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        out[i] = "ACGT"[(state >> 16) & 3];
    }
    return out;
}

inline QByteArray fasta(const QByteArray& seq, const QByteArray& header = "test sequence") {
    QByteArray out = ">" + header + "\n";
    for (int i = 0; i < seq.size(); i += 70)
        out += seq.mid(i, 70) + "\n";
    return out;
}

// A .kor file: parameters, flags (index 0 first) and sequence, laid out as the writer does.
inline QByteArray kor(int k, int mod, int start, int end, int z, const QByteArray& gamma,
                      const QList<bool>& filter, const QByteArray& seq) {
    QByteArray out = QByteArray::number(k) + " " + QByteArray::number(mod) + " " +
                     QByteArray::number(start) + " " + QByteArray::number(end) + " " +
                     QByteArray::number(z) + " " + gamma + "\n";
    for (int i = 0; i < 11; ++i)
        out += filter.at(i) ? "1 " : "0 ";
    out += "\n";
    out += QByteArray(filter.at(11) ? "1 " : "0 ") + "\n" + QByteArray::number(seq.size()) + "\n";
    // A line break after every 80th base, then one more.
    for (int i = 0; i < seq.size(); ++i) {
        out += seq.at(i);
        if ((i + 1) % 80 == 0)
            out += '\n';
    }
    return out + "\n";
}

inline QList<bool> allOn() {
    return QList<bool>(12, true);
}

// A file of examples/ in the source tree (the test targets define KORVIA_SOURCE_DIR).
inline QString examplePath(const char* name) {
    return QStringLiteral(KORVIA_SOURCE_DIR "/examples/") + QLatin1String(name);
}
