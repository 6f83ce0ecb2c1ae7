// libFuzzer entry: the MIDI reader that --play feeds a file's bytes.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/midi_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const keyharp::fuzz::MidiOutcome outcome = keyharp::fuzz::run_midi_target({data, size});
    if (!outcome.violation.empty()) {
        std::fprintf(stderr, "keyharp_midi_fuzz: %s\n", outcome.violation.c_str());
        std::abort();
    }
    return 0;
}
