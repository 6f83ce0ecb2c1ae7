#include "soundbank/pulse_output.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace keyharp {
namespace {

// How far ahead a stream is fed. A new stream starts within milliseconds
// whatever this is (the server asks for its first bytes at once); larger rides
// out longer stalls of a busy machine, smaller lets a note that joins a
// running stream start sooner. 25 ms gave audible gaps under load.
constexpr pa_usec_t feed_ahead = 60 * PA_USEC_PER_MSEC;
// How long the server may leave the connection set-up or a query unanswered
// before we give it up as hung. A running server answers in milliseconds.
constexpr pa_usec_t server_patience = 1 * PA_USEC_PER_SEC;
// How long a stream may go without being set up, asking for data or finishing
// its drain while the server itself still answers. Generous: a sink may hold
// seconds of sound ahead (an idle null sink does), and asks for nothing then.
constexpr pa_usec_t stream_patience = 5 * PA_USEC_PER_SEC;
constexpr pa_usec_t watch_period = 100 * PA_USEC_PER_MSEC;

struct MainloopDeleter {
    void operator()(pa_threaded_mainloop* m) const
    {
        pa_threaded_mainloop_stop(m);
        pa_threaded_mainloop_free(m);
    }
};
using Mainloop = std::unique_ptr<pa_threaded_mainloop, MainloopDeleter>;

// Unreferences only; callbacks are cleared and the connection closed when the
// owner retires the context, which may happen inside its own callbacks.
struct ContextDeleter {
    void operator()(pa_context* c) const { pa_context_unref(c); }
};
using Context = std::unique_ptr<pa_context, ContextDeleter>;

struct StreamDeleter {
    void operator()(pa_stream* s) const { pa_stream_unref(s); }
};
using Stream = std::unique_ptr<pa_stream, StreamDeleter>;

struct OperationDeleter {
    void operator()(pa_operation* o) const
    {
        if (pa_operation_get_state(o) == PA_OPERATION_RUNNING)
            pa_operation_cancel(o);
        pa_operation_unref(o);
    }
};
using Operation = std::unique_ptr<pa_operation, OperationDeleter>;

class TimeEvent {
public:
    TimeEvent() = default;
    TimeEvent(pa_mainloop_api* api, pa_time_event* event) : api_(api), event_(event) {}
    TimeEvent(TimeEvent&& other) noexcept
        : api_(other.api_), event_(std::exchange(other.event_, nullptr))
    {
    }
    TimeEvent& operator=(TimeEvent&& other) noexcept
    {
        if (this != &other) {
            reset();
            api_ = other.api_;
            event_ = std::exchange(other.event_, nullptr);
        }
        return *this;
    }
    TimeEvent(const TimeEvent&) = delete;
    TimeEvent& operator=(const TimeEvent&) = delete;
    ~TimeEvent() { reset(); }

    pa_time_event* get() const { return event_; }
    void reset()
    {
        if (event_)
            api_->time_free(std::exchange(event_, nullptr));
    }

private:
    pa_mainloop_api* api_ = nullptr;
    pa_time_event* event_ = nullptr;
};

class DeferEvent {
public:
    DeferEvent(pa_mainloop_api* api, pa_defer_event* event) : api_(api), event_(event) {}
    DeferEvent(const DeferEvent&) = delete;
    DeferEvent& operator=(const DeferEvent&) = delete;
    ~DeferEvent()
    {
        if (event_)
            api_->defer_free(event_);
    }
    void enable(bool on) { api_->defer_enable(event_, on ? 1 : 0); }

private:
    pa_mainloop_api* api_;
    pa_defer_event* event_;
};

class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* m) : m_(m) { pa_threaded_mainloop_lock(m_); }
    ~MainloopLock() { pa_threaded_mainloop_unlock(m_); }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* m_;
};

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

class PulseOutput;

// One server stream and the voices mixed into it.
struct Lane {
    enum class State { connecting, playing, draining, dead };

