#pragma once
// The program's own walk over its archive, fed any bytes: the bytes written
// as install_sound_bank() writes the embedded archive (TemporaryArchive),
// walked by read_archive() through the file held open, each entry judged by
// classify_bank_entry(), the filter the program applies. Checked against
// what must hold for any bytes: only samples by their own names in the
// sound folder are taken, none larger than the limit; a refused entry ends
// the walk; a second walk over the same file sees the same; the temporary
// file goes and no descriptor is left open. Shared by the fuzz target and
// the corpus replay test.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace keyharp::fuzz {

struct UnpackOutcome {
    bool walked = false;      // read_archive's result: every entry taken
    std::size_t entries = 0;  // entries the filter was handed
    std::size_t samples = 0;  // samples it took
    std::string violation;    // the first property that failed; empty when all held
};

// A private folder made once and reused by every run, where the archive is
// written (as the program writes it beside its own folder) and must be gone
// again after each run. The thread that made it, one run at a time.
class UnpackScratch {
public:
    // Makes the folder under parent; nullptr when that fails.
    static std::unique_ptr<UnpackScratch> create(const std::filesystem::path& parent);
    UnpackScratch(const UnpackScratch&) = delete;
    UnpackScratch& operator=(const UnpackScratch&) = delete;
    ~UnpackScratch();  // removes the folder

    // Writes bytes as the temporary archive, walks it twice as the program
    // does, and checks what must hold.
    UnpackOutcome run(std::span<const std::uint8_t> bytes);

private:
    explicit UnpackScratch(std::filesystem::path root);
    std::filesystem::path root_;
};

}  // namespace keyharp::fuzz
