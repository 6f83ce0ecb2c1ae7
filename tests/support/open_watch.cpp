/*
 * Counts opens through one non-blocking inotify descriptor. The constructor sets the watches and
 * maps each file's watch to its name; opened() then drains the queue and adds to the names kept
 * from earlier calls.
 */
#include "tests/support/open_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace keyharp::e2e {

namespace fs = std::filesystem;

OpenWatch::OpenWatch(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    // The folder's own watch is not put in files_, so opened() finds no name for its events and
    // skips them.
    if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_OPEN) < 0)
        return;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec))
            continue;
        const int watch = inotify_add_watch(fd_, entry.path().c_str(), IN_OPEN);
        if (watch >= 0)
            files_[watch] = entry.path().filename().string();
    }
}

OpenWatch::~OpenWatch()
{
    if (fd_ >= 0)
        close(fd_);
}

const std::vector<std::string>& OpenWatch::opened()
{
    alignas(inotify_event) char buffer[16384];
    ssize_t n;
    // With nothing queued the non-blocking read returns -1, which ends the loop.
    while (fd_ >= 0 && (n = read(fd_, buffer, sizeof buffer)) > 0) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            if (event->mask & IN_Q_OVERFLOW)
                overflowed_ = true;
            else if (const auto file = files_.find(event->wd); file != files_.end())
                names_.push_back(file->second);
            p += sizeof(inotify_event) + event->len;
        }
    }
    return names_;
}

}  // namespace keyharp::e2e
