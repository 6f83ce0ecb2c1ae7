/*
 * Sends synthetic stereo sine chords through MixLimiter and checks output peaks and gain against
 * its ceiling. A lone note must come out unchanged, sixteen must stay under the ceiling however
 * the buffer is cut into blocks, and the gain must recover afterwards. Each limiter is built fresh
 * for its signal, because gain carries over from one process call to the next.
 */
#include "soundbank/player/mix_limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace keyharp {
namespace {

constexpr unsigned kRate = 48000;

// notes sines at 0.7 of full scale each, summed, stereo.
std::vector<float> chord(int notes, double seconds, double level = 0.7)
{
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> out(frames * 2, 0.0f);
    for (int n = 0; n < notes; ++n) {
        // Semitone steps up from 220 Hz: n = 12 would give 440 Hz.
        const double hz = 220.0 * std::pow(2.0, n / 12.0);
        for (std::size_t i = 0; i < frames; ++i) {
            const auto v = static_cast<float>(level * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
            out[2 * i] += v;
            out[2 * i + 1] += v;
        }
    }
    return out;
}

float peak(const std::vector<float>& v)
{
    float most = 0;
    for (const float x : v)
        most = std::max(most, std::fabs(x));
    return most;
}

TEST(MixLimiter, OneLoudNotePassesUntouched)
{
    auto mix = chord(1, 0.5);
    const auto original = mix;
    MixLimiter limiter(kRate);
    limiter.process(mix, 2);
    // Exact float equality holds because 0.7 is below the 0.89 ceiling, so the gain stays at
    // exactly 1.
    EXPECT_EQ(mix, original);
}

TEST(MixLimiter, SixteenLoudNotesStayInsideFullScaleInEveryBlockSize)
{
    for (const std::size_t block : {1u, 64u, 441u, 4800u}) {
        auto mix = chord(16, 0.5);
        ASSERT_GT(peak(mix), 4.0f);
        MixLimiter limiter(kRate);
        // The offset counts samples, two per frame. 441 does not divide the 24000 frames, so that
        // size also ends on a shorter block.
        for (std::size_t at = 0; at < mix.size(); at += block * 2)
            limiter.process(std::span<float>(mix).subspan(at, std::min(block * 2, mix.size() - at)), 2);
        EXPECT_LE(peak(mix), MixLimiter::kCeiling + 1e-6f) << "block " << block;
        // Turned down only as far as needed: the loudest moments reach the ceiling.
        EXPECT_GT(peak(mix), 0.9f * MixLimiter::kCeiling) << "block " << block;
    }
}

TEST(MixLimiter, GainComesBackOnceTheChordHasPassed)
{
    MixLimiter limiter(kRate);
    auto loud = chord(16, 0.2);
    limiter.process(loud, 2);
    ASSERT_LT(limiter.gain(), 0.5f);
    auto quiet = chord(1, 1.5, 0.3);
    limiter.process(quiet, 2);
    // 1.5 s is six recovery times of 0.25 s, which leaves about e^-6 = 0.0025 of the gap to unity.
    EXPECT_GT(limiter.gain(), 0.99f);
    // The last 0.2 s of the quiet note at its own level.
    const std::vector<float> tail(quiet.end() - 2 * kRate / 5, quiet.end());
    EXPECT_NEAR(peak(tail), 0.3f, 0.01f);
}

}  // namespace
}  // namespace keyharp
