// libFuzzer entry: the program's walk over its archive fed archive bytes,
// written into a scratch folder under $TMPDIR that is made once per process
// and removed at its exit.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "tests/fuzz/unpack_target.h"

namespace {

std::unique_ptr<keyharp::fuzz::UnpackScratch> scratch;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    scratch = keyharp::fuzz::UnpackScratch::create(std::filesystem::temp_directory_path());
    if (!scratch) {
        std::fprintf(stderr, "keyharp_unpack_fuzz: cannot make a scratch folder under the temporary folder\n");
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const keyharp::fuzz::UnpackOutcome outcome = scratch->run({data, size});
    if (!outcome.violation.empty()) {
        std::fprintf(stderr, "keyharp_unpack_fuzz: %s (walked %d, %zu entries, %zu samples)\n",
                     outcome.violation.c_str(), outcome.walked ? 1 : 0, outcome.entries, outcome.samples);
        std::abort();
    }
    return 0;
}
