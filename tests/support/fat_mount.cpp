#include "tests/support/fat_mount.h"

#include <unistd.h>

#include "tests/support/e2e.h"

namespace keyharp::e2e {

namespace fs = std::filesystem;

std::unique_ptr<FatMount> FatMount::create(const fs::path& work, std::string& why)
{
    if (::geteuid() != 0) {
        why = "mounting a FAT image needs root";
        return nullptr;
    }
    const fs::path image = work / "fat.img";
    const fs::path mounted = work / "fat";
    fs::create_directories(mounted);
    const std::string quoted_image = shell_quoted(image.string());
    const std::string quoted_mount = shell_quoted(mounted.string());
    if (!run("truncate -s 32M " + quoted_image + " && mkfs.vfat -s 64 " + quoted_image + " >/dev/null 2>&1")) {
        why = "mkfs.vfat (dosfstools) is missing";
        return nullptr;
    }
    if (run("mount -t vfat -o loop " + quoted_image + " " + quoted_mount + " 2>/dev/null"))
        return std::unique_ptr<FatMount>(new FatMount(mounted, false));
    // No vfat in this kernel or no loop device (a container): FAT through FUSE.
    // fusefat mangles names once a folder outgrows its first cluster, hence
    // the large clusters above.
    if (run("fusefat -o rw+ " + quoted_image + " " + quoted_mount + " >/dev/null 2>&1") &&
        run("mountpoint -q " + quoted_mount))
        return std::unique_ptr<FatMount>(new FatMount(mounted, true));
    why = "neither the kernel's vfat through a loop device nor fusefat could mount a FAT image here";
    return nullptr;
}

FatMount::~FatMount()
{
    run((fuse_ ? "fusermount -u " : "umount ") + shell_quoted(mounted_.string()));
}

}  // namespace keyharp::e2e
