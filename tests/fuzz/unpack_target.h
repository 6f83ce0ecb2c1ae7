#pragma once
// unpack_archive fed archive bytes, unpacking into a scratch folder, checked
// against the properties that must hold for any bytes: the result is 0 or 1
// (the archive file exists), nothing outside the scratch folder changes, no
// write goes through a symbolic link, no partial file or descriptor is left.
// Shared by the fuzz target and the corpus replay test.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>

namespace keyharp::fuzz {

struct UnpackOutcome {
    int fresh = -2;         // unpacking into a folder that does not exist yet
    int over = -2;          // unpacking again over that, with links planted in it
    std::string violation;  // the first property that failed; empty when all held
};

// A private tree made once and reused by every run:
//
//   <root>/archive.zip        the bytes of the run
//   <root>/outside/...        files and a folder the links point at
//   <root>/up1/up2/desk/      the target folder, emptied before each run
//   <root>/up1/..., up2/...   more files, where "../" names would land
//
// Everything under root except the archive and the target must stay exactly
// as it was. The thread that made it, one run at a time.
class UnpackScratch {
public:
    // Makes the tree in a new folder under parent; nullptr when that fails.
    static std::unique_ptr<UnpackScratch> create(const std::filesystem::path& parent);
    UnpackScratch(const UnpackScratch&) = delete;
    UnpackScratch& operator=(const UnpackScratch&) = delete;
    ~UnpackScratch();  // removes the tree

    // Writes bytes as the archive, unpacks it into an empty target, plants
    // the links, unpacks it again, and checks what must hold after each.
    UnpackOutcome run(std::span<const std::uint8_t> bytes);

    const std::filesystem::path& root() const { return root_; }

    // The state of one file-system entry, as far as a write could change it.
    struct Entry {
        unsigned mode = 0;
        unsigned long long inode = 0;
        long long size = 0;
        long long modified_ns = 0;
        std::string link;  // a symbolic link's target
        bool operator==(const Entry&) const = default;
    };

private:
    explicit UnpackScratch(std::filesystem::path root);
    bool build();
    std::map<std::string, Entry> outside_state() const;
    void plant_links(std::string& violation) const;
    void check_target(std::string& violation, bool links_planted) const;

    std::filesystem::path root_;
    std::filesystem::path archive_;
    std::filesystem::path target_;
    std::map<std::string, Entry> outside_;  // as made
};

}  // namespace keyharp::fuzz
