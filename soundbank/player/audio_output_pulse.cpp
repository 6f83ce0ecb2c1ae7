// The platform's output on Linux: PulseAudio, or silence without it.
#include "soundbank/player/audio_output.h"
#include "soundbank/player/pulse_output.h"
#include "soundbank/player/silent_output.h"

namespace keyharp {

std::unique_ptr<AudioOutput> make_platform_audio_output()
{
    if (auto output = PulseOutput::create())
        return output;
    return SilentOutput::create();
}

}  // namespace keyharp
