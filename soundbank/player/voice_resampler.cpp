/*
 * Reads a voice as interpolated float frames at another rate and channel count, and packs floats
 * into device samples. add_to holds two neighbouring source frames, a_ and b_, with phase_ as the
 * position between them, and refills b_ through pull whenever that position passes a whole frame.
 * This state carries over between calls, so a voice can be read in blocks of any size.
 */
#include "soundbank/player/voice_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace keyharp {

namespace {

// Full scale is 1: the sample's value over the magnitude of its lowest.
float sample_as_float(const std::uint8_t* p, int bytes)
{
    // For 16 bits this is 32768, so 16384 becomes 0.5 and -32768 exactly -1. The unsigned 1 keeps
    // the shift by 31 defined for 32 bits.
    const double full_scale = static_cast<double>(1u << (8 * bytes - 1));
    return static_cast<float>(static_cast<double>(decode_sample(p, bytes)) / full_scale);
}

}  // namespace

ResampledVoice::ResampledVoice(std::shared_ptr<Voice> voice, FloatLayout out)
    : voice_(std::move(voice)),
      out_(out),
      step_(static_cast<double>(voice_->format().rate) / static_cast<double>(out.rate)),
      a_(out.channels, 0.0f),
      b_(out.channels, 0.0f)
{
}

bool ResampledVoice::pull(std::vector<float>& frame)
{
    const PcmFormat& in = voice_->format();
    const auto run = voice_->take(in.frame_bytes());
    // A run shorter than one frame counts as the end, and frame keeps its old contents; add_to
    // therefore zeroes b_ itself.
    if (run.size() < in.frame_bytes())
        return false;
    const int width = in.bits / 8;
    const auto sample = [&](std::size_t channel) { return sample_as_float(run.data() + channel * width, width); };
    if (in.channels == 1) {
        std::fill(frame.begin(), frame.end(), sample(0));
    } else if (out_.channels == 1) {
        float sum = 0;
        for (std::size_t c = 0; c < in.channels; ++c)
            sum += sample(c);
        frame[0] = sum / static_cast<float>(in.channels);
    } else {
        for (std::size_t c = 0; c < frame.size(); ++c)
            frame[c] = c < in.channels ? sample(c) : 0.0f;
    }
    return true;
}

std::size_t ResampledVoice::add_to(std::span<float> out)
{
    if (!primed_) {
        // The first output frame lies between the voice's first two.
        primed_ = true;
        have_a_ = pull(a_);
        have_b_ = have_a_ && pull(b_);
        if (!have_b_)
            std::fill(b_.begin(), b_.end(), 0.0f);
    }
    const std::size_t channels = out_.channels;
    const std::size_t frames = out.size() / channels;
    std::size_t done = 0;
    while (done < frames && have_a_) {
        const float t = static_cast<float>(phase_);
        float* frame = out.data() + done * channels;
        for (std::size_t c = 0; c < channels; ++c)
            frame[c] += a_[c] + (b_[c] - a_[c]) * t;
        ++done;
        phase_ += step_;
        // A loop, since a step above 1 can pass several source frames: 48000 to 8000 moves on by 6
        // for each output frame.
        while (phase_ >= 1.0 && have_a_) {
            phase_ -= 1.0;
            std::swap(a_, b_);
            // The last source frame still gets its turn as a_, fading towards the silence in b_;
            // only the move after that clears have_a_ and ends the voice.
            have_a_ = have_b_;
            have_b_ = have_b_ && pull(b_);
            if (!have_b_)
                std::fill(b_.begin(), b_.end(), 0.0f);
        }
    }
    return done;
}

void encode_floats(std::span<const float> samples, std::uint16_t container_bits, bool floating,
                   std::span<std::uint8_t> out)
{
    if (floating) {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const float v = std::clamp(samples[i], -1.0f, 1.0f);
            std::memcpy(out.data() + i * 4, &v, 4);
        }
        return;
    }
    const int bytes = container_bits / 8;
    // 32768 for 16 bits; the positive end is one lower, so 1.0 gives 32767. Double holds the
    // 32-bit limit 2147483647 exactly, where float would round it up out of range.
    const double top = std::ldexp(1.0, 8 * bytes - 1);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double v = std::clamp(static_cast<double>(samples[i]) * top, -top, top - 1);
        const auto q = static_cast<std::int64_t>(std::lround(v));
        std::uint8_t* p = out.data() + i * bytes;
        if (bytes == 1) {
            p[0] = static_cast<std::uint8_t>(q + 128);
            continue;
        }
        const auto u = static_cast<std::uint64_t>(q);
        for (int b = 0; b < bytes; ++b)
            p[b] = static_cast<std::uint8_t>(u >> (8 * b));
    }
}

}  // namespace keyharp