    PulseOutput* owner = nullptr;
    PcmFormat format;
    Stream stream;
    Operation drain;
    State state = State::connecting;
    pa_usec_t deadline = 0;
    std::uint64_t written = 0;
    std::size_t tail_bytes = 0;
    std::vector<std::shared_ptr<Voice>> voices;  // still being fed
    // Fed in full; their last bytes may still be playing, until the stream has
    // been fed tail_bytes past end_at or drains.
    struct Tail {
        std::shared_ptr<Voice> voice;
        std::uint64_t end_at;
    };
    std::vector<Tail> tails;
    std::vector<Voice*> mixing;
    std::vector<std::uint8_t> buffer;
    std::vector<std::int64_t> scratch;
};

class PulseOutput final : public AudioOutput {
public:
    static std::unique_ptr<PulseOutput> create(const PulseOutputOptions& options);
    ~PulseOutput() override;

    void start(std::shared_ptr<Voice> voice) override;
    void stop_requested_voices() override;
    void shut_down() override;

private:
    PulseOutput(const PulseOutputOptions& options, Mainloop mainloop);

    pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(mainloop_.get()); }

    // Everything below runs with the main loop locked.
    void connect();
    void lose_connection();
    void place(std::shared_ptr<Voice> voice);
    Lane* open_lane(const PcmFormat& format);
    void feed(Lane& lane, std::size_t requested);
    void start_drain(Lane& lane);
    void retire(Lane& lane);
    void arm_watch();
    void watch();
    void reap();

    static void on_context_state(pa_context* c, void* self);
    static void on_stream_state(pa_stream* s, void* lane);
    static void on_write(pa_stream* s, std::size_t bytes, void* lane);
    static void on_drained(pa_stream* s, int success, void* lane);
    static void on_watch(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
    static void on_reap(pa_mainloop_api*, pa_defer_event*, void* self);

    const PulseOutputOptions options_;
    Mainloop mainloop_;
    DeferEvent reaper_;
    Context context_;
    bool ready_ = false;
    bool shut_down_ = false;
    pa_usec_t connect_deadline_ = 0;
    TimeEvent watch_;  // armed while anything waits on the server
    bool watch_armed_ = false;
    // A query sent while streams live: left unanswered, the server is hung.
    Operation ping_;
    pa_usec_t ping_sent_ = 0;
    std::vector<std::shared_ptr<Voice>> waiting_;  // for the connection
    std::vector<std::unique_ptr<Lane>> lanes_;
    // Handles given up inside their own callbacks, released on the next turn.
    std::vector<Context> dead_contexts_;
};

std::unique_ptr<PulseOutput> PulseOutput::create(const PulseOutputOptions& options)
{
    Mainloop mainloop(pa_threaded_mainloop_new());
    if (!mainloop)
        return nullptr;
    pa_threaded_mainloop_set_name(mainloop.get(), "keyharp-audio");
    std::unique_ptr<PulseOutput> output(new PulseOutput(options, std::move(mainloop)));
    if (pa_threaded_mainloop_start(output->mainloop_.get()) < 0)
        return nullptr;
    return output;
}

PulseOutput::PulseOutput(const PulseOutputOptions& options, Mainloop mainloop)
    : options_(options),
      mainloop_(std::move(mainloop)),
      reaper_(api(), api()->defer_new(api(), &PulseOutput::on_reap, this))
{
    reaper_.enable(false);
}

PulseOutput::~PulseOutput()
{
    {
        MainloopLock lock(mainloop_.get());
        lose_connection();
        reap();
        watch_.reset();
    }
    // The loop's thread must be gone before the events it runs are freed.
    pa_threaded_mainloop_stop(mainloop_.get());
}

void PulseOutput::start(std::shared_ptr<Voice> voice)
{
    MainloopLock lock(mainloop_.get());
    if (!context_ && !shut_down_)
        connect();
    if (!context_) {
        voice->end();
        return;
    }
    if (!ready_) {
        waiting_.push_back(std::move(voice));
        return;
    }
    place(std::move(voice));
}

