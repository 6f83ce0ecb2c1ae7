#pragma once
// The output when the sound system cannot be used at all: every voice ends at
// once, silently.
#include <memory>

#include "soundbank/player/audio_output.h"

namespace keyharp {

class SilentOutput final : public AudioOutput {
public:
    void start(std::shared_ptr<Voice> voice) override { voice->end(); }
    void stop_requested_voices() override {}
    void shut_down() override {}
};

}  // namespace keyharp
