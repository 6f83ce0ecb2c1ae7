// Installation and removal against a temporary home. install_sound_bank
// writes its temporary archive beside the test program's folder, as the
// program does beside its own.
#include "soundbank/bank/sound_bank.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "soundbank/files/paths.h"
#include "tests/support/e2e.h"
#include "tests/support/fat_mount.h"
#include "tests/support/temp_home.h"

namespace keyharp {
namespace {

namespace fs = std::filesystem;

using e2e::read_bytes;
using e2e::write_bytes;

// XDG_RUNTIME_DIR set for as long as this lives, then as it was.
class ScopedRuntimeDir {
public:
    explicit ScopedRuntimeDir(const fs::path& path)
    {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            old_ = old;
        ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    }
    ~ScopedRuntimeDir()
    {
        if (old_)
            ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    ScopedRuntimeDir(const ScopedRuntimeDir&) = delete;
    ScopedRuntimeDir& operator=(const ScopedRuntimeDir&) = delete;

private:
    std::optional<std::string> old_;
};

class SoundBankTest : public ::testing::Test {
protected:

    fs::path raw() const { return home_ / "Desktop" / "raw"; }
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
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary_archive())));
    }

    e2e::TempHome temp_home_;
    const fs::path home_ = temp_home_.path();
};

TEST_F(SoundBankTest, InstallPutsExactlyTheSamplesOnTheDesktop)
{
    EXPECT_EQ(desktop_folder(), home_.string() + "/Desktop/");
    install_sound_bank();
    expect_installed();
}

// Whatever the user has at the temporary archive's name stays as it is, a
// link's target too: the archive goes to a private folder instead.
TEST_F(SoundBankTest, WhatIsAtTheTemporaryArchiveNameStaysAsItIs)
{
    const fs::path victim = home_ / "victim";
    write_bytes(victim, "keep");
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "a file");
        if (link)
            fs::create_symlink(victim, temporary_archive());
        else
            write_bytes(temporary_archive(), "the user's own m.zip");

        install_sound_bank();
        remove_sound_bank();

        EXPECT_EQ(read_bytes(victim), "keep");
        EXPECT_EQ(fs::is_symlink(temporary_archive()), link);
        if (!link) {
            EXPECT_EQ(read_bytes(temporary_archive()), "the user's own m.zip");
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(raw()))) << "the samples arrived and went";
        fs::remove(temporary_archive());
    }
}

TEST_F(SoundBankTest, InstallAfterAKilledRunLeavesTheFolderAsAFirstInstallDoes)
{
    install_sound_bank();
    // What the killed run's own files may have become meanwhile.
    fs::permissions(raw() / "c4.wav", fs::perms::owner_read);
    fs::remove(raw() / "b7.wav");

    install_sound_bank();
    expect_installed();
    remove_sound_bank();
    EXPECT_FALSE(fs::exists(fs::symlink_status(raw())));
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
    EXPECT_EQ(std::distance(fs::directory_iterator(raw()), fs::directory_iterator()), 2);
}

TEST_F(SoundBankTest, RemovalDoesNotFollowALinkedSoundFolder)
{
    const fs::path elsewhere = home_ / "elsewhere";
    fs::create_directories(elsewhere);
    write_bytes(elsewhere / "a0.wav", "not ours");
    fs::create_directories(home_ / "Desktop");
    fs::create_directory_symlink(elsewhere, raw());

    remove_sound_bank();

    EXPECT_EQ(read_bytes(elsewhere / "a0.wav"), "not ours");
    EXPECT_TRUE(fs::is_symlink(raw()));
}

// Everything in folder by name: a file's bytes, "/" for a folder, "-> target"
// for a link.
std::map<std::string, std::string> contents_of(const fs::path& folder)
{
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink())
            found[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            found[name] = "/";
        else
            found[name] = read_bytes(entry.path());
    }
    return found;
}

std::string sample_bytes(const std::string& file)
{
    return read_bytes(fs::path(KEYHARP_SAMPLE_SOURCE) / file);
}

