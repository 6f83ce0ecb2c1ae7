#pragma once
// A move-only owner of a POSIX file descriptor.
#include <unistd.h>

#include "base/owned_handle.h"

namespace keyharp {

struct FdTraits {
    using Handle = int;
    static int none() { return -1; }
    static bool valid(int fd) { return fd >= 0; }
    static bool close(int fd) { return ::close(fd) == 0; }
};

using UniqueFd = OwnedHandle<FdTraits>;

}  // namespace keyharp
