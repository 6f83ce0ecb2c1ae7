// The platform's output on Linux: PulseAudio (PipeWire desktops serve the
// same protocol), or silence without it.
//
// One context on one threaded main loop serves every note. The server mixes
// at most 32 streams per sink and silently drops or delays the rest, so notes
// get a stream of their own only up to a share of that (the fastest start);
// past it a new note is mixed in-process into a running stream of the same
// format. A new stream sounds as soon as its first small write arrives; from
// then on it is kept about 60 ms ahead: enough to ride out a busy machine
// without gaps. A note that joins a running stream is mixed into the part of
// that lead that has not played yet, rewritten in place, so it starts within
// milliseconds too.
//
// Nothing here ever waits on the server: connecting, stream set-up and
// playback run on the main loop's thread, watched by a timer that gives up on
// a server that does not answer within about a second. A lost server ends
// every voice silently; the next note connects anew. The server is the one
// libpulse finds by default (PULSE_SERVER, client.conf), never autospawned.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "soundbank/player/audio_output.h"
#include "soundbank/player/pulse_handles.h"
#include "soundbank/player/pulse_lane.h"
#include "soundbank/player/pulse_library.h"
#include "soundbank/player/silent_output.h"
#include "soundbank/player/sound_trouble.h"

namespace keyharp {
namespace {

using pulse::Context;
using pulse::lib;
using pulse::DeferEvent;
using pulse::Lane;
using pulse::Mainloop;
using pulse::MainloopLock;
using pulse::Operation;
using pulse::TimeEvent;

// How long the server may leave the connection set-up or a query unanswered
// before we give it up as hung. A running server answers in milliseconds.
constexpr pa_usec_t server_patience = 1 * PA_USEC_PER_SEC;
constexpr pa_usec_t watch_period = 100 * PA_USEC_PER_MSEC;
// Streams of our own at once, a share of the 32 the server mixes per sink,
// before new notes are mixed into running ones.
constexpr std::size_t max_own_streams = 16;

// The connection's life: connecting, handing each voice a stream, watching
// a server that stops answering, and giving the connection up.
class PulseOutput final : public AudioOutput {
public:
    // Null when libpulse cannot be loaded or cannot even start its main loop
    // thread. Any thread.
    static std::unique_ptr<PulseOutput> create();
    ~PulseOutput() override;

    void start(std::shared_ptr<Voice> voice) override;
    void stop_requested_voices() override;
    void shut_down() override;

private:
    explicit PulseOutput(Mainloop mainloop);

    pa_mainloop_api* api() const { return lib().pa_threaded_mainloop_get_api(mainloop_.get()); }

    // Everything below runs with the main loop locked.
    void connect();
    void lose_connection();
    void place(std::shared_ptr<Voice> voice);
    void arm_watch();
    void watch();
    void reap();

