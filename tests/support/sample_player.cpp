/*
 * Reads a file under a size cap and hands its bytes to the player; a failed read, a refusal or a
 * lack of memory all come back as false.
 */
#include "tests/support/sample_player.h"

#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "soundbank/bank/sound_bank.h"
#include "soundbank/files/file_system.h"
#include "soundbank/player/player.h"

namespace keyharp {

bool play_sample(const std::string& path)
{
    if (path.empty())
        return false;
    try {
        const std::optional<std::vector<std::uint8_t>> bytes = read_regular_file(path, kLargestSample);
        return bytes && play_sample_bytes(*bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace keyharp
