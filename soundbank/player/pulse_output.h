#pragma once
// The PulseAudio output (PipeWire desktops serve the same protocol).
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
#include <memory>

#include "soundbank/player/audio_output.h"

namespace keyharp {

class PulseOutput : public AudioOutput {
public:
    // Null when libpulse cannot be loaded or cannot even start its main loop
    // thread. Any thread.
    static std::unique_ptr<PulseOutput> create();
};

}  // namespace keyharp
