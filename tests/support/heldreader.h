#pragma once

// A background open's reader that holds each reading before its first byte until the test
// releases it, so that a cancel certainly comes while the reading is under way; it then reads
// with the real reader and notes how far into the file that got.

#include "app/documentmanager.h"
#include "document/korviadoc.h"
#include "document/sequenceinput.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// Shared with the reading's thread.
class HeldReader : public std::enable_shared_from_this<HeldReader> {
public:
    DocumentManager::Reader reader() {
        return
            [self = shared_from_this()](const QString& path, const SequenceInput::Request& request,
                                        const ReadWatch& watch) {
                {
                    std::unique_lock lock(self->mutex);
                    ++self->started;
                    self->changed.notify_all();
                    self->changed.wait(lock, [&] { return self->released; });
                }
                SequenceInput::Result result = KorviaDoc::readFile(path, request, watch);
                const std::lock_guard lock(self->mutex);
                self->bytes = watch.bytesRead != nullptr ? watch.bytesRead->load() : -1;
                ++self->ended;
                self->changed.notify_all();
                return result;
            };
    }

    // The waits give up (and the test fails) only if a reading never comes this far.
    bool waitStarted(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return started >= count; });
    }
    bool waitEnded(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return ended >= count; });
    }
    void release() {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Where the latest reading that ended had got to in its file.
    qint64 bytesRead() {
        const std::lock_guard lock(mutex);
        return bytes;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int ended = 0;
    bool released = false;
    qint64 bytes = -1;
};
