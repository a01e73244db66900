/*
 * Counts opens of one file by draining a nonblocking inotify queue: the constructor adds the
 * watch, each count() adds the queued open events to a running total, and the destructor closes
 * the queue.
 */
#include "tests/support/file_opens.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

FileOpens::FileOpens(const std::string& path) : queue_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    // Watching the closes too keeps the kernel from merging the events of
    // successive opens into one.
    if (queue_ >= 0 && inotify_add_watch(queue_, path.c_str(), IN_OPEN | IN_CLOSE) < 0)
        uncountable_ = true;
}

FileOpens::~FileOpens()
{
    if (queue_ >= 0)
        close(queue_);
}

int FileOpens::count()
{
    if (queue_ < 0)
        return -1;
    alignas(inotify_event) char events[4096];
    ssize_t got;
    while ((got = read(queue_, events, sizeof events)) > 0) {
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, events + at, sizeof event);
            if (event.mask & IN_OPEN)
                ++opens_;
            if (event.mask & IN_Q_OVERFLOW)
                uncountable_ = true;
            // Each record is the fixed header followed by len bytes of name.
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
    return uncountable_ ? -1 : opens_;
}
