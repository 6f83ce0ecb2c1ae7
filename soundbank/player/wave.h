#pragma once
// RIFF WAVE files: finding the format record and the sample bytes in a file's
// bytes, and reading a PCM format record. Pure functions over bytes, so they
// can be fed anything (a fuzzer included) without touching the sound system.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace keyharp {

enum class WaveError {
    none,
    too_short,   // fewer than 36 bytes
    not_riff,    // no "RIFF" at offset 0
    not_wave,    // no "WAVE" at offset 8
    no_fmt,      // the walk met no "fmt " chunk
    no_data,     // the walk met no "data" chunk
    empty_data,  // the first "data" chunk has no bytes
};

struct WaveChunks {
    WaveError error = WaveError::none;
    // Views into the bytes given; empty unless error is none.
    std::span<const std::uint8_t> fmt;
    std::span<const std::uint8_t> data;
    // The "data" chunk claims more bytes than the file holds; data is what is there.
    bool data_cut_short = false;
};

// Walks the chunks from offset 12 in file order, each a 4-byte id, a 32-bit
// little-endian size, the body and a pad byte after an odd-sized body, until
// both "fmt " and "data" were met (the first of each counts) or the RIFF
// extent ends. The extent is 8 + the RIFF size, but never more than the bytes
// given: nothing past them is read. A chunk whose body reaches past the extent
// is cut at it and ends the walk, so a "data" chunk that runs past the end
// plays as far as it goes. Any thread.
WaveChunks find_wave_chunks(std::span<const std::uint8_t> file);

// A linear PCM layout, as the "fmt " record stores it.
struct PcmFormat {
    std::uint32_t rate = 0;      // frames per second
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;      // 8 (unsigned), 16, 24 or 32 (signed, little-endian)

    std::uint32_t frame_bytes() const { return std::uint32_t{channels} * (bits / 8u); }
    bool operator==(const PcmFormat&) const = default;
};

// The format of a "fmt " body with format tag 1 (PCM), or the extensible tag
// with the PCM sub-format; nullopt for any other tag, a body shorter than 16
// bytes, a sample width other than 8, 16, 24 or 32 bits, no channels, a zero
// rate, or a block size that does not match channels and width. Any thread.
std::optional<PcmFormat> pcm_format(std::span<const std::uint8_t> fmt_body);

// A plain PCM file of format holding frames of silence (at least one): a
// voice of it opens an output stream for that format without being heard.
// Any thread.
std::vector<std::uint8_t> silent_wave(const PcmFormat& format, std::uint32_t frames);

}  // namespace keyharp