// What may sit in the sound folder before a start or come into it while the
// program runs, and what the folder holds after the close: nothing of the
// user's is lost or changed, and only the program's own files go.
struct KeptCase {
    const char* name;
    void (*before)(const fs::path& raw);  // null: no folder before the start
    void (*during)(const fs::path& raw);  // after the install, before the removal
    // The folder after the removal; nullopt: gone.
    std::optional<std::map<std::string, std::string>> after;
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

class UsersFilesAtSampleNames : public SoundBankTest, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(UsersFilesAtSampleNames, AreSetAsideThenPutBackAndNothingOfTheUsersGoes)
{
    const KeptCase& c = GetParam();
    fs::create_directories(home_ / "Desktop");
    if (c.before) {
        fs::create_directories(raw());
        c.before(raw());
    }
    install_sound_bank();
    // While it runs every sample is the program's own.
    for (const std::string_view name : sample_names()) {
        const std::string file = std::string(name) + ".wav";
        ASSERT_EQ(read_bytes(raw() / file), sample_bytes(file)) << file;
    }
    if (c.during)
        c.during(raw());
    remove_sound_bank();
    if (c.after)
        EXPECT_EQ(contents_of(raw()), *c.after);
    else
        EXPECT_FALSE(fs::exists(fs::symlink_status(raw())));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsersFilesAtSampleNames,
    ::testing::Values(
        KeptCase{"OwnFile", [](const fs::path& raw) { write_bytes(raw / "c4.wav", "my take"); }, nullptr,
                 std::map<std::string, std::string>{{"c4.wav", "my take"}}},
        KeptCase{"OwnLink", [](const fs::path& raw) { fs::create_symlink("/etc/hostname", raw / "c4.wav"); }, nullptr,
                 std::map<std::string, std::string>{{"c4.wav", "-> /etc/hostname"}}},
        KeptCase{"OwnFolder", [](const fs::path& raw) { fs::create_directory(raw / "c4.wav"); }, nullptr,
                 std::map<std::string, std::string>{{"c4.wav", "/"}}},
        KeptCase{"OtherCaseOnACaseSensitiveSystem", [](const fs::path& raw) { write_bytes(raw / "C4.WAV", "mine"); },
                 nullptr, std::map<std::string, std::string>{{"C4.WAV", "mine"}}},
        KeptCase{"EmptyFolder", [](const fs::path&) {}, nullptr, std::map<std::string, std::string>{}},
        KeptCase{"DroppedWhileItRuns", nullptr,
                 [](const fs::path& raw) {
                     fs::remove(raw / "c5.wav");
                     write_bytes(raw / "c5.wav", "dropped in");
                 },
                 std::map<std::string, std::string>{{"c5.wav", "dropped in"}}},
        KeptCase{"SampleNameTakenAgainWhileItRuns",
                 [](const fs::path& raw) { write_bytes(raw / "c4.wav", "my take"); },
                 [](const fs::path& raw) {
                     fs::remove(raw / "c4.wav");
                     write_bytes(raw / "c4.wav", "another take");
                 },
                 std::map<std::string, std::string>{{"c4.wav", "another take"},
                                                    {"c4.wav.kept-by-keyharp", "my take"}}},
        // Written over in place (cp, sox, an editor, a shell's >): the same
        // file, but no longer what the program wrote.
        KeptCase{"WrittenOverInPlaceWhileItRuns", nullptr,
                 [](const fs::path& raw) {
                     std::ofstream(raw / "c5.wav", std::ios::binary | std::ios::trunc) << "my recording";
                 },
                 std::map<std::string, std::string>{{"c5.wav", "my recording"}}},
        KeptCase{"TouchedWhileItRuns", nullptr,
                 [](const fs::path& raw) {
                     fs::last_write_time(raw / "c5.wav", fs::file_time_type::clock::now() - std::chrono::hours(24));
                 },
                 std::map<std::string, std::string>{{"c5.wav", sample_bytes("c5.wav")}}},
        // Names of the shape of the program's half-written files, but not
        // made for a sample: a camera's or another program's.
        KeptCase{"UsersNamesLikeHalfWrittenFiles",
                 [](const fs::path& raw) {
                     write_bytes(raw / ".IMG_0001.CR2.1.2.part", "photo");
                     write_bytes(raw / ".c4.1.2.part", "not a sample's");
                     write_bytes(raw / ".C4.WAV.12.0.part", "other spelling");
                 },
                 nullptr,
                 std::map<std::string, std::string>{{".IMG_0001.CR2.1.2.part", "photo"},
                                                    {".c4.1.2.part", "not a sample's"},
                                                    {".C4.WAV.12.0.part", "other spelling"}}},
        // A killed run's leftovers: its samples, a half-written one and a
        // file of the user's it had set aside.
        KeptCase{"KilledRunsLeftovers",
                 [](const fs::path& raw) {
                     for (const char* file : {"a0.wav", "c4.wav", "c8.wav"})
                         write_bytes(raw / file, sample_bytes(file));
                     write_bytes(raw / ".c5.wav.4242.0.part", "half");
                 },
                 nullptr, std::nullopt},
        KeptCase{"KilledRunsKeptFile",
                 [](const fs::path& raw) {
                     write_bytes(raw / "c4.wav", sample_bytes("c4.wav"));
                     write_bytes(raw / "c4.wav.kept-by-keyharp", "my take");
                 },
                 nullptr, std::map<std::string, std::string>{{"c4.wav", "my take"}}}),
    [](const ::testing::TestParamInfo<KeptCase>& param) { return std::string(param.param.name); });

// On a file system that ignores case (a FAT stick), C4.WAV is the sample's
// name too: it is set aside and comes back under its own spelling.
TEST_F(SoundBankTest, AFileInAnotherCaseOnAFatFileSystemIsKept)
{
    e2e::TempDir work("keyharp-fat");
    std::string why;
    const auto fat = e2e::FatMount::create(work.path(), why);
    if (!fat)
        GTEST_SKIP() << why;
    fs::create_directories(home_ / ".config");
    write_bytes(home_ / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + fat->path().string() + "\"\n");
    const fs::path fat_raw = fat->path() / "raw";
    fs::create_directories(fat_raw);
    write_bytes(fat_raw / "C4.WAV", "my take");

    install_sound_bank();
    EXPECT_EQ(read_bytes(fat_raw / "c4.wav"), sample_bytes("c4.wav"));
    EXPECT_EQ(read_bytes(fat_raw / "C4.WAV.kept-by-keyharp"), "my take");
    remove_sound_bank();

    EXPECT_EQ(contents_of(fat_raw), (std::map<std::string, std::string>{{"C4.WAV", "my take"}}));
}

// Leftovers of the temporary archive from a killed run, by the program's own
// patterns only: the fresh file beside the program folder and a private
// folder holding the archive alone.
TEST_F(SoundBankTest, AKilledRunsTemporaryArchivesGoAtTheNextStart)
{
    const fs::path beside = fs::path(program_folder() + "m.zip.Ab12Cd.part");
    write_bytes(beside, "PK half");
    const fs::path stranger = fs::path(program_folder() + "m.zip.notours");
    write_bytes(stranger, "someone's");
    e2e::TempDir runtime("keyharp-runtime");
    fs::permissions(runtime.path(), fs::perms::owner_all);
    const ScopedRuntimeDir env(runtime.path());
    fs::create_directories(runtime.path() / "keyharp-Xy34Zw");
    write_bytes(runtime.path() / "keyharp-Xy34Zw" / "m.zip", "PK old");
    fs::create_directories(runtime.path() / "keyharp-other");
    write_bytes(runtime.path() / "keyharp-other" / "notes.txt", "not an archive");

    install_sound_bank();
    expect_installed();
    EXPECT_FALSE(fs::exists(beside));
    EXPECT_FALSE(fs::exists(runtime.path() / "keyharp-Xy34Zw"));
    EXPECT_EQ(read_bytes(stranger), "someone's");
    EXPECT_EQ(read_bytes(runtime.path() / "keyharp-other" / "notes.txt"), "not an archive");
    fs::remove(stranger);
    remove_sound_bank();
}

// The temporary archive's two places: beside the program folder when it can
// be written there, else a private folder of its own.
class TemporaryArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "keyharp-archive.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directory(base());
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path base() const { return root_ / "runtime"; }
    static std::size_t entries(const fs::path& folder)
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
    static mode_t mode_of(const fs::path& path)
    {
        struct stat st{};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
    }

