// libFuzzer entry: unpack_archive fed archive bytes, into a scratch folder
// under $TMPDIR that is made once per process and removed at its exit.
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "tests/fuzz/unpack_target.h"

namespace {

std::unique_ptr<keyharp::fuzz::UnpackScratch> scratch;

// A few bytes of deflate stream can stand for gigabytes, and one central
// directory can name the same stream many times over. Capping each file
// keeps such inputs from filling the disk; a write past the cap fails with
// EFBIG (the signal is ignored), which the unpacking must handle like any
// other failed write. The real samples are under 100 KB.
void cap_file_sizes()
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit cap{8u << 20, 8u << 20};
    ::setrlimit(RLIMIT_FSIZE, &cap);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    cap_file_sizes();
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
        std::fprintf(stderr, "keyharp_unpack_fuzz: %s (results %d, %d)\n", outcome.violation.c_str(), outcome.fresh,
                     outcome.over);
        std::abort();
    }
    return 0;
}
