// libFuzzer entry: the note player's handling of a file's bytes.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/wave_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const keyharp::fuzz::WaveOutcome outcome = keyharp::fuzz::run_wave_target({data, size});
    if (!outcome.violation.empty()) {
        std::fprintf(stderr, "keyharp_wave_fuzz: %s\n", outcome.violation.c_str());
        std::abort();
    }
    return 0;
}
