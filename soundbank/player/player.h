#pragma once
// The note player: sounds sample files in the background, each request on a
// voice of its own, any number at once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace keyharp {

// Far above any real sample (the bank's are under 100 kB): a larger file is
// not one of ours, and reading it whole would only eat memory.
inline constexpr std::uint64_t kLargestSample = 64 * 1024 * 1024;

// Reads the WAV file at path whole (closed before return), starts a voice with
// its own copy of the samples and returns true without waiting for sound.
// False when the file cannot be read or is not a usable PCM WAV file, and at
// once for anything but a regular file of at most 64 MB (a FIFO, a device).
// With loop the voice starts over at its first sample until stopped.
// Any thread, several at once; the calling thread may end right after.
bool play_sample(const std::string& path, bool loop = false);

// As play_sample, for a WAV file's bytes already read (the sound bank reads
// its samples through the folder it holds open).
bool play_sample_bytes(const std::vector<std::uint8_t>& bytes, bool loop = false);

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
