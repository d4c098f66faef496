#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;

// The status bar's progress for long jobs (reading a file, rebuilding a large view, an export):
// a label, a bar and a Cancel button, shown while at least one job runs. Jobs are told apart by
// a key (the object doing the work); the bar shows the least advanced one.
class JobProgress : public QWidget {
    Q_OBJECT

public:
    explicit JobProgress(QWidget* parent = nullptr);

    void begin(const void* job, const QString& text);
    // percent in 0..100; a job not begun is ignored.
    void advance(const void* job, int percent);
    void end(const void* job);
    bool isBusy() const { return !jobs.isEmpty(); }
    int percent() const;
    // How far one job is; 0 for a job not begun.
    int percentOf(const void* job) const { return jobs.value(job).percent; }

signals:
    // The user asked to cancel every running job.
    void cancelRequested();

private:
    struct Job {
        QString text;
        int percent = 0;
    };
    void refresh();

    QHash<const void*, Job> jobs;
    QLabel* label = nullptr;
    QProgressBar* bar = nullptr;
    QToolButton* cancelButton = nullptr;
};
