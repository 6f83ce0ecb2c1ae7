/*
 * Checks mixing and voice lifetime on small hand-computed sample lists. Signed values are encoded
 * to bytes, wrapped in voices, mixed and compared with the encoded expected sums, so the cases
 * read as plain numbers at every width. Inputs cover sums past both ends of the range, voices of
 * unequal length, the single-voice path, a partial last frame and a repeated end.
 */
#include "soundbank/player/player_voice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace keyharp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian samples of the given width from signed values (8-bit is
// stored unsigned, centred on 128).
Bytes encode(int bits, const std::vector<std::int64_t>& values)
{
    Bytes out;
    for (std::int64_t v : values) {
        if (bits == 8) {
            out.push_back(static_cast<std::uint8_t>(v + 128));
            continue;
        }
        const auto u = static_cast<std::uint64_t>(v);
        for (int i = 0; i < bits / 8; ++i)
            out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    }
    return out;
}

Bytes mixed(const PcmFormat& format, const std::vector<std::shared_ptr<Voice>>& voices, std::size_t bytes)
{
    std::vector<Voice*> raw;
    for (const auto& v : voices)
        raw.push_back(v.get());
    // Prefilled with a byte that is not silence at any tested width, so a position the mixer
    // failed to write would show up in the comparison.
    Bytes out(bytes, 0x55);
    std::vector<std::int64_t> scratch;
    mix_voices(format, raw, out, scratch);
    return out;
}

TEST(MixVoicesTest, SumsAndClipsEachWidth)
{
    // a and b are added position by position, and sum is the result after clipping: in 8 bits,
    // -100 + -100 = -200 becomes -128.
    struct Case {
        int bits;
        std::vector<std::int64_t> a, b, sum;
    };
    constexpr std::int64_t max24 = (1 << 23) - 1;
    constexpr std::int64_t max32 = 2147483647;
    const std::vector<Case> cases = {
        {8, {10, -100, 100, -3}, {20, -100, 100, 0}, {30, -128, 127, -3}},
        {16, {1000, -30000, 30000, -1}, {-250, -30000, 30000, 0}, {750, -32768, 32767, -1}},
        // Negative 24-bit values must be sign-extended before adding.
        {24, {-1, -8000000, 8000000, 5}, {-2, -8000000, 8000000, -7}, {-3, -max24 - 1, max24, -2}},
        {32, {-1, -2000000000, 2000000000, 7}, {-1, -2000000000, 2000000000, 8}, {-2, -max32 - 1, max32, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const PcmFormat format{8000, 1, static_cast<std::uint16_t>(c.bits)};
        auto a = Voice::create(format, encode(c.bits, c.a), {});
        auto b = Voice::create(format, encode(c.bits, c.b), {});
        // The length is in bytes: four samples at 24 bits make 12. It matches both voices exactly,
        // so both must be used up afterwards.
        EXPECT_EQ(mixed(format, {a, b}, c.sum.size() * c.bits / 8), encode(c.bits, c.sum));
        EXPECT_TRUE(a->written_out());
        EXPECT_TRUE(b->written_out());
    }
}

TEST(MixVoicesTest, EndedVoicesLeaveSilence)
{
    const PcmFormat format{8000, 1, 8};
    auto short_voice = Voice::create(format, encode(8, {5, 6}), {});
    auto long_voice = Voice::create(format, encode(8, {1, 2, 3, 1, 2, 3, 1, 4}), {});
    // Seven of the long voice's eight samples are asked for. The first two are sums, 5 + 1 and 6 +
    // 2; from the third on the long voice sounds alone, though still through the summing path.
    EXPECT_EQ(mixed(format, {short_voice, long_voice}, 7), encode(8, {6, 8, 3, 1, 2, 3, 1}));
    EXPECT_TRUE(short_voice->written_out());
    EXPECT_FALSE(long_voice->written_out());
    EXPECT_EQ(long_voice->remaining_bytes(), 1u);
    // A voice alone takes the copying path: silence (128 for 8-bit) past its end.
    auto alone = Voice::create(format, encode(8, {9}), {});
    // The expected bytes are 137, 128, 128: the sample 9, then silence.
    EXPECT_EQ(mixed(format, {alone}, 3), encode(8, {9, 0, 0}));
}

TEST(VoiceTest, KeepsWholeFramesAndEndsOnce)
{
    int ends = 0;
    const PcmFormat stereo16{11025, 2, 16};
    // 15 bytes are three whole 4-byte frames and 3 spare bytes, which must be dropped.
    auto voice = Voice::create(stereo16, Bytes(4 * 3 + 3, 1), [&](Voice&) { ++ends; });
    EXPECT_EQ(voice->size_bytes(), 12u);
    voice->end();
    voice->end();
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(voice->ended());
}

}  // namespace
}  // namespace keyharp