    static void on_context_state(pa_context* c, void* self);
    static void on_watch(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
    static void on_reap(pa_mainloop_api*, pa_defer_event*, void* self);

    Mainloop mainloop_;
    DeferEvent reaper_;
    Context context_;
    bool ready_ = false;
    bool ever_ready_ = false;  // some connection of this output's was ready once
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

std::unique_ptr<PulseOutput> PulseOutput::create()
{
    if (pulse::load_library() == nullptr)
        return nullptr;
    Mainloop mainloop(lib().pa_threaded_mainloop_new());
    if (!mainloop)
        return nullptr;
    lib().pa_threaded_mainloop_set_name(mainloop.get(), "keyharp-audio");
    std::unique_ptr<PulseOutput> output(new PulseOutput(std::move(mainloop)));
    if (lib().pa_threaded_mainloop_start(output->mainloop_.get()) < 0)
        return nullptr;
    return output;
}

PulseOutput::PulseOutput(Mainloop mainloop)
    : mainloop_(std::move(mainloop)),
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
    lib().pa_threaded_mainloop_stop(mainloop_.get());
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
    end_stopped_voices(waiting_);
    for (auto& lane : lanes_)
        lane->end_stopped_voices();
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
    lib().pa_threaded_mainloop_stop(mainloop_.get());
}

void PulseOutput::connect()
{
    pa_proplist* props = lib().pa_proplist_new();
    lib().pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Keyharp");
    lib().pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "keyharp");
    context_.reset(lib().pa_context_new_with_proplist(api(), "Keyharp", props));
    lib().pa_proplist_free(props);
    if (!context_)
        return;
    ready_ = false;
    lib().pa_context_set_state_callback(context_.get(), &PulseOutput::on_context_state, this);
    // Without NOAUTOSPAWN a missing server would be started behind our back.
    if (lib().pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        lose_connection();
        if (!ever_ready_)
            report_sound_unavailable();
        return;
    }
    if (!context_)  // failed inside the call
        return;
    connect_deadline_ = lib().pa_rtclock_now() + server_patience;
    watch_ = TimeEvent(api(), lib().pa_context_rttime_new(context_.get(), lib().pa_rtclock_now() + watch_period,
                                                          &PulseOutput::on_watch, this));
    watch_armed_ = true;
}

void PulseOutput::arm_watch()
{
    if (watch_armed_ || !watch_.get())
        return;
    lib().pa_context_rttime_restart(context_.get(), watch_.get(), lib().pa_rtclock_now() + watch_period);
    watch_armed_ = true;
}

void PulseOutput::lose_connection()
{
    ready_ = false;
    for (auto& voice : std::exchange(waiting_, {}))
        voice->end();
    for (auto& lane : lanes_)
        lane->retire();
    watch_.reset();
    watch_armed_ = false;
    ping_.reset();
    if (context_) {
        lib().pa_context_set_state_callback(context_.get(), nullptr, nullptr);
        lib().pa_context_disconnect(context_.get());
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
        lanes_.begin(), lanes_.end(), [](const auto& l) { return !l->dead(); }));
    Lane* lane = nullptr;
    if (streams >= max_own_streams) {
        // The fewest voices: their sum stays furthest from clipping.
        for (auto& candidate : lanes_) {
            if (candidate->takes_voices() && candidate->format() == voice->format() &&
                (!lane || candidate->voice_count() < lane->voice_count()))
                lane = candidate.get();
        }
    }
    // Past the share only when no stream of this format takes more voices.
    if (!lane) {
        if (auto opened = Lane::open(context_.get(), voice->format(), reaper_)) {
            lanes_.push_back(std::move(opened));
            lane = lanes_.back().get();
            arm_watch();
        }
    }
    if (!lane) {
        voice->end();  // a format the server refuses
        return;
    }
    lane->add(std::move(voice));
}

void PulseOutput::watch()
{
    const pa_usec_t now = lib().pa_rtclock_now();
    const bool pinging = ping_ && lib().pa_operation_get_state(ping_.get()) == PA_OPERATION_RUNNING;
    bool hung = (!ready_ && now > connect_deadline_) || (pinging && now > ping_sent_ + server_patience);
    for (const auto& lane : lanes_)
        hung = hung || lane->overdue(now);
    if (hung) {
        // Give the connection up with everything on it; the next note
        // connects anew.
        if (!ready_ && !ever_ready_)
            report_sound_unavailable();
        lose_connection();
        return;
    }
    watch_armed_ = false;
    // An idle connection needs no watching, and no wake-ups.
    const bool busy = std::any_of(lanes_.begin(), lanes_.end(), [](const auto& l) { return !l->dead(); });
    if (ready_ && busy && !pinging) {
        const auto ignore = [](pa_context*, const pa_server_info*, void*) {};
        ping_.reset(lib().pa_context_get_server_info(context_.get(), ignore, nullptr));
        ping_sent_ = now;
    }
    if (!ready_ || busy)
        arm_watch();
}

void PulseOutput::reap()
{
    reaper_.enable(false);
    std::erase_if(lanes_, [](const auto& l) { return l->dead(); });
    dead_contexts_.clear();
}

void PulseOutput::on_context_state(pa_context* c, void* self_ptr)
{
    auto* self = static_cast<PulseOutput*>(self_ptr);
    if (c != self->context_.get())
        return;
    switch (lib().pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        self->ready_ = true;
        self->ever_ready_ = true;
        for (auto& voice : std::exchange(self->waiting_, {}))
            self->place(std::move(voice));
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // Never reached at all is worth telling; a server lost later is not
        // (the next note connects anew).
        if (!self->ever_ready_)
            report_sound_unavailable();
        self->lose_connection();
        break;
    default:
        break;
    }
}

void PulseOutput::on_watch(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
{
    static_cast<PulseOutput*>(self)->watch();
}

void PulseOutput::on_reap(pa_mainloop_api*, pa_defer_event*, void* self)
{
    static_cast<PulseOutput*>(self)->reap();
}

}  // namespace

std::unique_ptr<AudioOutput> make_platform_audio_output()
{
    if (auto output = PulseOutput::create())
        return output;
    report_sound_unavailable();
    return std::make_unique<SilentOutput>();
}

}  // namespace keyharp
