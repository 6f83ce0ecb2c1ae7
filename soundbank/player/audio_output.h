#pragma once
// Where voices sound: one implementation per platform sound system, chosen
// at build time. Implementations never wait on the sound server in any of
// these calls, so a dead or hung server cannot hold up a caller.
#include <memory>

#include "soundbank/player/player_voice.h"

namespace keyharp {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // Any thread, several at once. Takes the voice over and starts it sounding
    // as soon as the sound system allows; returns without waiting for that.
    // Ends the voice (Voice::end) once its last byte has played, once its stop
    // was requested and stop_requested_voices ran, or when it cannot sound
    // (no server, a refused format, a server lost or hung): then silently and
    // within about a second. The end may come on the caller's thread before
    // start returns, or on the output's own thread. Never call from an end hook.
    virtual void start(std::shared_ptr<Voice> voice) = 0;

    // Any thread: silences at once, and ends, every voice whose stop was
    // requested. Never call from an end hook.
    virtual void stop_requested_voices() = 0;

    // Any thread but the output's own, at process exit: ends every voice and
    // stops the output's threads, without waiting on the sound server. Later
    // starts end their voices at once. Never call from an end hook.
    virtual void shut_down() = 0;
};

// The platform's output. Never null: when the sound system cannot be used at
// all, an output that ends every voice at once, silently. Any thread.
std::unique_ptr<AudioOutput> make_platform_audio_output();

}  // namespace keyharp