    const std::string bytes_ = "PK\3\4 not much of an archive";
    std::span<const unsigned char> span() const
    {
        return {reinterpret_cast<const unsigned char*>(bytes_.data()), bytes_.size()};
    }
    fs::path root_;
};

TEST_F(TemporaryArchiveTest, GoesBesideTheProgramFolderWhenThatCanBeWritten)
{
    const std::string preferred = (root_ / "programm.zip").string();
    {
        const auto archive = TemporaryArchive::create(span(), preferred, base().string());
        ASSERT_TRUE(archive);
        EXPECT_EQ(archive->path(), preferred);
        EXPECT_EQ(read_bytes(preferred), bytes_);
        EXPECT_EQ(entries(base()), 0u);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(preferred)));
}

TEST_F(TemporaryArchiveTest, OtherwiseGoesToAPrivateFolderOfItsOwnAndLeavesNothing)
{
    // A folder that does not exist cannot be written, even by root.
    const std::string preferred = (root_ / "absent" / "programm.zip").string();
    std::string first_path;
    {
        const auto first = TemporaryArchive::create(span(), preferred, base().string());
        const auto second = TemporaryArchive::create(span(), preferred, base().string());
        ASSERT_TRUE(first && second);
        first_path = first->path();
        const fs::path folder = fs::path(first_path).parent_path();
        EXPECT_EQ(folder.parent_path(), base());
        EXPECT_EQ(fs::path(first_path).filename(), "m.zip");
        EXPECT_EQ(read_bytes(first_path), bytes_);
        EXPECT_TRUE(S_ISDIR(mode_of(folder)));
        EXPECT_EQ(mode_of(folder) & 07777, 0700u);
        EXPECT_TRUE(S_ISREG(mode_of(first_path)));
        EXPECT_EQ(mode_of(first_path) & 07777, 0600u);
        EXPECT_EQ(entries(folder), 1u);
        // Two programs starting at once each have their own.
        EXPECT_NE(fs::path(second->path()).parent_path(), folder);
        EXPECT_EQ(entries(base()), 2u);
    }
    EXPECT_EQ(entries(base()), 0u);
    EXPECT_FALSE(fs::exists(root_ / "absent"));
}

