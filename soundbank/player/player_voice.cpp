/*
 * Stores a voice's samples with a read position, and mixes voices of one format into an output
 * buffer. The mixers pull bytes through take, which moves the voice on, so mixing consumes what it
 * reads. A lone voice is copied straight through; otherwise samples are decoded, summed in 64 bits
 * and clipped once at the end.
 */
#include "soundbank/player/player_voice.h"

#include <algorithm>
#include <cstring>

namespace keyharp {

std::shared_ptr<Voice> Voice::create(PcmFormat format, std::span<const std::uint8_t> samples,
                                     EndHook on_end)
{
    const std::size_t frame = format.frame_bytes();
    // Rounds down to whole frames: 15 bytes of 4-byte frames keep 12. A frame size of zero gives
    // an empty voice instead of a division by zero.
    const std::size_t whole = frame ? samples.size() / frame * frame : 0;
    std::vector<std::uint8_t> copy(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(whole));
    return std::shared_ptr<Voice>(new Voice(format, std::move(copy), std::move(on_end)));
}

Voice::Voice(PcmFormat format, std::vector<std::uint8_t> samples, EndHook on_end)
    : format_(format), samples_(std::move(samples)), on_end_(std::move(on_end))
{
}

void Voice::end()
{
    // The exchange lets one caller through when several threads end the voice together, and
    // ended() is already true while the hook runs.
    if (ended_.exchange(true, std::memory_order_acq_rel))
        return;
    if (on_end_)
        on_end_(*this);
}

std::span<const std::uint8_t> Voice::take(std::size_t max_bytes)
{
    // Once everything is handed out n is 0, and the empty run tells the mixers to stop. The run
    // points into samples_, so it is valid only while the voice lives.
    const std::size_t n = std::min(max_bytes, samples_.size() - position_);
    std::span<const std::uint8_t> run(samples_.data() + position_, n);
    position_ += n;
    return run;
}

std::uint8_t silence_byte(const PcmFormat& format)
{
    return format.bits == 8 ? 0x80 : 0x00;
}

namespace {

template <int Bytes>
void encode(std::int64_t v, std::uint8_t* p)
{
    // For two bytes top is 32767 and the range starts at -32768, so a sum of 60000 is stored as
    // 32767.
    constexpr std::int64_t top = (std::int64_t{1} << (8 * Bytes - 1)) - 1;
    v = std::clamp(v, -top - 1, top);
    if constexpr (Bytes == 1) {
        p[0] = static_cast<std::uint8_t>(v + 128);
    } else {
        // Shifting the unsigned form writes the two's complement bytes, lowest first: -2 in 16
        // bits becomes FE FF.
        const auto u = static_cast<std::uint64_t>(v);
        for (int i = 0; i < Bytes; ++i)
            p[i] = static_cast<std::uint8_t>(u >> (8 * i));
    }
}

template <int Bytes>
void mix(std::span<Voice* const> voices, std::span<std::uint8_t> out, std::vector<std::int64_t>& acc)
{
    const std::size_t count = out.size() / Bytes;
    // Starting from zero makes positions that no voice reaches encode as silence, also when there
    // are no voices.
    acc.assign(count, 0);
    for (Voice* voice : voices) {
        std::size_t at = 0;
        while (at < count) {
            const auto run = voice->take((count - at) * Bytes);
            if (run.empty())
                break;
            for (std::size_t i = 0; i < run.size() / Bytes; ++i)
                acc[at + i] += decode_sample(run.data() + i * Bytes, Bytes);
            at += run.size() / Bytes;
        }
    }
    for (std::size_t i = 0; i < count; ++i)
        encode<Bytes>(acc[i], out.data() + i * Bytes);
}

}  // namespace

void mix_voices(const PcmFormat& format, std::span<Voice* const> voices, std::span<std::uint8_t> out,
                std::vector<std::int64_t>& scratch)
{
    if (voices.size() == 1) {
        // The usual case, one note on its own stream: a plain copy.
        std::size_t at = 0;
        while (at < out.size()) {
            const auto run = voices[0]->take(out.size() - at);
            if (run.empty())
                break;
            std::memcpy(out.data() + at, run.data(), run.size());
            at += run.size();
        }
        std::memset(out.data() + at, silence_byte(format), out.size() - at);
        return;
    }
    switch (format.bits) {
    case 8: mix<1>(voices, out, scratch); break;
    case 16: mix<2>(voices, out, scratch); break;
    case 24: mix<3>(voices, out, scratch); break;
    default: mix<4>(voices, out, scratch); break;
    }
}

}  // namespace keyharp
