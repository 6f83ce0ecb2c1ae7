// unpack_archive on Linux and on Windows alike: entries in order, the
// separator the system uses, failures that keep what was written, and no
// entry reaching outside the folder by its name or through a link.
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "soundbank/files/paths.h"
#include "tests/support/unpack_archive.h"
#include "tests/support/test_files.h"

namespace keyharp {
namespace {

namespace fs = std::filesystem;

// These values go into an entry's external_fa, whose low byte holds the DOS attributes and whose
// upper 16 bits hold a Unix mode.
constexpr unsigned long kMsDosFolder = 0x10;
constexpr unsigned long kMsDosArchive = 0x20;
// A folder marked by its Unix mode alone: 040755 moved into the upper 16 bits gives 0x41ED0000,
// and the DOS folder bit stays clear.
constexpr unsigned long kUnixFolder = 0x40000000 | (0755u << 16);

// One entry as write_zip writes it. Its place in the vector is its place in the archive, which the
// order tests depend on.
struct Entry {
    std::string name;
    std::string content;
    unsigned long attributes = kMsDosArchive;
};

// The name is taken as given, so the caller writes the trailing "/" that ends a folder entry's
// name.
Entry folder(std::string name, unsigned long attributes = kMsDosFolder)
{
    return {std::move(name), {}, attributes};
}

// The braces leave attributes out, so the member's default, kMsDosArchive, applies.
Entry file(std::string name, std::string content) { return {std::move(name), std::move(content)}; }

using test_files::read_bytes;
using test_files::utf8;
using test_files::write_bytes;

// Writes entries, in the given order, as a ZIP file at path.
void write_zip(const fs::path& path, const std::vector<Entry>& entries)
{
    // APPEND_STATUS_CREATE starts the file afresh, so a test can call this again in a loop on the
    // same path without entries of the round before staying in it.
    zipFile zip = zipOpen64(utf8(path).c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const Entry& entry : entries) {
        zip_fileinfo info{};
        info.external_fa = entry.attributes;
        // An entry without content, as each folder is, is stored with method 0 and gets no write
        // call; one with content is deflated.
        const bool stored = entry.content.empty();
        ASSERT_EQ(zipOpenNewFileInZip64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                        stored ? 0 : Z_DEFLATED, stored ? 0 : Z_DEFAULT_COMPRESSION, 0),
                  ZIP_OK);
        if (!stored) {
            ASSERT_EQ(zipWriteInFileInZip(zip, entry.content.data(), static_cast<unsigned>(entry.content.size())),
                      ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    // Closing writes the central directory and the end record; until then the file is not a
    // readable ZIP.
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}


// Each test gets a temporary folder of its own with up to three things in it: the archive, the
// folder to unpack into, two levels down, and a folder outside that one which must stay untouched.
class UnpackTest : public ::testing::Test {
protected:
    fs::path archive() const { return temp_.path() / "bank.zip"; }
    fs::path target() const { return temp_.path() / "desk" / "top"; }  // does not exist yet
    fs::path outside() const { return temp_.path() / "outside"; }
    // Adds a separator without looking for one, so folder must come without a trailing one, as
    // target() does.
    static std::string with_separator(const fs::path& folder) { return utf8(folder) + folder_separator(); }
    int unpack() const { return unpack_archive(utf8(archive()), with_separator(target())); }
    void link_or_skip(const fs::path& to, const fs::path& link)
    {
        // make_link answers with the reason it failed; an empty text means the link is there.
        const std::string why = test_files::make_link(to, link);
        if (!why.empty())
            GTEST_SKIP() << "no link: " << why;
    }

    test_files::TempFolder temp_{"keyharp-unpack"};
};

TEST_F(UnpackTest, UnpacksEveryEntryIntoAFolderItCreatesWithItsParents)
{
    // The two folders carry different marks, one DOS and one Unix, so both ways of marking a
    // folder are unpacked here. "raw/" precedes what lies in it, because files do not bring their
    // folders with them.
    write_zip(archive(), {folder("raw/"), file("raw/a0.wav", "first"), folder("raw/sub/", kUnixFolder),
                          file("raw/sub/b0.wav", std::string(100000, 'x'))});
    std::vector<std::pair<int, std::string>> progress;
    const int result = unpack_archive(utf8(archive()), with_separator(target()),
                                      [&](int percent, const std::string& path) { progress.emplace_back(percent, path); });

    EXPECT_EQ(result, 1);
    EXPECT_EQ(read_bytes(target() / "raw" / "a0.wav"), "first");
    EXPECT_EQ(read_bytes(target() / "raw" / "sub" / "b0.wav"), std::string(100000, 'x'));
    EXPECT_TRUE(test_files::is_plain_file(target() / "raw" / "a0.wav"));
    // Every "/" of an entry's name in the system's own separator.
    const std::string base = with_separator(target());
    const std::string sep(1, folder_separator());
    // Four entries make steps of 25: the first of four is 25 percent, the last 100. Folder entries
    // count like files and are reported with their trailing separator.
    const std::vector<std::pair<int, std::string>> expected = {{25, base + "raw" + sep},
                                                               {50, base + "raw" + sep + "a0.wav"},
                                                               {75, base + "raw" + sep + "sub" + sep},
                                                               {100, base + "raw" + sep + "sub" + sep + "b0.wav"}};
    // Comparing the whole list checks the order too, and that each entry was reported once.
    EXPECT_EQ(progress, expected);
}

TEST_F(UnpackTest, AddsOneSeparatorOnlyWhenTheFolderLacksIt)
{
    write_zip(archive(), {folder("raw/"), file("raw/c5.wav", "c5")});
    fs::create_directories(target());
    const std::string sep(1, folder_separator());
    // The first text has no separator at its end, the second has one. The second round unpacks
    // over the files of the first, so it also covers replacing a file with the same content.
    for (const std::string& folder_text : {utf8(target()), with_separator(target())}) {
        std::string last;
        EXPECT_EQ(unpack_archive(utf8(archive()), folder_text, [&](int, const std::string& p) { last = p; }), 1);
        // The last entry's path shows the join: a missing separator would give "topraw", a second
        // one would leave two in a row.
        EXPECT_EQ(last, utf8(target()) + sep + "raw" + sep + "c5.wav");
    }
}

TEST_F(UnpackTest, MissingTextOrArchiveGivesMinusOneAndTouchesNothing)
{
    write_zip(archive(), {folder("raw/")});
    EXPECT_EQ(unpack_archive("", utf8(target())), -1);
    EXPECT_EQ(unpack_archive(utf8(archive()), ""), -1);
    EXPECT_EQ(unpack_archive(utf8(temp_.path() / "absent.zip"), utf8(target())), -1);
    // Checked after all three calls: the arguments must be turned down before the folder is made.
    EXPECT_FALSE(fs::exists(target()));
}

TEST_F(UnpackTest, AFileThatIsNotAWholeZipGivesZero)
{
    write_zip(archive(), {folder("raw/"), file("raw/a0.wav", std::string(5000, 'a'))});
    // Read before the loop, which overwrites the archive with each damaged form made from these
    // bytes.
    const std::string zip = read_bytes(archive());
    // Each text spoils what a reader looks for at the end of a ZIP. The end record takes at least
    // 22 bytes, so losing 10 breaks it. The prefix keeps the record whole but moves everything by
    // its 10 bytes, so the recorded offsets no longer fit the file.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"plain text", "just some text, long enough to have an end record"},
        {"empty", ""},
        {"cut in half", zip.substr(0, zip.size() / 2)},
        {"without its last bytes", zip.substr(0, zip.size() - 10)},
        {"behind a prefix", "#!/bin/sh\n" + zip},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        write_bytes(archive(), bytes);
        EXPECT_EQ(unpack(), 0);
        // The target folder itself may have been made; what counts is that no entry came out.
        EXPECT_FALSE(fs::exists(target() / "raw"));
    }
}

TEST_F(UnpackTest, AFileListedBeforeItsFolderFailsAndNoFolderIsMadeForIt)
{
    // The folder entry is there but comes second. Unpacking ends at the file, whose parent does
    // not exist yet, so "raw/" is not reached.
    write_zip(archive(), {file("raw/a0.wav", "a0"), folder("raw/")});
    EXPECT_EQ(unpack(), 0);
    // The target is made before the first entry is tried, so it stays although nothing was
    // unpacked into it.
    EXPECT_TRUE(fs::is_directory(target()));
    EXPECT_FALSE(fs::exists(target() / "raw"));
}

TEST_F(UnpackTest, StopsAtTheFirstFailureAndKeepsWhatItWrote)
{
    // The third entry has no folder entry for "nowhere". The fourth would unpack well on its own,
    // so its absence shows that the run really stopped.
    write_zip(archive(), {folder("raw/"), file("raw/a0.wav", "a0"), file("nowhere/b0.wav", "b0"),
                          file("raw/c1.wav", "c1")});
    std::vector<std::string> written;
    EXPECT_EQ(unpack_archive(utf8(archive()), utf8(target()),
                             [&](int, const std::string& path) { written.push_back(path); }),
              0);
    EXPECT_EQ(read_bytes(target() / "raw" / "a0.wav"), "a0");
    EXPECT_FALSE(fs::exists(target() / "raw" / "c1.wav"));
    EXPECT_FALSE(fs::exists(target() / "nowhere"));
    // Progress was called for "raw/" and a0.wav; the entry that failed is not reported.
    EXPECT_EQ(written.size(), 2u);
}

TEST_F(UnpackTest, ReplacesAReadOnlyFileAndLeavesItWritable)
{
    write_zip(archive(), {folder("raw/"), file("raw/a0.wav", "new")});
    fs::create_directories(target() / "raw");
    // The old content has 14 bytes and the new 3, so writing over it without cutting it short
    // would leave a tail that the comparison finds.
    write_bytes(target() / "raw" / "a0.wav", "old and longer");
    test_files::make_read_only(target() / "raw" / "a0.wav");

    EXPECT_EQ(unpack(), 1);
    EXPECT_EQ(read_bytes(target() / "raw" / "a0.wav"), "new");
    EXPECT_TRUE(test_files::is_plain_file(target() / "raw" / "a0.wav"));
    // Only the sample is left: the fresh file it was written to was renamed.
    EXPECT_EQ(std::distance(fs::directory_iterator(target() / "raw"), fs::directory_iterator()), 1);
}

TEST_F(UnpackTest, RefusesEntriesThatNameAPlaceOutsideTheFolder)
{
    fs::create_directories(outside());
    const std::vector<std::string> names = {
        "../outside/x.wav",
        "raw/../../outside/x.wav",
        "..",
        utf8(outside() / "x.wav"),  // absolute
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // "raw/" comes first so that names passing through raw meet a folder that exists. The
        // refusal must therefore come from the name, not from a missing parent.
        write_zip(archive(), {folder("raw/"), file(name, "evil")});
        EXPECT_EQ(unpack(), 0);
        EXPECT_FALSE(fs::exists(outside() / "x.wav"));
    }
    // A folder entry goes another way than a file, so its name is tried separately.
    write_zip(archive(), {folder("../outside/made/")});
    EXPECT_EQ(unpack(), 0);
    EXPECT_FALSE(fs::exists(outside() / "made"));
}

// Windows reads "\\" and ":" in a name as separators and drives; Linux takes
// them as plain characters. Either way nothing lands outside the folder.
TEST_F(UnpackTest, NamesWithTheOtherSeparatorStayInsideTheFolder)
{
    fs::create_directories(outside());
    const auto only_ours = [&] {
        // Beside the archive only outside (empty) and desk, and in desk only top.
        return fs::is_empty(outside()) &&
               std::distance(fs::directory_iterator(temp_.path()), fs::directory_iterator()) == 3 &&
               std::distance(fs::directory_iterator(target().parent_path()), fs::directory_iterator()) == 1;
    };
    // Read with "\\" as a separator, the first three climb from desk/top to the temporary folder
    // and down into outside, where is_empty would notice them. The last one ends in desk beside
    // top, which the count of 1 would notice.
    for (const std::string name : {"raw\\..\\..\\..\\outside\\x.wav", "..\\..\\outside\\x.wav",
                                   "raw/..\\..\\..\\outside\\x.wav", "raw/..\\..\\x.wav"}) {
        SCOPED_TRACE(name);
        write_zip(archive(), {folder("raw/"), file(name, "evil")});
        // The result is left unchecked because it may differ by system: a name that is refused on
        // one can be a plain file name on the other.
        unpack();
        EXPECT_TRUE(only_ours());
    }
}

TEST_F(UnpackTest, NeverWritesThroughALinkInTheFolder)
{
    fs::create_directories(outside());
    write_bytes(outside() / "victim", "keep");
    fs::create_directories(target() / "raw");
    // A link at the very place of a file to be unpacked: writing through it would change victim.
    link_or_skip(outside() / "victim", target() / "raw" / "a0.wav");
    link_or_skip(outside(), target() / "linked");

    write_zip(archive(), {folder("raw/"), file("raw/a0.wav", "sample")});
    // This succeeds: the link itself is replaced by a plain file, and what it pointed to keeps its
    // content.
    EXPECT_EQ(unpack(), 1);
    EXPECT_EQ(read_bytes(outside() / "victim"), "keep");
    EXPECT_FALSE(test_files::is_link(target() / "raw" / "a0.wav"));
    EXPECT_EQ(read_bytes(target() / "raw" / "a0.wav"), "sample");

    // A folder that is a link is not entered, neither for a file nor for a
    // folder entry below it.
    for (const std::vector<Entry>& entries : {std::vector<Entry>{file("linked/x.wav", "evil")},
                                              std::vector<Entry>{folder("linked/made/")}}) {
        // The archive holds this one entry, so the 0 can come from nothing else. Following the
        // link would put x.wav or made into outside, which is checked after the loop.
        write_zip(archive(), entries);
        EXPECT_EQ(unpack(), 0);
    }
    EXPECT_FALSE(fs::exists(outside() / "x.wav"));
    EXPECT_FALSE(fs::exists(outside() / "made"));
}

}  // namespace
}  // namespace keyharp
