#pragma once
// Voices brought to one fixed layout: float samples at an output's own rate
// and channel count, mixed by adding. Portable: for outputs whose device takes
// one format for everything (a shared-mode mix format), where each note's own
// rate and width must be converted in-process before mixing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "soundbank/player/player_voice.h"

namespace keyharp {

struct FloatLayout {
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    bool operator==(const FloatLayout&) const = default;
};

// One voice being read out at the layout's rate, by linear interpolation
// between its frames. Mono is spread to every channel; more channels than the
// layout has are averaged into a mono layout, or dropped past the layout's
// count (front left and right come first in both). The output's thread only.
class ResampledVoice {
public:
    ResampledVoice(std::shared_ptr<Voice> voice, FloatLayout out);

    Voice& voice() const { return *voice_; }
    const std::shared_ptr<Voice>& shared() const { return voice_; }

    // Adds the voice's next frames to out (interleaved, whole frames of the
    // layout) and returns how many frames it added: fewer than out holds only
    // once the voice has nothing more to give.
    std::size_t add_to(std::span<float> out);

private:
    // The voice's next frame as floats into frame; false when it has none.
    bool pull(std::vector<float>& frame);

    std::shared_ptr<Voice> voice_;
    FloatLayout out_;
    double step_;          // source frames per output frame
    double phase_ = 0;     // between a_ and b_, 0..1
    std::vector<float> a_, b_;
    bool primed_ = false;
    bool have_a_ = false;
    bool have_b_ = false;
};

// Writes samples (-1..1, clipped) as the device's samples: 32-bit float, or
// signed little-endian integers in containers of 16, 24 or 32 bits (unsigned
// 8-bit centred on 128). out holds samples.size() samples of that width.
// Any thread.
void encode_floats(std::span<const float> samples, std::uint16_t container_bits, bool floating,
                   std::span<std::uint8_t> out);

}  // namespace keyharp
