/*
 * Runs the wave reader and the voices on the bytes and holds their results against values worked
 * out here separately. The header alone fixes the expected error; then the fmt and data views must
 * be real chunk bodies, the format must match its record, and the samples must come out of one
 * voice unchanged and out of two as a clipped sum. Report keeps the first failure. The early
 * returns matter, because later steps read through views that earlier ones have checked.
 */
#include "tests/fuzz/wave_target.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "soundbank/player/player_voice.h"

namespace keyharp::fuzz {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Keeps the first failed property.
class Report {
public:
    explicit Report(std::string& out) : out_(out) {}
    // The result is this check's own, whatever failed before, so callers can use it to guard the
    // reads that follow.
    bool check(bool ok, const char* what)
    {
        if (!ok && out_.empty())
            out_ = what;
        return ok;
    }

private:
    std::string& out_;
};

std::uint32_t le32(const std::uint8_t* p)
{
    // Widening before the shift matters for the top byte: as a promoted int, 0x80 shifted by 24
    // would not fit. The bytes 24 01 00 00 in hex give 0x124.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// By address, so that a view pointing anywhere at all is caught, not read.
bool inside(Bytes part, Bytes whole)
{
    const auto begin = reinterpret_cast<std::uintptr_t>(whole.data());
    const auto end = begin + whole.size();
    const auto at = reinterpret_cast<std::uintptr_t>(part.data());
    // Testing at <= end first keeps end - at from wrapping, and comparing sizes avoids the
    // overflow that at + size could have. With whole at 1000 to 1100, a part of 20 bytes at 1090
    // fails, as 10 are left. An empty part at the very end passes.
    return at >= begin && at <= end && part.size() <= end - at;
}

// A view the walk gave must be the body of a chunk with that id, at an even
// offset (chunks follow each other with a pad byte after odd bodies), as long
// as its size field says unless the RIFF extent cuts it. Says whether it was cut.
bool check_body(Report& report, Bytes file, Bytes body, const char (&id)[5], std::uint64_t extent)
{
    if (!report.check(inside(body, file), "a chunk view lies outside the bytes given"))
        return false;
    const auto offset = static_cast<std::uint64_t>(body.data() - file.data());
    // Twenty is the 12-byte RIFF header plus one 8-byte chunk header. This also makes the reads at
    // offset - 8 and offset - 4 valid and keeps extent - offset from going below zero.
    if (!report.check(offset >= 20 && offset % 2 == 0 && offset <= extent,
                      "a chunk body starts where no chunk header can stand before it"))
        return false;
    report.check(std::memcmp(file.data() + offset - 8, id, 4) == 0, "a view is not the body of a chunk with its id");
    const std::uint32_t claimed = le32(file.data() + offset - 4);
    // With an extent of 100, a body at 44 and a size field of 80, the view must be 56 bytes long
    // and the chunk counts as cut.
    report.check(body.size() == std::min<std::uint64_t>(claimed, extent - offset),
                 "a chunk view is not as long as its size field or the RIFF extent allows");
    return claimed > extent - offset;
}

void check_format(Report& report, Bytes record, const std::optional<PcmFormat>& format)
{
    // No format is a valid answer for any record, so there is nothing to compare.
    if (!format)
        return;
    // The fields read below reach up to byte 15.
    if (!report.check(record.size() >= 16, "a format was read from a record shorter than 16 bytes"))
        return;
    const std::uint8_t* p = record.data();
    const std::uint16_t tag = le16(p);
    report.check(tag == 1 || (tag == 0xFFFE && record.size() >= 40), "a format was read from a tag that is not PCM");
    report.check(format->channels == le16(p + 2) && format->rate == le32(p + 4) && format->bits == le16(p + 14),
                 "the format read differs from the record");
    report.check(format->channels > 0 && format->rate > 0, "a format without channels or rate");
    report.check(format->bits == 8 || format->bits == 16 || format->bits == 24 || format->bits == 32,
                 "a format with a sample width that cannot be played");
    report.check(le16(p + 12) == format->frame_bytes(), "a format whose block size does not match its frames");
}

std::int64_t sample_value(const std::uint8_t* p, unsigned width)
{
    // Samples of 8 bits are stored unsigned around 128; wider ones are signed and little-endian.
    if (width == 1)
        return std::int64_t{p[0]} - 128;
    std::uint64_t u = 0;
    for (unsigned i = 0; i < width; ++i)
        u |= std::uint64_t{p[i]} << (8 * i);
    const std::uint64_t top_bit = std::uint64_t{1} << (8 * width - 1);
    // Sign extension by hand: the bytes 00 80 at width 2 give 32768, which has the top bit set, so
    // 65536 is taken off and the value is -32768.
    return (u & top_bit) ? static_cast<std::int64_t>(u) - static_cast<std::int64_t>(top_bit << 1)
                         : static_cast<std::int64_t>(u);
}

// Fills buffers from voices as an output would, until each has given all it has.
std::vector<std::uint8_t> drain(const PcmFormat& format, std::span<Voice* const> voices, std::size_t buffer_bytes,
                                std::size_t at_most)
{
    std::vector<std::uint8_t> buffer(buffer_bytes);
    std::vector<std::uint8_t> played;
    std::vector<std::int64_t> scratch;
    const auto pending = [&] {
        return std::any_of(voices.begin(), voices.end(), [](Voice* v) { return v->remaining_bytes() > 0; });
    };
    // The bound ends the loop even if a voice never reports that it is done. Whole buffers are
    // appended, so the result can run past at_most by less than one buffer.
    while (pending() && played.size() < at_most) {
        mix_voices(format, voices, buffer, scratch);
        played.insert(played.end(), buffer.begin(), buffer.end());
    }
    return played;
}

// The voice play_sample would start: its copy, played alone, and mixed with
// a second voice of the same samples.
void check_voice(Report& report, const PcmFormat& format, Bytes data)
{
    const std::size_t frame = format.frame_bytes();
    // Ten bytes in frames of 4 give 8; the last two belong to no frame and must not be in the
    // voice's copy.
    const std::size_t whole = data.size() / frame * frame;
    // Whole frames, and a few kilobytes as an output asks for them.
    const std::size_t buffer_bytes = frame * std::max<std::size_t>(1, 4096 / frame);
    const std::uint8_t silence = silence_byte(format);

    const auto alone = Voice::create(format, data, {});
    if (!report.check(alone->size_bytes() == whole && whole > 0, "the voice's copy is not the whole frames of the data"))
        return;
    Voice* one[] = {alone.get()};
    // A voice that ends properly needs less than whole + buffer_bytes, as only its last buffer is
    // partly filled. The limit therefore stops nothing but a voice that fails to run out.
    const auto played = drain(format, one, buffer_bytes, whole + buffer_bytes);
    report.check(alone->written_out(), "a voice played alone does not run out");
    // The size is tested first, so equal does not read past the end of played.
    report.check(played.size() >= whole && std::equal(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(whole),
                                                      played.begin()),
                 "a voice alone does not play its samples as stored");
    // The min keeps the start within played when too little came out.
    report.check(std::all_of(played.begin() + static_cast<std::ptrdiff_t>(std::min(whole, played.size())),
                             played.end(), [&](std::uint8_t b) { return b == silence; }),
                 "the buffer after a voice's last sample is not silence");

    // Two new voices are needed, as the first has been played to its end.
    const auto first = Voice::create(format, data, {});
    const auto second = Voice::create(format, data, {});
    Voice* two[] = {first.get(), second.get()};
    const auto mixed = drain(format, two, buffer_bytes, whole + buffer_bytes);
    const unsigned width = format.bits / 8u;
    const std::int64_t top = (std::int64_t{1} << (8 * width - 1)) - 1;
    bool sums = mixed.size() >= whole;
    for (std::size_t i = 0; sums && i + width <= whole; i += width) {
        // At 16 bits two samples of 20000 make 40000, clipped to 32767, and two of -20000 give
        // -32768. Sums are taken in 64 bits, so doubling a 32-bit sample cannot overflow.
        const std::int64_t expected = std::clamp<std::int64_t>(2 * sample_value(data.data() + i, width), -top - 1, top);
        sums = sample_value(mixed.data() + i, width) == expected;
    }
    report.check(sums, "two voices do not mix to the clipped sum of their samples");
}

}  // namespace

WaveOutcome run_wave_target(Bytes file)
{
    WaveOutcome outcome;
    Report report(outcome.violation);

    const WaveChunks chunks = find_wave_chunks(file);
    outcome.error = chunks.error;

    // The header alone decides these three, in this order.
    WaveError header = WaveError::none;
    if (file.size() < 36)
        header = WaveError::too_short;
    else if (std::memcmp(file.data(), "RIFF", 4) != 0)
        header = WaveError::not_riff;
    else if (std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        header = WaveError::not_wave;
    // A good header rules out just these three errors; the chunks after it may still be refused
    // for another reason.
    if (header != WaveError::none)
        report.check(chunks.error == header, "a bad header gives the wrong error");
    else
        report.check(chunks.error != WaveError::too_short && chunks.error != WaveError::not_riff &&
                         chunks.error != WaveError::not_wave,
                     "a good header is refused");

    // Any bytes at all may be taken for a format record.
    check_format(report, file, pcm_format(file));

    if (chunks.error != WaveError::none) {
        report.check(chunks.fmt.empty() && chunks.data.empty() && !chunks.data_cut_short,
                     "a refused file still gives views");
        return outcome;
    }
    report.check(!chunks.data.empty(), "a file without sample bytes is accepted");
    // The size field leaves out the first 8 bytes: 36 means 44, or less if the file ends sooner.
    // The sum is done in 64 bits because a field near the 32-bit maximum would wrap.
    const std::uint64_t extent = std::min<std::uint64_t>(8ull + le32(file.data() + 4), file.size());
    check_body(report, file, chunks.fmt, "fmt ", extent);
    const bool cut = check_body(report, file, chunks.data, "data", extent);
    report.check(cut == chunks.data_cut_short, "data_cut_short does not say whether the data chunk was cut");
    // Past this point the views are read and played, so they must have passed as chunk bodies.
    if (!outcome.violation.empty())
        return outcome;
    // Either chunk may come first, and touching ends are no overlap.
    report.check(chunks.fmt.data() + chunks.fmt.size() <= chunks.data.data() ||
                     chunks.data.data() + chunks.data.size() <= chunks.fmt.data(),
                 "the fmt and data views overlap");

    const std::optional<PcmFormat> format = pcm_format(chunks.fmt);
    check_format(report, chunks.fmt, format);
    // What play_sample asks before it starts a voice.
    outcome.playable = format && chunks.data.size() >= format->frame_bytes();
    // check_voice divides by the frame size and expects at least one whole frame, hence both
    // conditions.
    if (outcome.playable && outcome.violation.empty())
        check_voice(report, *format, chunks.data);
    return outcome;
}

}  // namespace keyharp::fuzz
