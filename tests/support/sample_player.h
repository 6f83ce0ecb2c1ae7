#pragma once
// The note player fed a WAV file by its path, as tests, benchmarks and probes
// ask for notes (the program reads its samples through the sound folder it
// holds and hands the player their bytes).
#include <string>

namespace keyharp {

// Reads the WAV file at path whole (closed before return), starts a voice with
// its own copy of the samples and returns true without waiting for sound.
// False when the file cannot be read or is not a usable PCM WAV file, and at
// once for anything but a regular file of at most kLargestSample bytes (a
// FIFO, a device). Any thread, several at once; the calling thread may end
// right after.
bool play_sample(const std::string& path);

}  // namespace keyharp
