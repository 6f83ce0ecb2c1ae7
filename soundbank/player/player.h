#pragma once
// The note player: sounds samples in the background, each request on a
// voice of its own, any number at once.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace keyharp {

// Starts a voice with its own copy of the samples of a WAV file's bytes (the
// program reads its samples through the sound folder it holds) and returns
// true without waiting for sound; false when they are not a usable PCM WAV
// file. Any thread, several at once; the calling thread may end right after.
bool play_sample_bytes(const std::vector<std::uint8_t>& bytes);

// Silences every sounding voice at once; with wait, returns when all have ended.
// Any thread.
void stop_all_samples(bool wait);

// Makes the player now rather than at the first note, loading the sound
// system's library where it is loaded late, so that the first note does not
// wait for that. Any thread.
void prepare_player();

// How many voices have been started and not yet ended. Any thread.
std::size_t live_voice_count();

}  // namespace keyharp