void PulseOutput::stop_requested_voices()
{
    MainloopLock lock(mainloop_.get());
    const auto end_stopped = [](auto& list, auto voice_of) {
        std::erase_if(list, [&](auto& item) {
            Voice& voice = *voice_of(item);
            if (!voice.stop_requested())
                return false;
            voice.end();
            return true;
        });
    };
    end_stopped(waiting_, [](auto& v) { return v; });
    for (auto& lane : lanes_) {
        if (lane->state == Lane::State::dead)
            continue;
        // Ending the voices first would leave their sound queued on the
        // server; closing the stream silences it at once.
        const auto stopped = [](const std::shared_ptr<Voice>& v) { return v->stop_requested(); };
        const bool all_stopped = std::all_of(lane->voices.begin(), lane->voices.end(), stopped) &&
                                 std::all_of(lane->tails.begin(), lane->tails.end(),
                                             [&](const Lane::Tail& t) { return stopped(t.voice); });
        if (all_stopped) {
            retire(*lane);
            continue;
        }
        end_stopped(lane->voices, [](auto& v) { return v; });
        end_stopped(lane->tails, [](auto& t) { return t.voice; });
    }
}

void PulseOutput::shut_down()
{
    {
        MainloopLock lock(mainloop_.get());
        if (shut_down_)
            return;
        shut_down_ = true;
        lose_connection();
    }
    // The loop's thread only polls; it wakes and ends at once.
    pa_threaded_mainloop_stop(mainloop_.get());
}

void PulseOutput::connect()
{
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Keyharp");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "keyharp");
    context_.reset(pa_context_new_with_proplist(api(), "Keyharp", props));
    pa_proplist_free(props);
    if (!context_)
        return;
    ready_ = false;
    pa_context_set_state_callback(context_.get(), &PulseOutput::on_context_state, this);
    // Without NOAUTOSPAWN a missing server would be started behind our back.
    if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        lose_connection();
        return;
    }
    if (!context_)  // failed inside the call
        return;
    connect_deadline_ = pa_rtclock_now() + server_patience;
    watch_ = TimeEvent(api(), pa_context_rttime_new(context_.get(), pa_rtclock_now() + watch_period,
                                                    &PulseOutput::on_watch, this));
    watch_armed_ = true;
}

void PulseOutput::arm_watch()
{
    if (watch_armed_ || !watch_.get())
        return;
    pa_context_rttime_restart(context_.get(), watch_.get(), pa_rtclock_now() + watch_period);
    watch_armed_ = true;
}

void PulseOutput::lose_connection()
{
    ready_ = false;
    for (auto& voice : std::exchange(waiting_, {}))
        voice->end();
    for (auto& lane : lanes_)
        retire(*lane);
    watch_.reset();
    watch_armed_ = false;
    ping_.reset();
    if (context_) {
        pa_context_set_state_callback(context_.get(), nullptr, nullptr);
        pa_context_disconnect(context_.get());
        dead_contexts_.push_back(std::move(context_));
    }
    reaper_.enable(true);
}

void PulseOutput::place(std::shared_ptr<Voice> voice)
{
    if (voice->stop_requested()) {
        voice->end();
        return;
    }
    const std::size_t streams = static_cast<std::size_t>(std::count_if(
        lanes_.begin(), lanes_.end(), [](const auto& l) { return l->state != Lane::State::dead; }));
    Lane* lane = nullptr;
    if (streams >= options_.max_streams) {
        // The fewest voices: their sum stays furthest from clipping.
        for (auto& candidate : lanes_) {
            const bool open = candidate->state == Lane::State::connecting ||
                              candidate->state == Lane::State::playing;
            if (open && candidate->format == voice->format() &&
                (!lane || candidate->voices.size() < lane->voices.size()))
                lane = candidate.get();
        }
    }
    // Past the share only when no stream of this format takes more voices.
    if (!lane)
        lane = open_lane(voice->format());
    if (!lane) {
        voice->end();  // a format the server refuses
        return;
    }
    lane->voices.push_back(std::move(voice));
}

