#pragma once
// Which files of a folder the program opens: each note opens its sample.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace keyharp::e2e {

// Records the files opened in one folder, from creation on, by inotify. The
// kernel merges an event into an identical one still unread, so two quick
// opens of one file would count as one; each file present at creation is
// therefore watched on its own as well as through the folder, which makes
// every open queue two events that alternate and are never merged. Counts
// come from the files' own watches: files made later are not seen.
class OpenWatch {
public:
    explicit OpenWatch(const std::filesystem::path& folder);
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool watching() const { return !files_.empty(); }
    // The names opened so far, in order.
    const std::vector<std::string>& opened();
    // True when the kernel dropped events: counts are then unknown.
    bool overflowed() const { return overflowed_; }

private:
    int fd_;
    std::map<int, std::string> files_;  // watch descriptor -> file name
    bool overflowed_ = false;
    std::vector<std::string> names_;
};

}  // namespace keyharp::e2e
