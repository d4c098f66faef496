#pragma once

// What the process writes to standard output, caught at file descriptor 1 so that printf,
// std::fputs and std::cout all land in it.

#include <QByteArray>
#include <QTemporaryFile>

#include <unistd.h>

#include <cstdio>

// Sends standard output to a temporary file from construction until text() or destruction.
class StdoutCapture {
public:
    StdoutCapture() {
        file.open();
        std::fflush(stdout);
        saved = ::dup(STDOUT_FILENO);
        ::dup2(file.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }

    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Ends the capture and returns what was written.
    QByteArray text() {
        restore();
        file.seek(0);
        return file.readAll();
    }

private:
    void restore() {
        if (saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        saved = -1;
    }

    QTemporaryFile file;
    int saved = -1;
};

// Runs f with standard output captured and returns what it wrote.
template <class F> QByteArray captureStdout(F f) {
    StdoutCapture capture;
    f();
    return capture.text();
}
