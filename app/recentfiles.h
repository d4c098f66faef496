#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QMenu;
class QWidget;

// Why path cannot be read as a file now (missing, a folder, a pipe, a link loop, unreadable),
// found without reading from it, so a pipe never blocks; empty when it can be read.
QString fileProblem(const QString& path);

// The files opened last, newest first, kept in the user's settings between runs (the controls
// and display options are not), and the File > Open Recent menu that offers them.
class RecentFiles : public QObject {
    Q_OBJECT

public:
    static constexpr int MaxFiles = 10;

    explicit RecentFiles(QWidget* parent);

    QMenu* menu() const { return recentMenu; }
    QStringList files() const;
    // Puts path (made absolute) first, dropping an older entry of it and any beyond the tenth.
    void add(const QString& path);
    void clear();

    // The folder the last file was opened from; empty when none is known.
    static QString lastFolder();
    static void setLastFolder(const QString& folder);

signals:
    void openRequested(const QString& path);

private:
    // Filled only as it is shown: a file may have gone since it was listed, and an entry must
    // not be deleted while its own trigger opens a file.
    void fillMenu();

    QMenu* recentMenu = nullptr;
};
