#pragma once
// A small FAT file system, which ignores the case of names as a USB stick
// does, mounted on a folder for as long as the object lives: the kernel's
// vfat through a loop device where the machine has both, else fusefat (FUSE).
// Needs root. Thread rule: one thread.
#include <filesystem>
#include <memory>
#include <string>

namespace keyharp::e2e {

class FatMount {
public:
    // Null, with why saying what is missing, when neither way mounts.
    static std::unique_ptr<FatMount> create(const std::filesystem::path& work, std::string& why);
    ~FatMount();
    FatMount(const FatMount&) = delete;
    FatMount& operator=(const FatMount&) = delete;

    const std::filesystem::path& path() const { return mounted_; }

private:
    FatMount(std::filesystem::path mounted, bool fuse) : mounted_(std::move(mounted)), fuse_(fuse) {}
    std::filesystem::path mounted_;
    bool fuse_;
};

}  // namespace keyharp::e2e
