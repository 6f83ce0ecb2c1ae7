/*
 * Wraps two symbols defined in assembly, the archive's first byte and its length, in a span that
 * copies nothing and needs no freeing.
 */
#include "soundbank/bank/embedded_archive.h"

#include <cstddef>
#include <cstdint>

// Defined in embedded_archive.S.
extern "C" {
__attribute__((visibility("hidden"))) extern const unsigned char keyharp_bank_zip[];
__attribute__((visibility("hidden"))) extern const std::uint64_t keyharp_bank_zip_size;
}

namespace keyharp {

std::span<const unsigned char> embedded_archive()
{
    return {keyharp_bank_zip, static_cast<std::size_t>(keyharp_bank_zip_size)};
}

}  // namespace keyharp
