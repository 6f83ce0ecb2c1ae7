/*
 * Checks ResampledVoice and encode_floats against known values. voice16 builds 16-bit voices in
 * memory, and drain reads them to the end through repeated add_to calls. The rate test judges
 * length and pitch within tolerances, since interpolation yields samples the source does not
 * contain.
 */
#include "soundbank/player/voice_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace keyharp {
namespace {

// The samples are interleaved, and each is written low byte first whatever the host's byte order.
std::shared_ptr<Voice> voice16(std::uint32_t rate, std::uint16_t channels, const std::vector<std::int16_t>& samples)
{
    std::vector<std::uint8_t> bytes;
    for (std::int16_t s : samples) {
        const auto u = static_cast<std::uint16_t>(s);
        bytes.push_back(static_cast<std::uint8_t>(u & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return Voice::create({rate, channels, 16}, bytes, {});
}

// Everything the voice gives at the layout, pulled in blocks of block frames.
std::vector<float> drain(ResampledVoice& voice, FloatLayout layout, std::size_t block = 64)
{
    std::vector<float> all;
    for (;;) {
        // Zeroed afresh for each block, because add_to adds to what out already holds.
        std::vector<float> out(block * layout.channels, 0.0f);
        const std::size_t n = voice.add_to(out);
        all.insert(all.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n * layout.channels));
        // A short block marks the end; a length that is an exact multiple of block takes one more
        // call, which returns 0.
        if (n < block)
            return all;
    }
}

TEST(ResampledVoice, SameRateGivesTheSamplesAsFloats)
{
    ResampledVoice v(voice16(48000, 2, {16384, -16384, 0, 32767, -32768, 8192}), {48000, 2});
    // Blocks of 2 split the 3 frames over two calls, so the resampler's position must survive from
    // one to the next.
    const auto out = drain(v, {48000, 2}, 2);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], -0.5f);
    EXPECT_FLOAT_EQ(out[3], 32767.0f / 32768.0f);
    EXPECT_FLOAT_EQ(out[4], -1.0f);
    EXPECT_FLOAT_EQ(out[5], 0.25f);
}

TEST(ResampledVoice, AddsToWhatIsThere)
{
    ResampledVoice v(voice16(8000, 1, {8192, 8192}), {8000, 1});
    // One frame longer than the voice: 8192 / 32768 adds 0.25 to the first two, and the third
    // stays as it was.
    std::vector<float> out{0.5f, 0.5f, 0.5f};
    EXPECT_EQ(v.add_to(out), 2u);
    EXPECT_FLOAT_EQ(out[0], 0.75f);
    EXPECT_FLOAT_EQ(out[1], 0.75f);
    EXPECT_FLOAT_EQ(out[2], 0.5f);
    EXPECT_EQ(v.add_to(out), 0u);  // spent
}

// The bank's rate to common device rates: the length in time and the pitch stay.
TEST(ResampledVoice, KeepsDurationAndPitchAcrossRates)
{
    for (std::uint32_t device_rate : {44100u, 48000u, 96000u, 8000u}) {
        SCOPED_TRACE(device_rate);
        constexpr std::uint32_t rate = 11025;
        constexpr double hz = 441;
        std::vector<std::int16_t> samples;
        for (int i = 0; i < int(rate); ++i) {  // one second, stereo
            // 441 Hz at 11025 is exactly 25 frames a cycle, and the peak of 16000 fits in 16 bits.
            const auto s = static_cast<std::int16_t>(std::lround(16000 * std::sin(2 * std::numbers::pi * hz * i / rate)));
            samples.push_back(s);
            samples.push_back(s);
        }
        ResampledVoice v(voice16(rate, 2, samples), {device_rate, 2});
        const auto out = drain(v, {device_rate, 2}, 1000);
        const double frames = double(out.size()) / 2;
        // The slack grows with the rate: 46.1 frames at 44100, 10 at 8000.
        EXPECT_NEAR(frames, device_rate, device_rate / 1000.0 + 2);
        // Upward zero crossings of the left channel over the second: the pitch.
        int crossings = 0;
        for (std::size_t i = 2; i < out.size(); i += 2)
            crossings += out[i - 2] < 0 && out[i] >= 0;
        // The sine starts at 0, not below it, so its first rise goes uncounted; the tolerance of 2
        // covers that.
        EXPECT_NEAR(crossings, hz, 2);
    }
}

TEST(ResampledVoice, MapsChannels)
{
    struct Case {
        std::uint16_t in_channels;
        std::vector<std::int16_t> in;
        std::uint16_t out_channels;
        std::vector<float> expected;
    } cases[] = {
        {1, {16384}, 2, {0.5f, 0.5f}},                  // mono spread
        {2, {16384, -8192}, 1, {0.125f}},               // averaged into mono
        {2, {16384, -8192}, 4, {0.5f, -0.25f, 0, 0}},   // front pair, rest silent
        {3, {16384, -8192, 4096}, 2, {0.5f, -0.25f}},   // extra dropped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in_channels << " to " << c.out_channels);
        // Equal rates put the one output frame exactly on the source frame, so only the channel
        // mapping shapes it.
        ResampledVoice v(voice16(1000, c.in_channels, c.in), {1000, c.out_channels});
        std::vector<float> out(c.out_channels, 0.0f);
        ASSERT_EQ(v.add_to(out), 1u);
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_FLOAT_EQ(out[i], c.expected[i]);
    }
}

TEST(EncodeFloats, ClipsAndLaysOutEachWidth)
{
    const std::vector<float> in{0.5f, -2.0f, 2.0f};
    // Room for the widest format, 4 bytes a sample; narrower ones fill only the front.
    std::vector<std::uint8_t> out(3 * 4);

    encode_floats(in, 32, true, out);
    float f[3];
    std::memcpy(f, out.data(), sizeof f);
    EXPECT_FLOAT_EQ(f[0], 0.5f);
    EXPECT_FLOAT_EQ(f[1], -1.0f);
    EXPECT_FLOAT_EQ(f[2], 1.0f);

    encode_floats(in, 16, false, out);
    EXPECT_EQ(out[0] | out[1] << 8, 0x4000);
    // -2 is clipped to -32768, whose two's complement bits are 0x8000.
    EXPECT_EQ(out[2] | out[3] << 8, 0x8000);
    EXPECT_EQ(out[4] | out[5] << 8, 0x7fff);

    encode_floats(in, 8, false, out);
    // 0.5 * 128 + 128 is 192; the clipped ends, -128 and 127, land on 0 and 255.
    EXPECT_EQ(out[0], 192);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 255);

    encode_floats(in, 24, false, out);
    EXPECT_EQ(out[0] | out[1] << 8 | out[2] << 16, 0x400000);
    EXPECT_EQ(out[3] | out[4] << 8 | out[5] << 16, 0x800000);
    EXPECT_EQ(out[6] | out[7] << 8 | out[8] << 16, 0x7fffff);
}

}  // namespace
}  // namespace keyharp
