#pragma once
// One playback stream of the PulseAudio output and the voices mixed into it.
// Every call, and every callback, runs with the output's main loop locked.
#include <pulse/pulseaudio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "soundbank/player/player_voice.h"
#include "soundbank/player/pulse_handles.h"

namespace keyharp::pulse {

// How long a stream may go without being set up, asking for data or finishing
// its drain while the server itself still answers. Generous: a sink may hold
// seconds of sound ahead (an idle null sink does), and asks for nothing then.
inline constexpr pa_usec_t stream_patience = 5 * PA_USEC_PER_SEC;

class Lane {
public:
    // A new stream for format on a ready context, or null when the format is
    // none the server takes or the stream cannot be made. The lane enables
    // reaper when it dies, so that its owner frees it outside its callbacks.
    static std::unique_ptr<Lane> open(pa_context* context, const PcmFormat& format, DeferEvent& reaper);
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;
    ~Lane() = default;

    const PcmFormat& format() const { return format_; }
    bool dead() const { return state_ == State::dead; }
    // Still connecting or playing: a voice added now sounds.
    bool takes_voices() const { return state_ == State::connecting || state_ == State::playing; }
    std::size_t voice_count() const { return voices_.size(); }
    // The server has left the stream waiting longer than it may.
    bool overdue(pa_usec_t now) const { return !dead() && now > deadline_; }

    // A voice added to a playing stream is mixed into the part of the queue
    // that has not played yet, so it starts about as soon as on a stream of
    // its own.
    void add(std::shared_ptr<Voice> voice);
    // Ends every voice whose stop was requested. When that is all of them the
    // stream is closed, which silences what it still had queued.
    void end_stopped_voices();
    // Closes the stream and ends every voice on it.
    void retire();

private:
    enum class State { connecting, playing, draining, dead };

    Lane(const PcmFormat& format, DeferEvent& reaper) : format_(format), reaper_(reaper) {}

    void feed(std::size_t requested);
    void mix_into_queue(Voice& voice);
    void remember(std::span<const std::uint8_t> written);
    void start_drain();

    static void on_stream_state(pa_stream* s, void* lane);
    static void on_write(pa_stream* s, std::size_t bytes, void* lane);
    static void on_drained(pa_stream* s, int success, void* lane);

    const PcmFormat format_;
    DeferEvent& reaper_;
    Stream stream_;
    Operation drain_;
    State state_ = State::connecting;
    pa_usec_t deadline_ = 0;
    std::uint64_t written_ = 0;
    std::size_t tail_bytes_ = 0;
    std::vector<std::shared_ptr<Voice>> voices_;  // still being fed
    // Fed in full; their last bytes may still be playing, until the stream has
    // been fed tail_bytes_ past end_at or drains.
    struct Tail {
        std::shared_ptr<Voice> voice;
        std::uint64_t end_at;
    };
    std::vector<Tail> tails_;
    // The last bytes written, as the server has them queued.
    std::vector<std::uint8_t> history_;
    std::size_t history_bytes_ = 0;
    std::vector<Voice*> mixing_;
    std::vector<std::uint8_t> buffer_;
    std::vector<std::int64_t> scratch_;
};

}  // namespace keyharp::pulse
