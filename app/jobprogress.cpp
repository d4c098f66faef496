#include "app/jobprogress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include <algorithm>

JobProgress::JobProgress(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label = new QLabel(this);
    bar = new QProgressBar(this);
    bar->setRange(0, 100);
    bar->setMaximumWidth(200);
    cancelButton = new QToolButton(this);
    cancelButton->setText(tr("Cancel"));
    cancelButton->setToolTip(tr("Stop reading, drawing or exporting; the views keep their last "
                                "picture, an export its old file"));
    layout->addWidget(label);
    layout->addWidget(bar);
    layout->addWidget(cancelButton);
    connect(cancelButton, &QToolButton::clicked, this, &JobProgress::cancelRequested);
    hide();
}

void JobProgress::begin(const void* job, const QString& text) {
    jobs.insert(job, Job{text, 0});
    refresh();
}

void JobProgress::advance(const void* job, int value) {
    auto it = jobs.find(job);
    if (it == jobs.end())
        return;
    it->percent = std::clamp(value, 0, 100);
    refresh();
}

void JobProgress::end(const void* job) {
    if (jobs.remove(job) > 0)
        refresh();
}

int JobProgress::percent() const {
    int least = 100;
    for (const Job& job : jobs)
        least = std::min(least, job.percent);
    return jobs.isEmpty() ? 0 : least;
}

void JobProgress::refresh() {
    if (jobs.isEmpty()) {
        hide();
        return;
    }
    // The least advanced job names the bar: it is the one the user waits for.
    const Job* shown = nullptr;
    for (const Job& job : jobs)
        if (shown == nullptr || job.percent < shown->percent)
            shown = &job;
    label->setText(jobs.size() == 1 ? shown->text
                                    : tr("%1 (and %2 more)").arg(shown->text).arg(jobs.size() - 1));
    // QProgressBar repaints at once on a new value, and with a GL view in the window that
    // repaint composes the whole window: let it come with the next paint instead.
    if (bar->value() != shown->percent) {
        bar->setUpdatesEnabled(false);
        bar->setValue(shown->percent);
        bar->setUpdatesEnabled(true);
    }
    show();
}
