/*
 * Runs unpack_archive on real ZIP files and judges it by its return code, its progress calls and
 * the files it leaves on disk. A test lists its entries with folder() and file(), write_zip puts
 * them into archive() in that order, and the unpacker then works on target(). The order matters,
 * since a file entry is accepted only when its folder already exists. The expected codes are 1 for
 * a full unpack, -1 for an empty argument or an absent archive, and 0 for a failure after that.
 * Googletest builds a new fixture for each test, so no files carry over between tests.
 */
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "soundbank/sound_bank.h"
#include "tests/support/e2e.h"

namespace keyharp {
namespace {

namespace fs = std::filesystem;

constexpr unsigned long kMsDosFolder = 0x10;
// Shares no bit with the two masks unpack_archive tests, so such an entry is unpacked as a file.
constexpr unsigned long kMsDosArchive = 0x20;
// The mode sits in the high 16 bits, giving 0x41ED0000. The MS-DOS folder bit is clear, so the
// entry counts as a folder by its Unix bit alone.
constexpr unsigned long kUnixFolder = 0x40000000 | (0755u << 16);

struct Entry {
    std::string name;
    std::string content;
    unsigned long attributes = kMsDosArchive;
};

// The attributes, not the trailing slash in the name, make the unpacker treat this as a folder.
Entry folder(std::string name, unsigned long attributes = kMsDosFolder)
{
    return {std::move(name), {}, attributes};
}

Entry file(std::string name, std::string content) { return {std::move(name), std::move(content)}; }

// A fresh folder under /tmp, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable string.
        std::string pattern = (fs::temp_directory_path() / "keyharp-unpack.XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder()
    {
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do. remove_all deletes symbolic links themselves, not what they point to.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Writes entries, in the given order, as a ZIP file at path.
void write_zip(const fs::path& path, const std::vector<Entry>& entries)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    // A failed ASSERT returns from this helper only, and the calling test carries on. It also
    // requires the helper to return void.
    ASSERT_NE(zip, nullptr);
    for (const Entry& entry : entries) {
        zip_fileinfo info{};
        info.external_fa = entry.attributes;
        // Empty content, as folder() gives, is stored with method 0 and no write call; other
        // content is deflated.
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
    // Writes the central directory and end record, without which unzOpen64 cannot open the
    // archive.
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}


unsigned permissions(const fs::path& path)
{
    struct stat st{};
    // lstat describes a link itself rather than its target; the mask below drops the file type
    // bits, so the result compares directly with 0644.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class UnpackTest : public ::testing::Test {
protected:
    fs::path archive() const { return temp_.path() / "bank.zip"; }
    // Two missing levels, so the unpacker has to create the parent as well.
    fs::path target() const { return temp_.path() / "desk" / "top"; }  // does not exist yet
    fs::path outside() const { return temp_.path() / "outside"; }
    int unpack() const { return unpack_archive(archive().string(), target().string() + "/"); }

    TempFolder temp_;
};

TEST_F(UnpackTest, UnpacksEveryEntryIntoAFolderItCreatesWithItsParents)
{
    // The 100000 bytes exceed the unpacker's 65536-byte buffer, so this sample takes more than one
    // read and write.
    write_zip(archive(), {folder("raw/"), file("raw/a0.wav", "first"), folder("raw/sub/", kUnixFolder),
                          file("raw/sub/b0.wav", std::string(100000, 'x'))});
    std::vector<std::pair<int, std::string>> progress;
    const int result = unpack_archive(archive().string(), target().string() + "/",
                                      [&](int percent, const std::string& path) { progress.emplace_back(percent, path); });

    EXPECT_EQ(result, 1);
    EXPECT_EQ(e2e::read_bytes(target() / "raw" / "a0.wav"), "first");
    EXPECT_EQ(e2e::read_bytes(target() / "raw" / "sub" / "b0.wav"), std::string(100000, 'x'));
    EXPECT_EQ(permissions(target() / "raw" / "a0.wav"), 0644u);
    const std::string base = target().string() + "/";
    // Four entries give done * 100 / 4. The path is the target plus the name as stored, so folder
    // entries keep their slash.
    const std::vector<std::pair<int, std::string>> expected = {
        {25, base + "raw/"}, {50, base + "raw/a0.wav"}, {75, base + "raw/sub/"}, {100, base + "raw/sub/b0.wav"}};
    EXPECT_EQ(progress, expected);
}

TEST_F(UnpackTest, AddsOneSeparatorOnlyWhenTheFolderLacksIt)
{
    write_zip(archive(), {folder("raw/"), file("raw/c5.wav", "c5")});
    fs::create_directories(target());
    // The second round unpacks over the first one's result, so an existing folder and file must be
    // accepted too.
    for (const std::string& folder_text : {target().string(), target().string() + "/"}) {
        std::string last;
        EXPECT_EQ(unpack_archive(archive().string(), folder_text, [&](int, const std::string& p) { last = p; }), 1);
        EXPECT_EQ(last, target().string() + "/raw/c5.wav");
    }
}

TEST_F(UnpackTest, MissingTextOrArchiveGivesMinusOneAndTouchesNothing)
{
    write_zip(archive(), {folder("raw/")});
    EXPECT_EQ(unpack_archive("", target().string()), -1);
    EXPECT_EQ(unpack_archive(archive().string(), ""), -1);
    EXPECT_EQ(unpack_archive((temp_.path() / "absent.zip").string(), target().string()), -1);
    // The -1 checks come before the target folder is created.
    EXPECT_FALSE(fs::exists(target()));
}

TEST_F(UnpackTest, AFileThatIsNotAWholeZipGivesZero)
{
    write_zip(archive(), {folder("raw/"), file("raw/a0.wav", std::string(5000, 'a'))});
    const std::string zip = e2e::read_bytes(archive());
    // The first two fail the check for the leading PK signature. The two cut ones pass it but lack
    // a complete end record, so opening fails. The prefixed one is refused by the signature check,
    // although minizip itself tolerates leading bytes.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"plain text", "just some text, long enough to have an end record"},
        {"empty", ""},
        {"cut in half", zip.substr(0, zip.size() / 2)},
        {"without its last bytes", zip.substr(0, zip.size() - 10)},
        {"behind a prefix", "#!/bin/sh\n" + zip},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        e2e::write_bytes(archive(), bytes);
        EXPECT_EQ(unpack(), 0);
        // Only the subfolder is checked, because target() is created before the archive's contents
        // are examined.
        EXPECT_FALSE(fs::exists(target() / "raw"));
    }
}

TEST_F(UnpackTest, AFileListedBeforeItsFolderFailsAndNoFolderIsMadeForIt)
{
    // write_file opens parent folders without making them, so the first entry fails and the folder
    // entry is never reached.
    write_zip(archive(), {file("raw/a0.wav", "a0"), folder("raw/")});
    EXPECT_EQ(unpack(), 0);
    EXPECT_TRUE(fs::is_directory(target()));
    EXPECT_FALSE(fs::exists(target() / "raw"));
}

TEST_F(UnpackTest, StopsAtTheFirstFailureAndKeepsWhatItWrote)
{
    write_zip(archive(), {folder("raw/"), file("raw/a0.wav", "a0"), file("nowhere/b0.wav", "b0"),
                          file("raw/c1.wav", "c1")});
    std::vector<std::string> written;
    EXPECT_EQ(unpack_archive(archive().string(), target().string(),
                             [&](int, const std::string& path) { written.push_back(path); }),
              0);
    EXPECT_EQ(e2e::read_bytes(target() / "raw" / "a0.wav"), "a0");
    EXPECT_FALSE(fs::exists(target() / "raw" / "c1.wav"));
    EXPECT_FALSE(fs::exists(target() / "nowhere"));
    // Progress is called after an entry succeeds: once for the folder, once for a0.wav, and not
    // for the failed third entry.
    EXPECT_EQ(written.size(), 2u);
}

TEST_F(UnpackTest, ReplacesAReadOnlyFileAndLeavesItWritable)
{
    write_zip(archive(), {folder("raw/"), file("raw/a0.wav", "new")});
    fs::create_directories(target() / "raw");
    // Longer than the new content, so leftover bytes would show if the old file were overwritten
    // without truncation.
    e2e::write_bytes(target() / "raw" / "a0.wav", "old and longer");
    fs::permissions(target() / "raw" / "a0.wav", fs::perms::owner_read | fs::perms::group_read);

    EXPECT_EQ(unpack(), 1);
    EXPECT_EQ(e2e::read_bytes(target() / "raw" / "a0.wav"), "new");
    EXPECT_EQ(permissions(target() / "raw" / "a0.wav"), 0644u);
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
        (outside() / "x.wav").string(),  // absolute
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The valid folder entry comes first, so the 0 comes from the second name, which
        // safe_parts refuses before anything is opened for it.
        write_zip(archive(), {folder("raw/"), file(name, "evil")});
        EXPECT_EQ(unpack(), 0);
        EXPECT_FALSE(fs::exists(outside() / "x.wav"));
    }
    // Folder entries pass through the same name check before make_folders runs.
    write_zip(archive(), {folder("../outside/made/")});
    EXPECT_EQ(unpack(), 0);
    EXPECT_FALSE(fs::exists(outside() / "made"));
}

TEST_F(UnpackTest, NeverWritesThroughASymbolicLinkInTheFolder)
{
    fs::create_directories(outside());
    e2e::write_bytes(outside() / "victim", "keep");
    fs::create_directories(target() / "raw");
    fs::create_symlink(outside() / "victim", target() / "raw" / "a0.wav");
    fs::create_symlink(outside(), target() / "linked");

    write_zip(archive(), {folder("raw/"), file("raw/a0.wav", "sample")});
    // Succeeds because the rename replaces the link itself, leaving the file it pointed to alone.
    EXPECT_EQ(unpack(), 1);
    EXPECT_EQ(e2e::read_bytes(outside() / "victim"), "keep");
    EXPECT_FALSE(fs::is_symlink(target() / "raw" / "a0.wav"));
    EXPECT_EQ(e2e::read_bytes(target() / "raw" / "a0.wav"), "sample");

    // A folder that is a link is not entered, neither for a file nor for a
    // folder entry below it.
    for (const std::vector<Entry>& entries : {std::vector<Entry>{file("linked/x.wav", "evil")},
                                              std::vector<Entry>{folder("linked/made/")}}) {
        // For the folder entry, mkdirat reports that "linked" exists, which is accepted; opening
        // it with O_NOFOLLOW then fails, so "made" is not created.
        write_zip(archive(), entries);
        EXPECT_EQ(unpack(), 0);
    }
    EXPECT_FALSE(fs::exists(outside() / "x.wav"));
    EXPECT_FALSE(fs::exists(outside() / "made"));
}

}  // namespace
}  // namespace keyharp
