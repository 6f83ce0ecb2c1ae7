#pragma once
// Keeps a float mix inside full scale without clipping it. One loud note
// passes untouched; when many sound at once and their sum would go past the
// ceiling, the whole mix is turned down just enough, at once, and comes back
// up over a fraction of a second once the peak has passed. A clipped sum
// would instead add harsh distortion exactly when the player plays most.
//
// Portable; the output's thread only.
#include <cstddef>
#include <span>

namespace keyharp {

class MixLimiter {
public:
    // rate: the mix's frames per second, for the recovery time.
    explicit MixLimiter(unsigned rate);

    // Scales interleaved frames of channels samples in place; every sample
    // comes out within +-kCeiling.
    void process(std::span<float> interleaved, std::size_t channels);

    float gain() const { return gain_; }

    // 1 dB below full scale: a resampler after the mix (the sound server's,
    // wine's) rings a little past the peaks it is given.
    static constexpr float kCeiling = 0.89f;

private:
    float gain_ = 1.0f;
    float recovery_;  // per frame, the share of the way back to unity gain
};

}  // namespace keyharp