TEST_F(TemporaryArchiveTest, AFileAtThePreferredNameStaysAndTheArchiveGoesPrivate)
{
    const fs::path preferred = root_ / "programm.zip";
    write_bytes(preferred, "the user's");
    {
        const auto archive = TemporaryArchive::create(span(), preferred.string(), base().string());
        ASSERT_TRUE(archive);
        EXPECT_EQ(fs::path(archive->path()).parent_path().parent_path(), base());
        EXPECT_EQ(read_bytes(archive->path()), bytes_);
    }
    EXPECT_EQ(read_bytes(preferred), "the user's");
    EXPECT_EQ(entries(base()), 0u);
}

TEST_F(TemporaryArchiveTest, NeitherPlaceWritableGivesNoneAndLeavesNothing)
{
    const auto archive = TemporaryArchive::create(span(), (root_ / "absent" / "m.zip").string(),
                                                  (root_ / "absent-too").string());
    EXPECT_FALSE(archive);
    EXPECT_EQ(entries(root_), 1u);  // the empty runtime folder alone
}

struct BaseCase {
    const char* name;
    // Makes the runtime folder under root and returns XDG_RUNTIME_DIR; nullptr: unset.
    std::optional<std::string> (*runtime)(const fs::path& root);
    bool used;  // the runtime folder is the base, else /tmp
};