Lane* PulseOutput::open_lane(const PcmFormat& format)
{
    pa_sample_spec spec{};
    spec.format = sample_format(format);
    spec.rate = format.rate;
    spec.channels = static_cast<std::uint8_t>(std::min<unsigned>(format.channels, 255));
    if (format.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
        return nullptr;
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX);

    auto lane = std::make_unique<Lane>();
    lane->owner = this;
    lane->format = format;
    lane->stream.reset(pa_stream_new(context_.get(), "note", &spec, &map));
    if (!lane->stream)
        return nullptr;
    const auto ahead = static_cast<std::uint32_t>(pa_usec_to_bytes(feed_ahead, &spec));
    lane->tail_bytes = 2 * ahead;
    pa_buffer_attr attr{};
    attr.maxlength = std::numeric_limits<std::uint32_t>::max();
    attr.tlength = ahead;
    attr.prebuf = std::numeric_limits<std::uint32_t>::max();
    attr.minreq = std::numeric_limits<std::uint32_t>::max();
    attr.fragsize = std::numeric_limits<std::uint32_t>::max();
    pa_stream_set_state_callback(lane->stream.get(), &PulseOutput::on_stream_state, lane.get());
    pa_stream_set_write_callback(lane->stream.get(), &PulseOutput::on_write, lane.get());
    if (pa_stream_connect_playback(lane->stream.get(), nullptr, &attr, PA_STREAM_ADJUST_LATENCY,
                                   nullptr, nullptr) < 0) {
        pa_stream_set_state_callback(lane->stream.get(), nullptr, nullptr);
        pa_stream_set_write_callback(lane->stream.get(), nullptr, nullptr);
        return nullptr;
    }
    lane->deadline = pa_rtclock_now() + stream_patience;
    lanes_.push_back(std::move(lane));
    arm_watch();
    return lanes_.back().get();
}

void PulseOutput::feed(Lane& lane, std::size_t requested)
{
    if (lane.state == Lane::State::connecting)
        lane.state = Lane::State::playing;
    if (lane.state != Lane::State::playing)
        return;
    lane.deadline = pa_rtclock_now() + stream_patience;
    std::erase_if(lane.voices, [](const std::shared_ptr<Voice>& v) {
        if (!v->stop_requested())
            return false;
        v->end();
        return true;
    });

    // Never more than the longest voice still has: no trailing silence.
    std::size_t most = 0;
    for (const auto& voice : lane.voices)
        most = std::max(most, voice->remaining_bytes());
    const std::size_t frame = lane.format.frame_bytes();
    const std::size_t bytes = std::min(requested, most) / frame * frame;
    if (bytes > 0) {
        lane.mixing.clear();
        for (const auto& voice : lane.voices)
            lane.mixing.push_back(voice.get());
        lane.buffer.resize(bytes);
        mix_voices(lane.format, lane.mixing, lane.buffer, lane.scratch);
        if (pa_stream_write(lane.stream.get(), lane.buffer.data(), bytes, nullptr, 0,
                            PA_SEEK_RELATIVE) < 0) {
            retire(lane);
            return;
        }
        lane.written += bytes;
    }

    std::erase_if(lane.voices, [&](std::shared_ptr<Voice>& v) {
        if (!v->written_out())
            return false;
        lane.tails.push_back({std::move(v), lane.written});
        return true;
    });
    std::erase_if(lane.tails, [&](const Lane::Tail& t) {
        if (t.end_at + lane.tail_bytes > lane.written)
            return false;
        t.voice->end();
        return true;
    });
    if (lane.voices.empty())
        start_drain(lane);
}

void PulseOutput::start_drain(Lane& lane)
{
    if (lane.tails.empty()) {
        retire(lane);
        return;
    }
    lane.state = Lane::State::draining;
    lane.deadline = pa_rtclock_now() + stream_patience;
    lane.drain.reset(pa_stream_drain(lane.stream.get(), &PulseOutput::on_drained, &lane));
    if (!lane.drain)
        retire(lane);
}

void PulseOutput::retire(Lane& lane)
{
    if (lane.state == Lane::State::dead)
        return;
    lane.state = Lane::State::dead;
    pa_stream* s = lane.stream.get();
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_write_callback(s, nullptr, nullptr);
    if (lane.drain && pa_operation_get_state(lane.drain.get()) == PA_OPERATION_RUNNING)
        pa_operation_cancel(lane.drain.get());
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
        pa_stream_disconnect(s);
    for (auto& voice : std::exchange(lane.voices, {}))
        voice->end();
    for (auto& tail : std::exchange(lane.tails, {}))
        tail.voice->end();
    reaper_.enable(true);
}

