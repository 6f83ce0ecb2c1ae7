#pragma once
// One sounding sample and the in-process mixing of several into one buffer.
// Portable: the audio outputs feed these to whatever the platform plays.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "soundbank/player/wave.h"

namespace keyharp {

class Voice {
public:
    // Called once, when the voice has ended (played out, stopped, or given up
    // as unplayable), on whichever thread ended it.
    using EndHook = std::function<void(Voice&)>;

    // Copies the whole frames of samples. Throws std::bad_alloc when there is
    // no memory for the copy. Any thread.
    static std::shared_ptr<Voice> create(PcmFormat format, std::span<const std::uint8_t> samples,
                                         EndHook on_end);
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // Any thread.
    const PcmFormat& format() const { return format_; }
    std::size_t size_bytes() const { return samples_.size(); }

    // Any thread: asks the output to silence the voice and end it.
    void request_stop() { stop_.store(true, std::memory_order_release); }
    bool stop_requested() const { return stop_.load(std::memory_order_acquire); }

    // Any thread: marks the voice ended and runs the end hook; only the first
    // call does anything.
    void end();
    bool ended() const { return ended_.load(std::memory_order_acquire); }

    // The output's thread only (one feeder per voice): bytes not yet handed out.
    std::size_t remaining_bytes() const { return samples_.size() - position_; }
    bool written_out() const { return position_ == samples_.size(); }

    // The output's thread only: the next contiguous run of at most max_bytes
    // sample bytes, moving past it.
    std::span<const std::uint8_t> take(std::size_t max_bytes);

private:
    Voice(PcmFormat format, std::vector<std::uint8_t> samples, EndHook on_end);

    const PcmFormat format_;
    const std::vector<std::uint8_t> samples_;
    EndHook on_end_;
    std::size_t position_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
};

// The byte that stands for silence in this format (unsigned 8-bit sits at 128).
std::uint8_t silence_byte(const PcmFormat& format);

// The value of one little-endian sample `bytes` wide: signed, centred on 0
// (unsigned 8-bit samples are moved down by 128). Inline, as mixers call it
// for every sample.
inline std::int64_t decode_sample(const std::uint8_t* p, int bytes)
{
    if (bytes == 1)
        return std::int64_t{p[0]} - 128;
    std::uint32_t u = 0;
    for (int i = 0; i < bytes; ++i)
        u |= std::uint32_t{p[i]} << (8 * i);
    // Sign-extend from the top bit of the sample's width.
    const std::uint32_t sign = 1u << (8 * bytes - 1);
    return static_cast<std::int64_t>(u ^ sign) - static_cast<std::int64_t>(sign);
}

// Ends, and takes out of items, every voice whose stop was requested;
// voice_of(item) gives an item's voice. The caller's thread runs the end hooks.
template <class Items, class VoiceOf>
void end_stopped_voices(Items& items, VoiceOf voice_of)
{
    std::erase_if(items, [&](auto& item) {
        Voice& voice = *voice_of(item);
        if (!voice.stop_requested())
            return false;
        voice.end();
        return true;
    });
}

inline void end_stopped_voices(std::vector<std::shared_ptr<Voice>>& voices)
{
    end_stopped_voices(voices, [](const std::shared_ptr<Voice>& voice) { return voice; });
}

// Fills out (whole frames of format) with the sum of the next bytes of each
// voice, clipped to the sample range; silence where no voice has bytes left.
// Every voice must have this format. scratch is reused between calls to spare
// allocations. The output's thread only.
void mix_voices(const PcmFormat& format, std::span<Voice* const> voices, std::span<std::uint8_t> out,
                std::vector<std::int64_t>& scratch);

}  // namespace keyharp
