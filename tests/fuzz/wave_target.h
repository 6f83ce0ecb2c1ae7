#pragma once
// What the note player does with a file's bytes, from the chunk walk to the
// voice's own copy of the samples and the buffers mixed from it, with no
// sound output, checked against the properties that must hold for any bytes.
// Shared by the fuzz target and the corpus replay test.
#include <cstdint>
#include <span>
#include <string>

#include "soundbank/player/wave.h"

namespace keyharp::fuzz {

struct WaveOutcome {
    WaveError error = WaveError::none;
    bool playable = false;  // play_sample would start a voice for these bytes
    std::string violation;  // the first property that failed; empty when all held
};

// Pure and stateless: any thread.
WaveOutcome run_wave_target(std::span<const std::uint8_t> file);

}  // namespace keyharp::fuzz