void PulseOutput::watch()
{
    const pa_usec_t now = pa_rtclock_now();
    const bool pinging = ping_ && pa_operation_get_state(ping_.get()) == PA_OPERATION_RUNNING;
    bool hung = (!ready_ && now > connect_deadline_) || (pinging && now > ping_sent_ + server_patience);
    for (const auto& lane : lanes_)
        hung = hung || (lane->state != Lane::State::dead && now > lane->deadline);
    if (hung) {
        // Give the connection up with everything on it; the next note
        // connects anew.
        lose_connection();
        return;
    }
    watch_armed_ = false;
    // An idle connection needs no watching, and no wake-ups.
    const bool busy = std::any_of(lanes_.begin(), lanes_.end(), [](const auto& l) {
        return l->state != Lane::State::dead;
    });
    if (ready_ && busy && !pinging) {
        ping_.reset(pa_context_get_server_info(context_.get(), [](pa_context*, const pa_server_info*, void*) {}, nullptr));
        ping_sent_ = now;
    }
    if (!ready_ || busy)
        arm_watch();
}

void PulseOutput::reap()
{
    reaper_.enable(false);
    std::erase_if(lanes_, [](const auto& l) { return l->state == Lane::State::dead; });
    dead_contexts_.clear();
}

void PulseOutput::on_context_state(pa_context* c, void* self_ptr)
{
    auto* self = static_cast<PulseOutput*>(self_ptr);
    if (c != self->context_.get())
        return;
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        self->ready_ = true;
        for (auto& voice : std::exchange(self->waiting_, {}))
            self->place(std::move(voice));
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        self->lose_connection();
        break;
    default:
        break;
    }
}

void PulseOutput::on_stream_state(pa_stream* s, void* lane_ptr)
{
    auto& lane = *static_cast<Lane*>(lane_ptr);
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        lane.owner->retire(lane);
}

void PulseOutput::on_write(pa_stream*, std::size_t bytes, void* lane_ptr)
{
    auto& lane = *static_cast<Lane*>(lane_ptr);
    lane.owner->feed(lane, bytes);
}

void PulseOutput::on_drained(pa_stream*, int, void* lane_ptr)
{
    auto& lane = *static_cast<Lane*>(lane_ptr);
    lane.owner->retire(lane);
}

void PulseOutput::on_watch(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
{
    static_cast<PulseOutput*>(self)->watch();
}

void PulseOutput::on_reap(pa_mainloop_api*, pa_defer_event*, void* self)
{
    static_cast<PulseOutput*>(self)->reap();
}

// When the sound system cannot be used at all: every voice ends at once.
class SilentOutput final : public AudioOutput {
public:
    void start(std::shared_ptr<Voice> voice) override { voice->end(); }
    void stop_requested_voices() override {}
    void shut_down() override {}
};

}  // namespace

#if defined(__SANITIZE_THREAD__)
// libpulse hands packets and memory blocks between threads, and between
// contexts, through lock-free free lists in code the thread sanitizer does not
// instrument; it cannot see those hand-overs and reports races inside libpulse.
extern "C" const char* __tsan_default_suppressions()
{
    // Named functions rather than the whole library: our own callbacks run
    // below libpulse frames, and their races must still be reported.
    return "race:pa_mutex_lock\n"
           "race:pa_packet_new_data\n"
           "race:pa_srbchannel_read\n"
           "race:pa_srbchannel_write\n";
}
#endif

std::unique_ptr<AudioOutput> make_pulse_output(const PulseOutputOptions& options)
{
    return PulseOutput::create(options);
}

std::unique_ptr<AudioOutput> make_platform_audio_output()
{
    if (auto output = make_pulse_output())
        return output;
    return std::make_unique<SilentOutput>();
}

}  // namespace keyharp
