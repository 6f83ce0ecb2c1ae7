#pragma once
// The ZIP archive of the 88 samples, compiled into the program as one block.
#include <span>

namespace keyharp {

// The whole archive, byte for byte as the build made it from data/raw.
// Constant data: any thread.
std::span<const unsigned char> embedded_archive();

}  // namespace keyharp
