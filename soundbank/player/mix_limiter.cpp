#include "soundbank/player/mix_limiter.h"

#include <algorithm>
#include <cmath>

namespace keyharp {
namespace {

// Long enough that the gain does not follow a note's own waveform (which
// would distort it), short enough that the next quiet passage is heard at
// its own level.
constexpr double kRecoverySeconds = 0.25;

}  // namespace

MixLimiter::MixLimiter(unsigned rate)
    : recovery_(static_cast<float>(1.0 - std::exp(-1.0 / (kRecoverySeconds * std::max(rate, 1u)))))
{
}

void MixLimiter::process(std::span<float> interleaved, std::size_t channels)
{
    if (channels == 0)
        return;
    for (std::size_t at = 0; at + channels <= interleaved.size(); at += channels) {
        const std::span<float> frame = interleaved.subspan(at, channels);
        float peak = 0;
        for (const float v : frame)
            peak = std::max(peak, std::fabs(v));
        // Down at once, so that not even one frame goes past; back up slowly.
        gain_ += (1.0f - gain_) * recovery_;
        if (peak * gain_ > kCeiling)
            gain_ = kCeiling / peak;
        for (float& v : frame)
            v *= gain_;
    }
}

}  // namespace keyharp
