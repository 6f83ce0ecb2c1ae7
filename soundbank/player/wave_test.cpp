#include "soundbank/player/wave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keyharp {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& out, std::uint32_t v)
{
    // Shifting puts the low byte first on any host, as RIFF stores it.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put16(Bytes& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

struct Chunk {
    std::string id;
    Bytes body;
    // Left empty, riff writes the body's true size; set, only the size field changes and the body
    // stays as it is.
    std::optional<std::uint32_t> claimed_size = {};  // a size field that lies
    bool pad = true;                                 // pad byte after an odd body
};

// The format of every sample in the bank: PCM, stereo, 11025 Hz, 16 bits,
// with the 18-byte record (extra-format size 0).
Bytes bank_fmt()
{
    Bytes b;
    put16(b, 1);
    put16(b, 2);
    put32(b, 11025);
    // Bytes per second: the rate times the 4-byte frame of two 16-bit channels.
    put32(b, 11025 * 4);
    put16(b, 4);
    put16(b, 16);
    put16(b, 0);
    return b;
}

// Assembles a file from its chunks. Without riff_size the size field counts the form id and all
// that follows, so the extent is exactly the file's end.
Bytes riff(const std::vector<Chunk>& chunks, std::optional<std::uint32_t> riff_size = {},
           const char* form = "WAVE")
{
    Bytes body(form, form + 4);
    for (const Chunk& c : chunks) {
        body.insert(body.end(), c.id.begin(), c.id.end());
        put32(body, c.claimed_size.value_or(static_cast<std::uint32_t>(c.body.size())));
        body.insert(body.end(), c.body.begin(), c.body.end());
        // The pad is left out of the chunk's size. Its value is not zero, so a view that wrongly
        // took it in would show it.
        if (c.body.size() % 2 == 1 && c.pad)
            body.push_back(0xEE);
    }
    Bytes file{'R', 'I', 'F', 'F'};
    put32(file, riff_size.value_or(static_cast<std::uint32_t>(body.size())));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

const Bytes samples{1, 2, 3, 4, 5, 6, 7, 8};
const Chunk fmt_chunk{"fmt ", bank_fmt()};
// Copies samples, which must stay defined above it: objects at file scope are initialised in the
// order they are written.
const Chunk data_chunk{"data", samples};
// The body is 15 bytes, an odd length, so each file using this chunk also exercises the pad byte.
const Chunk list_chunk{"LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'C', 'O', 'P', 3, 0, 0, 0, 'a', 'b', 'c'}};

struct Case {
    const char* name;
    Bytes file;
    WaveError error;
    Bytes data = {};  // the data view expected when error is none
    bool cut = false;
};

// The RIFF size field keeps its old value, so here the number of bytes given sets the extent, not
// the field.
Bytes truncated(Bytes b, std::size_t keep)
{
    b.resize(keep);
    return b;
}

// The size field is not raised for the tail, which therefore lies outside the extent.
Bytes with_trailing(Bytes b, const Bytes& tail)
{
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

std::vector<Case> cases()
{
    // Chunk headers sit at 12, 38 and 62, and the file is 78 bytes long. Cut to 36, the format
    // body still has 16 of its 18 bytes, so the format is found and the data is what is missing.
    const Bytes good = riff({fmt_chunk, list_chunk, data_chunk});
    // The sizes near 4 GiB catch 32-bit arithmetic. With a body at 46, a size of 0xFFFFFFF0 would
    // wrap to an end at 30 and send the walk backwards, and a RIFF size of 0xFFFFFFFF would wrap
    // to an extent of 7. In the row that cuts the data body, 4 + 26 + 8 + 3 is 41, so the extent
    // is 49 and three bytes remain of the body at 46.
    return {
        {"bank layout", good, WaveError::none, samples},
        {"empty", {}, WaveError::too_short},
        {"35 bytes", truncated(good, 35), WaveError::too_short},
        {"36 bytes of a good file", truncated(good, 36), WaveError::no_data},
        {"no RIFF", [&] { Bytes b = good; b[0] = 'r'; return b; }(), WaveError::not_riff},
        {"no WAVE", riff({fmt_chunk, data_chunk}, {}, "AVI "), WaveError::not_wave},
        {"text named .wav", Bytes(40, 'x'), WaveError::not_riff},
        {"no fmt", riff({list_chunk, data_chunk, {"junk", Bytes(20)}}), WaveError::no_fmt},
        {"no data", riff({fmt_chunk, list_chunk, {"junk", Bytes(20)}}), WaveError::no_data},
        {"empty data", riff({fmt_chunk, {"data", {}}, {"data", samples}}), WaveError::empty_data},
        {"data before fmt", riff({data_chunk, list_chunk, fmt_chunk}), WaveError::none, samples},
        {"odd chunk with its pad byte", riff({fmt_chunk, {"odd ", Bytes(7, 9)}, data_chunk}),
         WaveError::none, samples},
        // Without the pad the walk lands one byte early and misses "data".
        {"odd chunk without pad", riff({fmt_chunk, {"odd ", Bytes(7, 9), {}, false}, data_chunk}),
         WaveError::no_data},
        {"odd data body keeps its bytes, not the pad", riff({fmt_chunk, {"data", Bytes{1, 2, 3}}}),
         WaveError::none, Bytes{1, 2, 3}},
        {"ids are case sensitive", riff({{"FMT ", bank_fmt()}, data_chunk}), WaveError::no_fmt},
        {"data size past the end plays what is there",
         riff({fmt_chunk, {"data", samples, 1000}}), WaveError::none, samples, true},
        {"data size near 4 GiB", riff({fmt_chunk, {"data", samples, 0xFFFFFFFFu}}),
         WaveError::none, samples, true},
        {"huge junk chunk before data", riff({fmt_chunk, {"junk", Bytes(4), 0xFFFFFFF0u}, data_chunk}),
         WaveError::no_data},
        {"RIFF size near 4 GiB", riff({fmt_chunk, data_chunk}, 0xFFFFFFFFu), WaveError::none, samples},
        {"file cut inside a chunk header", truncated(riff({fmt_chunk, list_chunk, data_chunk}), 8 + 4 + 26 + 8 + 15 + 1 + 4),
         WaveError::no_data},
        // Whatever follows the RIFF extent is not part of the file.
        {"RIFF size ends before data", [&] {
             Bytes b = riff({fmt_chunk, list_chunk});
             // The RIFF size leaves out the first 8 bytes: 62 - 8 is 54, so the extent ends at 62,
             // just where the data header starts.
             const auto size = static_cast<std::uint32_t>(b.size() - 8);
             return riff({fmt_chunk, list_chunk, data_chunk}, size);
         }(), WaveError::no_data},
        {"RIFF size cuts the data body", riff({fmt_chunk, data_chunk}, 4 + 26 + 8 + 3),
         WaveError::none, Bytes{1, 2, 3}, true},
        {"RIFF size too small for any chunk", riff({fmt_chunk, data_chunk}, 2), WaveError::no_fmt},
        {"bytes after the RIFF extent", with_trailing(good, Bytes{'d', 'a', 't', 'a', 1, 0, 0, 0, 7}),
         WaveError::none, samples},
        {"first of two data chunks counts", riff({fmt_chunk, data_chunk, {"data", Bytes{9, 9}}}),
         WaveError::none, samples},
    };
}

TEST(WaveChunksTest, OddAndMalformedFiles)
{
    for (const Case& c : cases()) {
        // Names the row in a failure message, since the checks share the same lines for each case.
        SCOPED_TRACE(c.name);
        const WaveChunks w = find_wave_chunks(c.file);
        EXPECT_EQ(w.error, c.error);
        // A failed walk returns empty views, so there are no bytes to compare.
        if (c.error != WaveError::none)
            continue;
        EXPECT_EQ(Bytes(w.data.begin(), w.data.end()), c.data);
        EXPECT_EQ(w.data_cut_short, c.cut);
        // The rows that succeed share one format record, and its full 18 bytes must come back, not
        // just the 16 that pcm_format needs.
        EXPECT_EQ(Bytes(w.fmt.begin(), w.fmt.end()), bank_fmt());
        // Views never leave the bytes given.
        EXPECT_GE(w.data.data(), c.file.data());
        // Equality is allowed: a data chunk at the end of the file has a view that ends with it.
        EXPECT_LE(w.data.data() + w.data.size(), c.file.data() + c.file.size());
    }
}

Bytes fmt_record(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                 std::uint16_t block_align, std::uint16_t bits, std::size_t size = 16)
{
    Bytes b;
    put16(b, tag);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * block_align);
    put16(b, block_align);
    put16(b, bits);
    // Cuts or zero-fills the record: 14 bytes lose the sample width, and 18 gain an extra-format
    // size of 0.
    b.resize(size, 0);
    return b;
}

Bytes extensible(std::uint16_t sub_tag)
{
    // Three bytes for each of two channels give the block size of 6; the 18 bytes leave room for
    // cbSize.
    Bytes b = fmt_record(0xFFFE, 2, 48000, 6, 24, 18);
    b[16] = 22;  // cbSize
    put16(b, 24);
    put32(b, 3);
    // Lands at offset 24, after the valid bits at 18 and the channel mask at 20. The tail then
    // brings the record to 40 bytes, the least pcm_format takes for this tag.
    put16(b, sub_tag);
    const Bytes tail{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

TEST(PcmFormatTest, AcceptsLinearPcmOnly)
{
    struct FormatCase {
        const char* name;
        Bytes record;
        std::optional<PcmFormat> expected;
    };
    // The row without channels has a block size of 0, which agrees with its frame size, so only
    // the check for zero channels can refuse it. Where the block size disagrees, the record says 2
    // but two 16-bit channels need 4.
    const std::vector<FormatCase> table = {
        {"bank samples", bank_fmt(), PcmFormat{11025, 2, 16}},
        {"8-bit mono", fmt_record(1, 1, 8000, 1, 8), PcmFormat{8000, 1, 8}},
        {"24-bit stereo", fmt_record(1, 2, 44100, 6, 24), PcmFormat{44100, 2, 24}},
        {"32-bit 6 channels", fmt_record(1, 6, 48000, 24, 32), PcmFormat{48000, 6, 32}},
        {"extensible PCM", extensible(1), PcmFormat{48000, 2, 24}},
        {"extensible float", extensible(3), std::nullopt},
        {"float tag", fmt_record(3, 2, 44100, 8, 32), std::nullopt},
        {"ADPCM tag", fmt_record(2, 2, 44100, 4, 4), std::nullopt},
        {"12-bit", fmt_record(1, 2, 44100, 4, 12), std::nullopt},
        {"no channels", fmt_record(1, 0, 44100, 0, 16), std::nullopt},
        {"zero rate", fmt_record(1, 2, 0, 4, 16), std::nullopt},
        {"block align disagrees", fmt_record(1, 2, 44100, 2, 16), std::nullopt},
        {"record of 14 bytes", fmt_record(1, 2, 44100, 4, 16, 14), std::nullopt},
    };
    for (const FormatCase& c : table) {
        SCOPED_TRACE(c.name);
        // Compares the optionals whole, so a refusal must be nullopt and an accepted format must
        // match in each field.
        EXPECT_EQ(pcm_format(c.record), c.expected);
    }
}

// What the player is given to open a stream without a sound: a file it takes
// at the format asked for, every sample at the format's silence.
TEST(SilentWaveTest, IsAPlayableFileOfSilence)
{
    for (const PcmFormat format : {PcmFormat{11025, 2, 16}, PcmFormat{8000, 1, 8}, PcmFormat{44100, 2, 24},
                                   PcmFormat{48000, 6, 32}}) {
        SCOPED_TRACE(testing::Message() << format.bits << "-bit, " << format.channels << " channels");
        for (const std::uint32_t frames : {0u, 1u, 4410u}) {
            const Bytes file = silent_wave(format, frames);
            const WaveChunks chunks = find_wave_chunks(file);
            ASSERT_EQ(chunks.error, WaveError::none);
            EXPECT_FALSE(chunks.data_cut_short);
            EXPECT_EQ(pcm_format(chunks.fmt), format);
            EXPECT_EQ(chunks.data.size(), std::max(frames, 1u) * format.frame_bytes());
            const std::uint8_t silence = format.bits == 8 ? 0x80 : 0;
            EXPECT_TRUE(std::all_of(chunks.data.begin(), chunks.data.end(), [&](std::uint8_t b) { return b == silence; }));
            EXPECT_EQ(file.size(), 44 + chunks.data.size()) << "nothing after the samples";
        }
    }
}

}  // namespace
}  // namespace keyharp
