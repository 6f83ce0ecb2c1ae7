#include "soundbank/player/wave.h"

#include <algorithm>
#include <cstring>

namespace keyharp {
namespace {

std::uint32_t le32(const std::uint8_t* p)
{
    // Each byte is widened before its shift: as an int, a top byte of 0x80 or more shifted by 24
    // would reach the sign bit.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

bool is_id(const std::uint8_t* p, const char (&id)[5])
{
    return std::memcmp(p, id, 4) == 0;
}

WaveChunks failed(WaveError error)
{
    WaveChunks result;
    result.error = error;
    return result;
}

constexpr std::uint16_t tag_pcm = 1;
constexpr std::uint16_t tag_extensible = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_PCM without its leading tag: the tail every
// "tag in a GUID" sub-format shares.
constexpr std::uint8_t guid_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

WaveChunks find_wave_chunks(std::span<const std::uint8_t> file)
{
    // 36 is the 12-byte RIFF header, one 8-byte chunk header and a 16-byte format record, so the
    // fixed-offset reads below stay in bounds.
    if (file.size() < 36)
        return failed(WaveError::too_short);
    const std::uint8_t* bytes = file.data();
    if (!is_id(bytes, "RIFF"))
        return failed(WaveError::not_riff);
    if (!is_id(bytes + 8, "WAVE"))
        return failed(WaveError::not_wave);

    // 64-bit offsets: sizes near 4 GiB must not wrap around.
    const std::uint64_t extent = std::min<std::uint64_t>(8ull + le32(bytes + 4), file.size());
    std::optional<std::span<const std::uint8_t>> fmt;
    std::optional<std::span<const std::uint8_t>> data;
    bool data_cut = false;
    std::uint64_t at = 12;
    while (!(fmt && data) && at + 8 <= extent) {
        const std::uint32_t size = le32(bytes + at + 4);
        const std::uint64_t body = at + 8;
        const std::uint64_t claimed_end = body + size;
        const std::uint64_t end = std::min(claimed_end, extent);
        // The loop condition keeps body within extent, and extent is within the file, so the
        // length cannot go negative.
        const auto view = file.subspan(static_cast<std::size_t>(body), static_cast<std::size_t>(end - body));
        if (!fmt && is_id(bytes + at, "fmt ")) {
            fmt = view;
        } else if (!data && is_id(bytes + at, "data")) {
            data = view;
            data_cut = claimed_end > end;
        }
        if (claimed_end > end)
            break;
        // A 7-byte body at 46 ends at 53, and the next header is read from 54.
        at = end + (size & 1u);
    }

    if (!fmt)
        return failed(WaveError::no_fmt);
    if (!data)
        return failed(WaveError::no_data);
    // Also reached when the extent ends right after the data header, whatever size that header
    // claims.
    if (data->empty())
        return failed(WaveError::empty_data);
    WaveChunks result;
    result.fmt = *fmt;
    result.data = *data;
    result.data_cut_short = data_cut;
    return result;
}

std::optional<PcmFormat> pcm_format(std::span<const std::uint8_t> fmt_body)
{
    if (fmt_body.size() < 16)
        return std::nullopt;
    const std::uint8_t* p = fmt_body.data();
    const std::uint16_t tag = le16(p);
    if (tag == tag_extensible) {
        // cbSize >= 22, then valid bits, channel mask and the sub-format GUID.
        if (fmt_body.size() < 40 || le16(p + 16) < 22 || le16(p + 24) != tag_pcm ||
            std::memcmp(p + 26, guid_tail, sizeof guid_tail) != 0)
            return std::nullopt;
    } else if (tag != tag_pcm) {
        return std::nullopt;
    }
    PcmFormat format;
    format.channels = le16(p + 2);
    format.rate = le32(p + 4);
    format.bits = le16(p + 14);
    const std::uint16_t block_align = le16(p + 12);
    if (format.channels == 0 || format.rate == 0)
        return std::nullopt;
    if (format.bits != 8 && format.bits != 16 && format.bits != 24 && format.bits != 32)
        return std::nullopt;
    // Two 16-bit channels need 4. An accepted format therefore has a nonzero frame size that fits
    // in 16 bits.
    if (block_align != format.frame_bytes())
        return std::nullopt;
    return format;
}

std::vector<std::uint8_t> silent_wave(const PcmFormat& format, std::uint32_t frames)
{
    const std::uint32_t data_bytes = std::max<std::uint32_t>(frames, 1) * format.frame_bytes();
    constexpr std::size_t header_bytes = 44;
    // 8-bit samples are unsigned: their silence is the middle value.
    std::vector<std::uint8_t> file(header_bytes + data_bytes, format.bits == 8 ? 0x80 : 0);
    std::size_t at = 0;
    auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file[at++] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    auto tag = [&](const char (&id)[5]) {
        for (int i = 0; i < 4; ++i)
            file[at++] = static_cast<std::uint8_t>(id[i]);
    };
    tag("RIFF");
    put(36 + data_bytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(tag_pcm, 2);
    put(format.channels, 2);
    put(format.rate, 4);
    put(format.rate * format.frame_bytes(), 4);
    put(format.frame_bytes(), 2);
    put(format.bits, 2);
    tag("data");
    put(data_bytes, 4);
    return file;
}

}  // namespace keyharp
