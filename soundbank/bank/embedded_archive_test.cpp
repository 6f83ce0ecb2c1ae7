// The archive the build embeds, read back with minizip: the entry layout the
// unpacking relies on.
#include "soundbank/bank/embedded_archive.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "soundbank/bank/sound_bank.h"

namespace keyharp {
namespace {

struct EntryInfo {
    std::string name;
    unz_file_info64 info;
};

// Empty when the archive does not open, with global left as the caller set it. A walk that breaks
// off on an error looks like one that reached the end, so the caller must check the count.
std::vector<EntryInfo> read_central_directory(const std::string& path, unz_global_info64& global)
{
    std::vector<EntryInfo> entries;
    unzFile zip = unzOpen64(path.c_str());
    if (!zip)
        return entries;
    unzGetGlobalInfo64(zip, &global);
    for (int step = unzGoToFirstFile(zip); step == UNZ_OK; step = unzGoToNextFile(zip)) {
        EntryInfo entry{};
        char name[256] = {};
        // One byte less than the array is offered, so the last stays zero and a name of 255 bytes
        // or more is cut but still terminated.
        unzGetCurrentFileInfo64(zip, &entry.info, name, sizeof name - 1, nullptr, 0, nullptr, 0);
        entry.name = name;
        entries.push_back(entry);
    }
    unzClose(zip);
    return entries;
}

TEST(EmbeddedArchive, HoldsTheFolderThenTheSamplesInByteOrder)
{
    const auto block = embedded_archive();
    ASSERT_GT(block.size(), 4u);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 4, "PK\x03\x04"));

    const std::string path = (std::filesystem::temp_directory_path() /
                              ("keyharp-embedded-" + std::to_string(::getpid()) + ".zip"))
                                 .string();
    // The unnamed stream closes at the end of this statement, so every byte is flushed before
    // minizip opens the path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    unz_global_info64 global{};
    const std::vector<EntryInfo> entries = read_central_directory(path, global);
    // Removed ahead of the checks, so that a failing one leaves no file behind.
    std::filesystem::remove(path);

    // The folder and 88 samples. This must stop the test on a mismatch: entries[0] and expected[i
    // - 1] below are indexed without further checks.
    ASSERT_EQ(entries.size(), 89u);
    EXPECT_EQ(global.number_entry, 89u);
    EXPECT_EQ(global.size_comment, 0u);

    EXPECT_EQ(entries[0].name, "raw/");
    EXPECT_EQ(entries[0].info.compression_method, 0u);
    EXPECT_EQ(entries[0].info.external_fa, 0x10u);
    EXPECT_EQ(entries[0].info.uncompressed_size, 0u);

    std::vector<std::string> expected;
    for (const std::string_view name : sample_names())
        expected.push_back("raw/" + std::string(name) + ".wav");
    // The names come in order of pitch, the archive's in byte order: "raw/a1.wav" sorts before
    // "raw/b0.wav", and "raw/a0.wav" before "raw/a0m.wav", as '.' is less than 'm'.
    std::sort(expected.begin(), expected.end());
    for (std::size_t i = 1; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        EXPECT_EQ(entries[i].name, expected[i - 1]);
        EXPECT_EQ(entries[i].info.compression_method, 8u);
        EXPECT_EQ(entries[i].info.external_fa, 0x20u);
        EXPECT_GT(entries[i].info.uncompressed_size, 0u);
    }
    for (const EntryInfo& entry : entries) {
        EXPECT_EQ(entry.info.version >> 8, 0u) << entry.name;  // made on MS-DOS
        EXPECT_EQ(entry.info.flag & 1u, 0u) << entry.name;     // not encrypted
    }
}

}  // namespace
}  // namespace keyharp
