#include "soundbank/player/pulse_lane.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

namespace keyharp::pulse {
namespace {

// How far ahead a stream is fed. A new stream starts within milliseconds
// whatever this is (the server asks for its first bytes at once); larger rides
// out longer stalls of a busy machine, smaller lets a note that joins a
// running stream start sooner. 25 ms gave audible gaps under load.
constexpr pa_usec_t feed_ahead = 60 * PA_USEC_PER_MSEC;
// A voice joining a running stream is placed this long after the sound that
// plays now, to leave the server time to take the rewritten bytes.
constexpr pa_usec_t join_margin = 2 * PA_USEC_PER_MSEC;

pa_sample_format_t sample_format(const PcmFormat& format)
{
    switch (format.bits) {
    case 8: return PA_SAMPLE_U8;
    case 16: return PA_SAMPLE_S16LE;
    case 24: return PA_SAMPLE_S24LE;
    case 32: return PA_SAMPLE_S32LE;
    default: return PA_SAMPLE_INVALID;
    }
}

}  // namespace

std::unique_ptr<Lane> Lane::open(pa_context* context, const PcmFormat& format, DeferEvent& reaper)
{
    pa_sample_spec stream_format{};
    stream_format.format = sample_format(format);
    stream_format.rate = format.rate;
    stream_format.channels = static_cast<std::uint8_t>(std::min<unsigned>(format.channels, 255));
    if (format.channels > PA_CHANNELS_MAX || !lib().pa_sample_spec_valid(&stream_format))
        return nullptr;
    pa_channel_map map;
    lib().pa_channel_map_init_extend(&map, stream_format.channels, PA_CHANNEL_MAP_WAVEEX);

    std::unique_ptr<Lane> lane(new Lane(format, reaper));
    lane->stream_.reset(lib().pa_stream_new(context, "note", &stream_format, &map));
    if (!lane->stream_)
        return nullptr;
    const auto ahead = static_cast<std::uint32_t>(lib().pa_usec_to_bytes(feed_ahead, &stream_format));
    lane->tail_bytes_ = 2 * ahead;
    lane->history_bytes_ = 2 * ahead;
    pa_buffer_attr attr{};
    attr.maxlength = std::numeric_limits<std::uint32_t>::max();
    attr.tlength = ahead;
    attr.prebuf = std::numeric_limits<std::uint32_t>::max();
    attr.minreq = std::numeric_limits<std::uint32_t>::max();
    attr.fragsize = std::numeric_limits<std::uint32_t>::max();
    pa_stream* s = lane->stream_.get();
    lib().pa_stream_set_state_callback(s, &Lane::on_stream_state, lane.get());
    lib().pa_stream_set_write_callback(s, &Lane::on_write, lane.get());
    // The timing flags let a joining voice find what has not played yet.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                      PA_STREAM_AUTO_TIMING_UPDATE);
    if (lib().pa_stream_connect_playback(s, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        lib().pa_stream_set_state_callback(s, nullptr, nullptr);
        lib().pa_stream_set_write_callback(s, nullptr, nullptr);
        return nullptr;
    }
    lane->deadline_ = lib().pa_rtclock_now() + stream_patience;
    return lane;
}

void Lane::add(std::shared_ptr<Voice> voice)
{
    if (state_ == State::playing)
        mix_into_queue(*voice);
    if (dead()) {
        voice->end();
        return;
    }
    voices_.push_back(std::move(voice));
}

// Fed from the write position only, a joining voice would start a whole lead
// (feed_ahead and the sink's latency) late. Instead the queued bytes that have
// not played yet are written again, from about now on, with the voice mixed
// in (a negative relative seek). The voices already there get the very bytes
// they had, so they go on without a seam whatever the server has taken
// meanwhile; where it has already taken some of the rewritten part, only the
// new voice's first moments are lost.
void Lane::mix_into_queue(Voice& voice)
{
    pa_usec_t unplayed = 0;
    int negative = 0;
    if (lib().pa_stream_get_latency(stream_.get(), &unplayed, &negative) < 0 || negative || unplayed <= join_margin)
        return;
    const pa_sample_spec* stream_format = lib().pa_stream_get_sample_spec(stream_.get());
    const std::size_t frame = format_.frame_bytes();
    const std::size_t unplayed_bytes = lib().pa_usec_to_bytes(unplayed - join_margin, stream_format);
    const std::size_t bytes = std::min(unplayed_bytes, history_.size()) / frame * frame;
    if (bytes == 0)
        return;
    const std::span<const std::uint8_t> queued(history_.data() + history_.size() - bytes, bytes);
    std::shared_ptr<Voice> queued_voice;
    try {
        queued_voice = Voice::create(format_, queued, nullptr);
    } catch (const std::bad_alloc&) {
        return;  // the voice joins at the write position
    }
    Voice* both[] = {queued_voice.get(), &voice};
    buffer_.resize(bytes);
    mix_voices(format_, both, buffer_, scratch_);
    if (lib().pa_stream_write(stream_.get(), buffer_.data(), bytes, nullptr, -static_cast<std::int64_t>(bytes),
                              PA_SEEK_RELATIVE) < 0) {
        retire();
        return;
    }
    std::copy(buffer_.begin(), buffer_.end(), history_.end() - static_cast<std::ptrdiff_t>(bytes));
}

void Lane::remember(std::span<const std::uint8_t> written)
{
    history_.insert(history_.end(), written.begin(), written.end());
    // Trimmed now and then rather than at every write.
    if (history_.size() > 2 * history_bytes_)
        history_.erase(history_.begin(), history_.end() - static_cast<std::ptrdiff_t>(history_bytes_));
}

void Lane::end_stopped_voices()
{
    if (dead())
        return;
    // Ending the voices first would leave their sound queued on the server;
    // closing the stream silences it at once.
    const auto stopped = [](const std::shared_ptr<Voice>& v) { return v->stop_requested(); };
    const bool all_stopped =
        std::all_of(voices_.begin(), voices_.end(), stopped) &&
        std::all_of(tails_.begin(), tails_.end(), [&](const Tail& t) { return stopped(t.voice); });
    if (all_stopped) {
        retire();
        return;
    }
    keyharp::end_stopped_voices(voices_);
    keyharp::end_stopped_voices(tails_, [](const Tail& t) { return t.voice; });
}

void Lane::feed(std::size_t requested)
{
    if (state_ == State::connecting)
        state_ = State::playing;
    if (state_ != State::playing)
        return;
    deadline_ = lib().pa_rtclock_now() + stream_patience;
    keyharp::end_stopped_voices(voices_);

    // Never more than the longest voice still has: no trailing silence.
    std::size_t most = 0;
    for (const auto& voice : voices_)
        most = std::max(most, voice->remaining_bytes());
    const std::size_t frame = format_.frame_bytes();
    const std::size_t bytes = std::min(requested, most) / frame * frame;
    if (bytes > 0) {
        mixing_.clear();
        for (const auto& voice : voices_)
            mixing_.push_back(voice.get());
        buffer_.resize(bytes);
        mix_voices(format_, mixing_, buffer_, scratch_);
        if (lib().pa_stream_write(stream_.get(), buffer_.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            retire();
            return;
        }
        written_ += bytes;
        remember(buffer_);
    }

    std::erase_if(voices_, [&](std::shared_ptr<Voice>& v) {
        if (!v->written_out())
            return false;
        tails_.push_back({std::move(v), written_});
        return true;
    });
    std::erase_if(tails_, [&](const Tail& t) {
        if (t.end_at + tail_bytes_ > written_)
            return false;
        t.voice->end();
        return true;
    });
    if (voices_.empty())
        start_drain();
}

void Lane::start_drain()
{
    if (tails_.empty()) {
        retire();
        return;
    }
    state_ = State::draining;
    deadline_ = lib().pa_rtclock_now() + stream_patience;
    drain_.reset(lib().pa_stream_drain(stream_.get(), &Lane::on_drained, this));
    if (!drain_)
        retire();
}

void Lane::retire()
{
    if (dead())
        return;
    state_ = State::dead;
    pa_stream* s = stream_.get();
    lib().pa_stream_set_state_callback(s, nullptr, nullptr);
    lib().pa_stream_set_write_callback(s, nullptr, nullptr);
    if (drain_ && lib().pa_operation_get_state(drain_.get()) == PA_OPERATION_RUNNING)
        lib().pa_operation_cancel(drain_.get());
    if (PA_STREAM_IS_GOOD(lib().pa_stream_get_state(s)))
        lib().pa_stream_disconnect(s);
    for (auto& voice : std::exchange(voices_, {}))
        voice->end();
    for (auto& tail : std::exchange(tails_, {}))
        tail.voice->end();
    reaper_.enable(true);
}

void Lane::on_stream_state(pa_stream* s, void* lane)
{
    const pa_stream_state_t state = lib().pa_stream_get_state(s);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        static_cast<Lane*>(lane)->retire();
}

void Lane::on_write(pa_stream*, std::size_t bytes, void* lane)
{
    static_cast<Lane*>(lane)->feed(bytes);
}

void Lane::on_drained(pa_stream*, int, void* lane)
{
    static_cast<Lane*>(lane)->retire();
}

}  // namespace keyharp::pulse
