// Installation and removal against a temporary home. install_sound_bank
// writes its temporary archive beside the test program's folder, as the
// program does beside its own.
#include "soundbank/sound_bank.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <iterator>
#include <set>
#include <string>

#include "soundbank/paths.h"

namespace keyharp {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string instead of throwing, so a missing sample
// shows up as a failed comparison.
std::string read_bytes(const fs::path& path)
{
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

// Replaces whatever the file held. The temporary stream closes at the end of the statement, so the
// bytes are written out before the next step reads them.
void write_bytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Each test gets an empty home of its own. HOME is redirected before any test body runs, since the
// desktop and sound folders are derived from it.
class SoundBankTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "keyharp-home.XXXXXX").string();
        // mkdtemp fills in the X's inside pattern itself, so the real folder name is known only
        // after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        // Copied into a string because the setenv below may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv("HOME"))
            old_home_ = old;
        ::setenv("HOME", home_.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override
    {
        ::setenv("HOME", old_home_.c_str(), 1);
        // With an error code remove_all reports a failure instead of throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

    fs::path raw() const { return home_ / "Desktop" / "raw"; }
    // Plain concatenation without a slash: a program folder /x/bin gives /x/binm.zip, beside the
    // folder.
    static fs::path temporary_archive() { return program_folder() + "m.zip"; }

    // The sound folder holds exactly the 88 samples, byte for byte as in
    // data/raw, each a plain 0644 file, and nothing else.
    void expect_installed() const
    {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(raw())) {
            const std::string name = entry.path().filename().string();
            found.insert(name);
            struct stat st{};
            // lstat describes the entry itself, so a link to a regular file fails the S_ISREG
            // check.
            ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
            EXPECT_EQ(st.st_mode & 07777, 0644u) << name;
        }
        std::set<std::string> expected;
        for (const std::string_view name : sample_names())
            expected.insert(std::string(name) + ".wav");
        EXPECT_EQ(found, expected);
        for (const std::string& name : expected)
            EXPECT_EQ(read_bytes(raw() / name), read_bytes(fs::path(KEYHARP_SAMPLE_SOURCE) / name)) << name;
        // symlink_status does not follow links, so even a dangling link left at the archive's name
        // fails this.
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary_archive())));
    }

    fs::path home_;
    std::string old_home_;
};

TEST_F(SoundBankTest, InstallPutsExactlyTheSamplesOnTheDesktop)
{
    EXPECT_EQ(desktop_folder(), home_.string() + "/Desktop/");
    EXPECT_EQ(sound_folder(), home_.string() + "/Desktop/raw/");
    install_sound_bank();
    expect_installed();
}

TEST_F(SoundBankTest, ALinkAtTheTemporaryArchiveNameIsReplacedNotWrittenThrough)
{
    const fs::path victim = home_ / "victim";
    write_bytes(victim, "keep");
    fs::create_symlink(victim, temporary_archive());

    install_sound_bank();

    EXPECT_EQ(read_bytes(victim), "keep");
    expect_installed();
}

// Covers three kinds of damage: a truncated sample, a read-only one that must return to 0644, and
// a missing one.
TEST_F(SoundBankTest, InstallAfterAKilledRunLeavesTheFolderAsAFirstInstallDoes)
{
    install_sound_bank();
    write_bytes(raw() / "a0.wav", "cut short");
    fs::permissions(raw() / "c4.wav", fs::perms::owner_read);
    fs::remove(raw() / "b7.wav");

    install_sound_bank();
    expect_installed();
}

TEST_F(SoundBankTest, RemovalTakesTheSamplesAndTheFolder)
{
    install_sound_bank();
    remove_sound_bank();
    EXPECT_FALSE(fs::exists(fs::symlink_status(raw())));
    EXPECT_TRUE(fs::is_directory(home_ / "Desktop"));
}

TEST_F(SoundBankTest, RemovalSparesTheUsersOwnFiles)
{
    install_sound_bank();
    write_bytes(raw() / "notes.txt", "mine");
    fs::create_directory(raw() / "takes");

    remove_sound_bank();

    EXPECT_EQ(read_bytes(raw() / "notes.txt"), "mine");
    EXPECT_TRUE(fs::is_directory(raw() / "takes"));
    // Just notes.txt and takes remain, so all 88 samples are gone although the folder could not be
    // removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(raw()), fs::directory_iterator()), 2);
}

TEST_F(SoundBankTest, RemovalDoesNotFollowALinkedSoundFolder)
{
    const fs::path elsewhere = home_ / "elsewhere";
    fs::create_directories(elsewhere);
    // Named like a real sample on purpose: removal would delete it if it opened raw through the
    // link.
    write_bytes(elsewhere / "a0.wav", "not ours");
    fs::create_directories(home_ / "Desktop");
    fs::create_directory_symlink(elsewhere, raw());

    remove_sound_bank();

    EXPECT_EQ(read_bytes(elsewhere / "a0.wav"), "not ours");
    EXPECT_TRUE(fs::is_symlink(raw()));
}

}  // namespace
}  // namespace keyharp