class PrivateArchiveBase : public TemporaryArchiveTest, public ::testing::WithParamInterface<BaseCase> {
protected:
    void SetUp() override
    {
        TemporaryArchiveTest::SetUp();
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        had_ = old != nullptr;
        old_ = old ? old : "";
    }
    void TearDown() override
    {
        if (had_)
            ::setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        TemporaryArchiveTest::TearDown();
    }
    bool had_ = false;
    std::string old_;
};

TEST_P(PrivateArchiveBase, IsTheRuntimeFolderOnlyWhenItIsPrivate)
{
    const auto runtime = GetParam().runtime(root_);
    if (runtime)
        ::setenv("XDG_RUNTIME_DIR", runtime->c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(private_archive_base(), GetParam().used ? *runtime : std::string("/tmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Runtime, PrivateArchiveBase,
    ::testing::Values(
        BaseCase{"Private",
                 [](const fs::path& root) -> std::optional<std::string> {
                     fs::permissions(root / "runtime", fs::perms::owner_all);
                     return (root / "runtime").string();
                 },
                 true},
        BaseCase{"Unset", [](const fs::path&) -> std::optional<std::string> { return std::nullopt; }, false},
        BaseCase{"Empty", [](const fs::path&) -> std::optional<std::string> { return ""; }, false},
        BaseCase{"Relative", [](const fs::path&) -> std::optional<std::string> { return "runtime"; }, false},
        BaseCase{"Missing",
                 [](const fs::path& root) -> std::optional<std::string> { return (root / "gone").string(); },
                 false},
        BaseCase{"AFile",
                 [](const fs::path& root) -> std::optional<std::string> {
                     write_bytes(root / "file", "x");
                     return (root / "file").string();
                 },
                 false},
        BaseCase{"WritableByOthers",
                 [](const fs::path& root) -> std::optional<std::string> {
                     fs::permissions(root / "runtime", fs::perms::all);
                     return (root / "runtime").string();
                 },
                 false},
        BaseCase{"WritableByTheGroup",
                 [](const fs::path& root) -> std::optional<std::string> {
                     fs::permissions(root / "runtime", fs::perms::owner_all | fs::perms::group_all);
                     return (root / "runtime").string();
                 },
                 false}),
    [](const auto& p) { return std::string(p.param.name); });

// What the bank takes of its archive: its folder's entry and the samples in
// it by their own names, nothing else.
TEST(ClassifyBankEntryTest, TakesTheSoundFolderAndItsSamplesOnly)
{
    struct Case {
        const char* name;
        bool is_folder;
        bool accepted;
        const char* sample_file;
    };
    const Case cases[] = {
        {"raw/", true, true, ""},
        {"raw/c4.wav", false, true, "c4.wav"},
        {"raw/a0m.wav", false, true, "a0m.wav"},
        {"raw/c8.wav", false, true, "c8.wav"},
        {"raw/", false, false, ""},            // a file by the folder's name
        {"raw/c4.wav", true, false, ""},       // a folder by a sample's name
        {"raw/sub/", true, false, ""},
        {"other/", true, false, ""},
        {"raw/C4.WAV", false, false, ""},
        {"raw/c9.wav", false, false, ""},
        {"raw/c4.wav.part", false, false, ""},
        {"raw/x/c4.wav", false, false, ""},
        {"raw/../c4.wav", false, false, ""},
        {"c4.wav", false, false, ""},
        {"/raw/c4.wav", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.is_folder ? " (folder)" : " (file)"));
        const BankEntry taken = classify_bank_entry({c.name, c.is_folder, {}});
        EXPECT_EQ(taken.accepted, c.accepted);
        EXPECT_EQ(taken.sample_file, c.sample_file);
    }
}

}  // namespace
}  // namespace keyharp
