// The fuzzers' seed corpora replayed through the same target code in the
// ordinary build, so a fault the fuzzers once found stays found, and each
// seed still reaches the path it was made for.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/fuzz/midi_target.h"
#include "tests/fuzz/unpack_target.h"
#include "tests/fuzz/wave_target.h"

namespace keyharp::fuzz {
namespace {

namespace fs = std::filesystem;

// The build supplies this path as a macro. Each group of tests reads its own folder below it:
// wave, midi or unpack.
const fs::path corpus = KEYHARP_FUZZ_CORPUS;

// A file that cannot be opened gives an empty vector rather than an error, so a misspelt seed name
// looks just like an empty file. That is why callers assert that the bytes are not empty before
// they trust a result.
std::vector<std::uint8_t> read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The iterators yield char, and each one is converted to an unsigned byte: 0xFF, which is -1
    // where char is signed, is stored as 255.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Takes regular files directly in the folder and does not descend into sub-folders. The order is
// whatever the file system gives, so no test may depend on it. A folder that does not exist
// throws, which fails the calling test.
std::vector<fs::path> files_in(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    return files;
}

TEST(WaveCorpusTest, EveryFileKeepsTheProperties)
{
    const auto files = files_in(corpus / "wave");
    // With no files the loop below would check nothing and the test would still pass.
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        const auto bytes = read_bytes(file);
        ASSERT_FALSE(bytes.empty()) << file;
        // EXPECT lets the loop go on, so one run names every file that breaks a property.
        EXPECT_EQ(run_wave_target(bytes).violation, "") << file;
    }
}

// Parsing and playing are judged apart: g7_one_byte.wav parses with WaveError::none, yet is not
// playable because it holds less than one frame.
struct WaveSeed {
    const char* name;
    WaveError error;
    bool playable;
};

TEST(WaveCorpusTest, SeedsReachThePathsTheyWereMadeFor)
{
    const WaveSeed seeds[] = {
        {"a0.wav", WaveError::none, true},
        {"c4m.wav", WaveError::none, true},
        {"a4_cut.wav", WaveError::none, true},
        // One byte of data, less than a frame.
        {"g7_one_byte.wav", WaveError::none, false},
        {"data_before_fmt.wav", WaveError::none, true},
        {"mono8.wav", WaveError::none, true},
        {"stereo24.wav", WaveError::none, true},
        {"extensible32.wav", WaveError::none, true},
    };
    for (const WaveSeed& seed : seeds) {
        const auto bytes = read_bytes(corpus / "wave" / seed.name);
        ASSERT_FALSE(bytes.empty()) << seed.name;
        const WaveOutcome outcome = run_wave_target(bytes);
        EXPECT_EQ(outcome.error, seed.error) << seed.name;
        EXPECT_EQ(outcome.playable, seed.playable) << seed.name;
    }
}

TEST(MidiCorpusTest, EveryFileKeepsTheProperties)
{
    const auto files = files_in(corpus / "midi");
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        const auto bytes = read_bytes(file);
        ASSERT_FALSE(bytes.empty()) << file;
        EXPECT_EQ(run_midi_target(bytes).violation, "") << file;
    }
}

TEST(MidiCorpusTest, SeedsReachThePathsTheyWereMadeFor)
{
    // The note count is checked for failed files too: cut_short.mid must report truncated and also
    // give 0 notes.
    struct MidiSeed {
        const char* name;
        MidiError error;
        std::size_t notes;
    };
    const MidiSeed seeds[] = {
        {"format0_running.mid", MidiError::none, 2},
        {"format1_tempo_map.mid", MidiError::none, 3},
        {"sysex_meta_channels.mid", MidiError::none, 2},
        {"smpte.mid", MidiError::none, 3},
        {"cut_short.mid", MidiError::truncated, 0},
        {"not_midi.mid", MidiError::not_midi, 0},
    };
    for (const MidiSeed& seed : seeds) {
        const MidiOutcome outcome = run_midi_target(read_bytes(corpus / "midi" / seed.name));
        EXPECT_EQ(outcome.error, seed.error) << seed.name;
        EXPECT_EQ(outcome.notes, seed.notes) << seed.name;
    }
}

// GoogleTest builds a new fixture for each test, so the two tests below never share a scratch
// object, while the files within one test all run through the same one.
class UnpackCorpusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch_ = UnpackScratch::create(fs::temp_directory_path());
        // A fatal failure here keeps the test body from running, so the bodies can use scratch_
        // without a null check.
        ASSERT_NE(scratch_, nullptr);
    }
    std::unique_ptr<UnpackScratch> scratch_;
};

TEST_F(UnpackCorpusTest, EveryFileKeepsTheProperties)
{
    const auto files = files_in(corpus / "unpack");
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        const auto bytes = read_bytes(file);
        ASSERT_FALSE(bytes.empty()) << file;
        EXPECT_EQ(scratch_->run(bytes).violation, "") << file;
    }
}

// The counts show how far a refused archive got. For samples_then_stray.zip, 4 entries reach the
// count and 2 are taken as samples before the walk ends unfinished, so walked is false while
// samples is not 0.
struct UnpackSeed {
    const char* name;
    bool walked;          // every entry taken
    std::size_t entries;  // handed to the bank's filter
    std::size_t samples;  // taken as samples
};

TEST_F(UnpackCorpusTest, SeedsReachThePathsTheyWereMadeFor)
{
    const UnpackSeed seeds[] = {
        {"bank_one_sample.zip", true, 2, 1},
        {"bank_small_sample.zip", true, 2, 1},
        {"stored_and_deflated.zip", true, 4, 3},
        {"unix_folders.zip", false, 3, 1},
        {"zip64.zip", true, 2, 1},
        // The folder's entry need not come first: the samples go into the
        // folder the program holds.
        {"file_before_folder.zip", true, 2, 1},
        {"dot_dot.zip", false, 2, 0},
        {"absolute.zip", false, 1, 0},
        // The reader refuses it before the filter sees it.
        {"encrypted.zip", false, 1, 0},
        {"samples_then_stray.zip", false, 4, 2},
        {"sample_in_capitals.zip", false, 2, 0},
        {"sample_outside_folder.zip", false, 2, 0},
        {"sample_in_sub_folder.zip", false, 2, 0},
        {"file_named_as_folder.zip", false, 2, 0},
        {"not_a_zip.wav", false, 0, 0},
    };
    for (const UnpackSeed& seed : seeds) {
        const auto bytes = read_bytes(corpus / "unpack" / seed.name);
        ASSERT_FALSE(bytes.empty()) << seed.name;
        const UnpackOutcome outcome = scratch_->run(bytes);
        // Checked for refused archives as well: stopping early does not excuse a broken property.
        EXPECT_EQ(outcome.violation, "") << seed.name;
        EXPECT_EQ(outcome.walked, seed.walked) << seed.name;
        EXPECT_EQ(outcome.entries, seed.entries) << seed.name;
        EXPECT_EQ(outcome.samples, seed.samples) << seed.name;
    }
}

}  // namespace
}  // namespace keyharp::fuzz
