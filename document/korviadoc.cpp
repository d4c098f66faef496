#include "document/korviadoc.h"

#include "document/korviaview.h"
#include "document/korwriter.h"
#include "document/sequencereader.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

// Only regular files are read: a directory fails anyway, and a device or a pipe could block or
// never end.
bool openForReading(QFile& file) {
    return QFileInfo(file.fileName()).isFile() &&
           file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

int clampCount(size_t n) {
    return int(std::min<size_t>(n, INT_MAX));
}

} // namespace

KorviaDoc::KorviaDoc() = default;

KorviaDoc::~KorviaDoc() = default;

bool KorviaDoc::newDocument() {
    return true;
}

void KorviaDoc::deleteContents() {}

bool KorviaDoc::openDocument(const QString& path, const char*) {
    QFile file(path);
    if (!openForReading(file))
        return false;
    QByteArray head(SequenceReader::SniffBytes, Qt::Uninitialized);
    qint64 got = 0;
    while (got < head.size()) {
        const qint64 n = file.read(head.data() + got, head.size() - got);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += n;
    }
    head.truncate(got);
    file.close();

    const QString remarkBefore = remark;
    remark.clear();
    bool ok = false;
    switch (SequenceReader::sniff(head, path)) {
    case SequenceFormat::GenBank:
        ok = parseSeqFile(path);
        break;
    case SequenceFormat::Fasta:
        ok = parseFastaFile(path);
        break;
    case SequenceFormat::Kor:
        ok = parseKorFile(path);
        break;
    }
    if (!ok) {
        remark = remarkBefore;
        return false;
    }
    if (nucList.empty() && remark.isEmpty())
        remark = tr("The file holds no sequence.");
    setPathName(path);
    return true;
}

bool KorviaDoc::saveDocument(const QString& path, KorviaView*, const char*) {
    if (!KorWriter::write(path, modelData, nucList))
        return false;
    setPathName(path);
    return true;
}

bool KorviaDoc::closeDocument() {
    if (viewList.size() == 1) {
        // Closing the last window may destroy this document: nothing of it is touched after.
        viewList.first()->close();
        return true;
    }
    const QList<KorviaView*> views = viewList;
    for (KorviaView* v : views) {
        if (v->isActiveWindow()) {
            v->close();
            break;
        }
    }
    return false;
}

void KorviaDoc::setTitle(const QString& title) {
    titleText = title;
}

void KorviaDoc::setPathName(const QString& path) {
    pathText = path;
    titleText = QFileInfo(path).fileName();
}

bool KorviaDoc::setKVal(int value, bool notifyViews) {
    if (value == modelData.kVal)
        return true;
    if (value < 1)
        return false;
    modelData.kVal = value;
    if (notifyViews)
        notify();
    return true;
}

bool KorviaDoc::setModVal(int value, bool notifyViews) {
    if (value == modelData.modVal)
        return true;
    if (value < 1)
        return false;
    modelData.modVal = value;
    if (notifyViews)
        notify();
    return true;
}

bool KorviaDoc::setStartNuc(int value, bool notifyViews) {
    if (value == modelData.startNuc)
        return true;
    if (value < 1 || value >= modelData.endNuc)
        return false;
    modelData.startNuc = value;
    if (notifyViews)
        notify();
    return true;
}

bool KorviaDoc::setEndNuc(int value, bool notifyViews) {
    if (value == modelData.endNuc)
        return true;
    const int count = nucCount();
    // A negative end counts as beyond the sequence.
    if (value < 0 || value > count) {
        modelData.endNuc = count;
        if (notifyViews)
            notify();
        return false;
    }
    if (value <= modelData.startNuc)
        return false;
    modelData.endNuc = value;
    if (notifyViews)
        notify();
    return true;
}

void KorviaDoc::setGammaVal(int value, bool notifyViews) {
    const float gamma = float(value);
    if (gamma == modelData.gammaVal)
        return;
    modelData.gammaVal = gamma;
    if (notifyViews)
        notify();
}

void KorviaDoc::setZVal(int value, bool notifyViews) {
    if (value == modelData.zVal)
        return;
    modelData.zVal = value;
    if (notifyViews)
        notify();
}

void KorviaDoc::setFilter(const bool* flags, bool notifyViews) {
    if (!flags || std::equal(flags, flags + 12, modelData.filter))
        return;
    std::copy(flags, flags + 12, modelData.filter);
    if (notifyViews)
        notify();
}

void KorviaDoc::addView(KorviaView* view) {
    viewList.append(view);
}

void KorviaDoc::removeView(KorviaView* view) {
    viewList.removeAll(view);
}

KorviaView* KorviaDoc::view(int id) const {
    for (KorviaView* v : viewList) {
        if (v->getViewID() == id)
            return v;
    }
    return nullptr;
}

bool KorviaDoc::canCloseFrame(KorviaView*) {
    return true;
}

void KorviaDoc::changedViewList() {
    if (viewList.size() == 1) {
        viewList.first()->setCaption(titleText);
        return;
    }
    // The number is put in apart from the title, which may itself hold "%1".
    for (qsizetype i = 0; i < viewList.size(); ++i)
        viewList.at(i)->setCaption(titleText + QStringLiteral(":%1").arg(i + 1));
}

void KorviaDoc::notify() {
    // A copy: a view that rebuilds may change the registry.
    const QList<KorviaView*> views = viewList;
    for (KorviaView* v : views)
        v->update();
}

void KorviaDoc::propagate() {
    notify();
}

void KorviaDoc::updateAllViews() {
    updateAllViews(nullptr);
}

void KorviaDoc::updateAllViews(KorviaView* sender) {
    const QList<KorviaView*> views = viewList;
    for (KorviaView* v : views)
        v->update(sender);
}

void KorviaDoc::refreshAllViews() {
    // stdio like the program's other traces, so their lines keep their order.
    std::fputs("DOC...refreshAllViews\n", stdout);
    std::fflush(stdout);
    const QList<KorviaView*> views = viewList;
    for (KorviaView* v : views)
        v->refresh();
}

bool KorviaDoc::parseSeqFile(const QString& path) {
    QFile file(path);
    if (!openForReading(file))
        return false;
    const size_t before = nucList.size();
    bool foundOrigin = false;
    if (!SequenceReader::readGenBank(file, nucList, &foundOrigin)) {
        dropAfter(before);
        return false;
    }
    modelData.endNuc = clampCount(nucList.size());
    if (!foundOrigin)
        remark = tr("The file holds no sequence: no ORIGIN line was found.");
    return true;
}

bool KorviaDoc::parseFastaFile(const QString& path) {
    QFile file(path);
    if (!openForReading(file))
        return false;
    const size_t before = nucList.size();
    if (!SequenceReader::readFasta(file, nucList)) {
        dropAfter(before);
        return false;
    }
    modelData.endNuc = clampCount(nucList.size());
    return true;
}

bool KorviaDoc::parseKorFile(const QString& path) {
    QFile file(path);
    if (!openForReading(file))
        return false;
    const size_t before = nucList.size();
    KorviaData data;
    if (!SequenceReader::readKor(file, nucList, data)) {
        dropAfter(before);
        return false;
    }
    modelData = data;
    return true;
}

void KorviaDoc::dropAfter(size_t count) {
    if (count == 0)
        std::vector<QChar>().swap(nucList);
    else
        nucList.resize(count);
}
