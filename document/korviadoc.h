#pragma once

#include "document/korviadata.h"

#include <QList>
#include <QObject>
#include <QString>

#include <vector>

class KorviaView;

// One open sequence with its curve parameters, its file and the registry of its views.
// The registry does not own the views.
class KorviaDoc : public QObject {
    Q_OBJECT

public:
    KorviaDoc();
    ~KorviaDoc() override;

    bool newDocument();
    void deleteContents();
    // Fills the (new, empty) document from path; the reader is chosen by the file's content.
    // False when the file cannot be read; the document is then unchanged.
    bool openDocument(const QString& path, const char* format = nullptr);
    // Writes the document as .kor to path without ever losing the previous file: false on any
    // failure, with the old file and the document unchanged.
    bool saveDocument(const QString& path, KorviaView* sender = nullptr,
                      const char* format = nullptr);
    bool closeDocument();

    QString title() const { return titleText; }
    QString pathName() const { return pathText; }
    void setTitle(const QString& title);
    void setPathName(const QString& path);
    // A remark on the last openDocument for the user (for example that the file held no
    // sequence); empty when there is nothing to say.
    QString openRemark() const { return remark; }

    const std::vector<QChar>* getNucList() const { return &nucList; }
    int nucCount() const { return static_cast<int>(nucList.size()); }
    KorviaData getModelData() const { return modelData; }
    int getKVal() const { return modelData.kVal; }
    float getGammaVal() const { return modelData.gammaVal; }

    // Each setter notifies the views (notify()) when notifyViews is set and the value changed.
    bool setKVal(int value, bool notifyViews);
    bool setModVal(int value, bool notifyViews);
    bool setStartNuc(int value, bool notifyViews);
    bool setEndNuc(int value, bool notifyViews);
    void setGammaVal(int value, bool notifyViews);
    void setZVal(int value, bool notifyViews);
    void setFilter(const bool* flags, bool notifyViews);

    void addView(KorviaView* view);
    void removeView(KorviaView* view);
    KorviaView* view(int id) const;
    const QList<KorviaView*>& views() const { return viewList; }
    bool isLastView() const { return viewList.size() == 1; }
    bool canCloseFrame(KorviaView* view);
    void changedViewList();
    void notify();
    void propagate();

    // The three readers; each reads the named file to its end. False when it cannot be read.
    bool parseSeqFile(const QString& path);
    bool parseFastaFile(const QString& path);
    bool parseKorFile(const QString& path);

public slots:
    // Every view but sender takes a fresh snapshot and rebuilds; without sender, all of them.
    void updateAllViews();
    void updateAllViews(KorviaView* sender);
    void refreshAllViews();

private:
    // Undoes a failed read: the sequence goes back to its first count characters.
    void dropAfter(size_t count);

    QString titleText;
    QString pathText;
    QString remark;
    QList<KorviaView*> viewList;
    std::vector<QChar> nucList;
    KorviaData modelData;
};
