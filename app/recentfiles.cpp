/*
 * Keeps the list of opened files and the last folder in an INI file, and builds the menu that
 * offers them again. The constructor tidies the stored list once; afterwards each read goes
 * through files() and each change is written to the same QSettings object, so no second copy can
 * fall out of step. The menu is rebuilt from the store whenever it is about to show, and
 * fileProblem() then decides which entries can be chosen. Choosing one only emits openRequested();
 * the list changes when add(), noteOpened() or clear() is called.
 */
#include "app/recentfiles.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QWidget>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Earlier runs stored their values under these keys: under a changed key the user's list or folder
// would read as empty.
const QString filesKey = QStringLiteral("recentFiles");
const QString folderKey = QStringLiteral("lastOpenFolder");

// A free function has no tr() of its own. Naming the RecentFiles context puts these texts with
// those of the class in the translations.
QString tr(const char* text) {
    return QCoreApplication::translate("RecentFiles", text);
}

// One settings file for the program, whatever the executable is called (tests point the
// user scope elsewhere with QSettings::setPath).
std::unique_ptr<QSettings> settings() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("Korvia"), QStringLiteral("Korvia"));
}

} // namespace

QString fileProblem(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        // Saved at once, since the lstat() below may set errno anew.
        const int error = errno;
        struct stat link {};
        // stat() follows a link and lstat() looks at the link itself: ENOENT from the first and
        // success from the second mean that the name exists but its target does not.
        if (error == ENOENT && ::lstat(name.constData(), &link) == 0)
            return tr("The file cannot be opened: it is a link to a file that does not exist.");
        if (error == ENOENT)
            return tr("The file cannot be opened: it does not exist.");
        if (error == ELOOP)
            return tr("The file cannot be opened: it is a loop of symbolic links.");
        if (error == EACCES)
            return tr("The file cannot be opened: a folder on its path may not be entered.");
        return tr("The file cannot be opened: %1")
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
    if (S_ISDIR(info.st_mode))
        return tr("The file cannot be opened: it is a folder.");
    if (S_ISFIFO(info.st_mode))
        return tr("The file cannot be opened: it is a named pipe (FIFO), not a file.");
    if (S_ISSOCK(info.st_mode))
        return tr("The file cannot be opened: it is a socket, not a file.");
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return tr("The file cannot be opened: it is a device, not a file.");
    if (!S_ISREG(info.st_mode))
        return tr("The file cannot be opened: it is no regular file.");
    // A regular file opens at once; opening it is the one true test of the permissions.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // O_NONBLOCK matters if a pipe has taken the file's place since stat(): opening one for
    // reading would otherwise wait for a writer.
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES)
            return tr("The file cannot be opened: you may not read it.");
        return tr("The file cannot be opened: %1")
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
    ::close(fd);
    return QString();
}

RecentFiles::RecentFiles(QWidget* parent) : QObject(parent), store(settings()) {
    recentMenu = new QMenu(tr("Open &Recent"), parent);
    // Greyed entries say in their tool tip why they cannot be opened.
    recentMenu->setToolTipsVisible(true);
    connect(recentMenu, &QMenu::aboutToShow, this, &RecentFiles::fillMenu);
    trimStored();
}

// Defined here, where QSettings is a complete type, because the header only declares it and the
// unique_ptr must be able to delete it.
RecentFiles::~RecentFiles() = default;

QStringList RecentFiles::files() const {
    QStringList list = store->value(filesKey).toStringList();
    if (list.size() > MaxFiles)
        list.erase(list.begin() + MaxFiles, list.end());
    return list;
}

void RecentFiles::trimStored() {
    // The settings file is the user's (or another version's) to edit: a list of any length,
    // with blanks or repeats, comes back as the newest MaxFiles distinct entries, and the file
    // is written so, so that no menu or open walks a long list again.
    if (!store->contains(filesKey))
        return;
    const QStringList stored = store->value(filesKey).toStringList();
    QStringList kept;
    // The list is newest first, so the first of several equal paths is the one to keep: a, blank,
    // b, a becomes a, b.
    for (const QString& path : stored) {
        if (kept.size() == MaxFiles)
            break;
        if (!path.isEmpty() && !kept.contains(path))
            kept.append(path);
    }
    if (kept != stored)
        store->setValue(filesKey, kept);
}

void RecentFiles::add(const QString& path) {
    // Stored absolute, since a relative path would mean another file when a later run starts in
    // another folder. Symbolic links are not resolved, so a link and its target stay two entries.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList list = files();
    // Removing before prepending moves a known path to the front without lengthening the list; a
    // new path makes ten entries eleven, and the oldest drops off.
    list.removeAll(absolute);
    list.prepend(absolute);
    while (list.size() > MaxFiles)
        list.removeLast();
    store->setValue(filesKey, list);
}

void RecentFiles::noteOpened(const QString& path) {
    add(path);
    setLastFolder(QFileInfo(path).absolutePath());
}

void RecentFiles::clear() {
    store->remove(filesKey);
}

QString RecentFiles::lastFolder() const {
    return store->value(folderKey).toString();
}

void RecentFiles::setLastFolder(const QString& folder) {
    store->setValue(folderKey, folder);
}

void RecentFiles::fillMenu() {
    recentMenu->clear();
    const QStringList list = files();
    // The last possible entry has i = 9 and gets (9 + 1) % 10 = 0, so with MaxFiles at 10 no two
    // entries share a digit.
    for (int i = 0; i < list.size(); ++i) {
        const QString& path = list.at(i);
        // Numbered 1 to 9, then 0, as the mnemonics.
        QAction* entry = recentMenu->addAction(
            tr("&%1 %2").arg(QString::number((i + 1) % 10), QFileInfo(path).fileName()));
        entry->setStatusTip(path);
        const QString problem = fileProblem(path);
        entry->setEnabled(problem.isEmpty());
        entry->setToolTip(problem.isEmpty() ? path : path + QLatin1Char('\n') + problem);
        // The path is captured by copy, because the list it refers to ends with this call while
        // the entry lives on until the next clear().
        connect(entry, &QAction::triggered, this, [this, path] { emit openRequested(path); });
    }
    if (!list.isEmpty())
        recentMenu->addSeparator();
    QAction* clearEntry = recentMenu->addAction(tr("&Clear"));
    clearEntry->setEnabled(!list.isEmpty());
    connect(clearEntry, &QAction::triggered, this, &RecentFiles::clear);
}
