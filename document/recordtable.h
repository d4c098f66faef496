#pragma once

#include "document/sequencefeature.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <iterator>
#include <vector>

// One record of a multi-record file: a FASTA entry (name: the first word after '>') or a
// GenBank-style entry (name: the LOCUS name). Characters before the first header of a FASTA
// file, and a GenBank-style ORIGIN section without a LOCUS line, make a record without a name.
struct SequenceRecord {
    QString name;
    // The characters the reader takes for this record.
    qint64 length = 0;

    bool operator==(const SequenceRecord&) const = default;
};

// The records of a file in file order, kept compact: a file of ten million tiny records must
// not cost a string object each. The names lie in one buffer as the file wrote them (decoded on
// access), and the records' starts along the joined sequence in one array, so a record costs its
// name's bytes and two numbers. Its span on the curve follows from the lengths before it.
class RecordTable {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = SequenceRecord;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = SequenceRecord;

        const_iterator() = default;
        const_iterator(const RecordTable* table, qsizetype at) : table(table), at(at) {}
        SequenceRecord operator*() const { return table->at(at); }
        SequenceRecord operator[](qsizetype n) const { return table->at(at + n); }
        const_iterator& operator++() { return ++at, *this; }
        const_iterator operator++(int) { return {table, at++}; }
        const_iterator& operator--() { return --at, *this; }
        const_iterator operator--(int) { return {table, at--}; }
        const_iterator& operator+=(qsizetype n) { return at += n, *this; }
        const_iterator& operator-=(qsizetype n) { return at -= n, *this; }
        const_iterator operator+(qsizetype n) const { return {table, at + n}; }
        const_iterator operator-(qsizetype n) const { return {table, at - n}; }
        qsizetype operator-(const const_iterator& other) const { return at - other.at; }
        bool operator==(const const_iterator& other) const { return at == other.at; }
        auto operator<=>(const const_iterator& other) const { return at <=> other.at; }

    private:
        const RecordTable* table = nullptr;
        qsizetype at = 0;
    };

    RecordTable() = default;
    // From records listed one by one (tests and small files).
    RecordTable(std::initializer_list<SequenceRecord> records);

    qsizetype size() const { return qsizetype(nameEnds.size()); }
    bool empty() const { return nameEnds.empty(); }
    // Drops every record and gives the memory back.
    void clear();

    // A new record, of no characters yet; name as the file has it (UTF-8, else Latin-1).
    void append(QByteArrayView name, qint64 length = 0);
    // The length of the record appended last.
    void setLastLength(qint64 length);
    // Records without a character: they have no place on the curve.
    void dropEmpty();
    // Another name record is known by (a GenBank VERSION or ACCESSION), as the file has it.
    void addAlias(qsizetype record, QByteArrayView alias);
    qsizetype aliasCount() const { return qsizetype(aliasRecords.size()); }
    qsizetype aliasRecord(qsizetype i) const { return qsizetype(aliasRecords[size_t(i)]); }
    QByteArray aliasName(qsizetype i) const;

    QString name(qsizetype i) const;
    qint64 length(qsizetype i) const { return starts[size_t(i) + 1] - starts[size_t(i)]; }
    // Where record i lies in the sequence of all records joined, 1-based and inclusive.
    SequenceSpan span(qsizetype i) const { return {starts[size_t(i)] + 1, starts[size_t(i) + 1]}; }
    SequenceRecord at(qsizetype i) const { return {name(i), length(i)}; }
    SequenceRecord operator[](qsizetype i) const { return at(i); }
    SequenceRecord back() const { return at(size() - 1); }
    // Characters of all records together.
    qint64 totalLength() const { return starts.back(); }
    // The record whose span holds position (1-based), or -1.
    qsizetype indexAt(qint64 position) const;

    // What the table holds, counted as the memory budget counts it: the names' bytes and two
    // numbers per record.
    qint64 bytes() const {
        return qint64(names.size()) + qint64(size()) * PerRecordBytes + aliasNames.size() +
               qint64(aliasRecords.size()) * 2 * qint64(sizeof(qint64));
    }
    static constexpr qint64 PerRecordBytes = 2 * qint64(sizeof(qint64));

    // Every record as a value of its own: for small tables (and comparisons).
    std::vector<SequenceRecord> toVector() const { return {begin(), end()}; }

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // Names and lengths; aliases are not compared.
    bool operator==(const RecordTable& other) const {
        return names == other.names && nameEnds == other.nameEnds && starts == other.starts;
    }
    bool operator==(const std::vector<SequenceRecord>& records) const;
    // Names and spans, as the document lists them.
    bool operator==(const std::vector<RecordSpan>& spans) const;

private:
    QByteArray names;
    // Where each name ends in names.
    std::vector<qint64> nameEnds;
    // starts[i]: characters before record i; one more entry for the end of the last.
    std::vector<qint64> starts{0};
    // Aliases: their names one after the other, where each ends, and the record of each.
    QByteArray aliasNames;
    std::vector<qint64> aliasEnds;
    std::vector<qint64> aliasRecords;
};
