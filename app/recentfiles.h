#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QMenu;
class QSettings;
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
    ~RecentFiles() override;

    QMenu* menu() const { return recentMenu; }
    QStringList files() const;
    // Puts path (made absolute) first, dropping an older entry of it and any beyond the tenth.
    void add(const QString& path);
    void clear();

    // The folder the last file was opened from; empty when none is known.
    QString lastFolder() const;
    void setLastFolder(const QString& folder);
    // A file opened: first in the list, its folder the last one.
    void noteOpened(const QString& path);

signals:
    void openRequested(const QString& path);

private:
    // Filled only as it is shown: a file may have gone since it was listed, and an entry must
    // not be deleted while its own trigger opens a file.
    void fillMenu();
    // Cuts the stored list to MaxFiles entries as it is read.
    void trimStored();

    QMenu* recentMenu = nullptr;
    // One for the window's life: changes go to disk in an event of their own (and when it
    // goes), not inside the open that made them.
    std::unique_ptr<QSettings> store;
};
