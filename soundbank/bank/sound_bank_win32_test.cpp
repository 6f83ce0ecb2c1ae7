// Installation and removal on Windows, with the user's desktop moved to a
// folder of the test's own whose name lies outside every ANSI code page.
// The desktop is moved through the user's shell-folder settings, which only
// a throwaway user may have changed: the tests run under wine only.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "soundbank/files/paths.h"
#include "soundbank/files/step_limit_win32.h"
#include "soundbank/bank/sound_bank.h"
#include "tests/support/test_files.h"
#include "tests/support/test_files_win32.h"

namespace keyharp {
namespace {

namespace fs = std::filesystem;
using test_files::read_bytes;
using test_files::utf8;
using test_files::write_bytes;

constexpr wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

bool under_wine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::optional<std::wstring> read_value(HKEY key, const wchar_t* name, DWORD& type)
{
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS)
        return std::nullopt;
    value.resize(size / sizeof(wchar_t));
    return value;
}

void write_value(HKEY key, const wchar_t* name, DWORD type, const std::wstring& value)
{
    RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() * sizeof(wchar_t)));
}

class WindowsSoundBank : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!under_wine())
            GTEST_SKIP() << "moves the user's desktop: run under wine only";
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                                  nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
        saved_ = read_value(key_, L"Desktop", saved_type_);
        fs::create_directory(desktop_);
        const std::wstring moved = desktop_.wstring();
        write_value(key_, L"Desktop", REG_SZ, moved + L'\0');
        ASSERT_EQ(desktop_folder(), utf8(desktop_) + "\\") << "the desktop did not move";
    }
    void TearDown() override
    {
        if (!key_)
            return;
        if (saved_)
            write_value(key_, L"Desktop", saved_type_, *saved_);
        else
            RegDeleteValueW(key_, L"Desktop");
        RegCloseKey(key_);
    }

    fs::path raw() const { return desktop_ / "raw"; }
    static fs::path temporary_archive() { return test_files::from_utf8(program_folder() + "m.zip"); }

    // A host path as wine names it.
    static fs::path dos_name(const char* host_path)
    {
        using DosName = wchar_t*(CDECL*)(const char*);
        const auto to_dos = reinterpret_cast<DosName>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
        wchar_t* name = to_dos ? to_dos(host_path) : nullptr;
        const fs::path path = name ? fs::path(name) : fs::path();
        HeapFree(GetProcessHeap(), 0, name);
        return path;
    }
    // The samples the archive was made from.
    static fs::path sample_source() { return dos_name(KEYHARP_SAMPLE_SOURCE); }

    // The sound folder holds exactly the 88 samples, byte for byte as in
    // data/raw, each a plain file.
    void expect_installed() const
    {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(raw())) {
            const std::string name = utf8(entry.path().filename());
            found.insert(name);
            EXPECT_TRUE(test_files::is_plain_file(entry.path())) << name;
        }
        std::set<std::string> expected;
        for (const std::string_view name : sample_names())
            expected.insert(std::string(name) + ".wav");
        EXPECT_EQ(found, expected);
        const fs::path source = sample_source();
        ASSERT_FALSE(source.empty());
        for (const std::string& name : expected)
            EXPECT_EQ(read_bytes(raw() / name), read_bytes(source / name)) << name;
        EXPECT_FALSE(fs::exists(temporary_archive()));
    }
    void link_or_skip(const fs::path& target, const fs::path& link)
    {
        const std::string why = test_files::make_link(target, link);
        if (!why.empty())
            GTEST_SKIP() << "no link: " << why;
    }

    std::set<std::string> left_in_raw() const
    {
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(raw()))
            left.insert(utf8(entry.path().filename()));
        return left;
    }

    test_files::TempFolder temp_{"keyharp-bank"};
    // "桌面 é": Chinese and Latin-1 at once fit no single ANSI code page.
    const fs::path desktop_ = temp_.path() / test_files::from_utf8("\xe6\xa1\x8c\xe9\x9d\xa2 \xc3\xa9");
    HKEY key_ = nullptr;
    std::optional<std::wstring> saved_;
    DWORD saved_type_ = REG_SZ;
};

TEST_F(WindowsSoundBank, PathsUseTheDesktopAndTheProgramFileThroughWideCalls)
{
    EXPECT_EQ(desktop_folder(), utf8(desktop_) + "\\");
    const std::string program = program_folder();
    ASSERT_FALSE(program.empty());
    EXPECT_NE(program.back(), '\\');
    EXPECT_TRUE(fs::exists(test_files::from_utf8(program) / "keyharp_sound_bank_win32_test.exe"));
}

TEST_F(WindowsSoundBank, InstallAndRemovalWorkOnADesktopWithANonAnsiName)
{
    install_sound_bank();
    expect_installed();
    remove_sound_bank();
    EXPECT_FALSE(fs::exists(raw()));
    EXPECT_TRUE(fs::is_directory(desktop_));
}

TEST_F(WindowsSoundBank, InstallOverAKilledRunReplacesEverySample)
{
    install_sound_bank();
    test_files::make_read_only(raw() / "c4.wav");
    fs::remove(raw() / "b7.wav");
    install_sound_bank();
    expect_installed();
    remove_sound_bank();
    EXPECT_FALSE(fs::exists(raw()));
}

// Windows ignores case: C4.WAV is the sample's name too. The user's file is
// set aside while the program runs and comes back under its own spelling.
TEST_F(WindowsSoundBank, AUsersFileAtASampleNameInAnyCaseIsKept)
{
    fs::create_directory(raw());
    write_bytes(raw() / "C4.WAV", "my take");
    install_sound_bank();
    EXPECT_EQ(read_bytes(raw() / "C4.WAV.kept-by-keyharp"), "my take");
    EXPECT_NE(read_bytes(raw() / "c4.wav"), "my take");
    remove_sound_bank();
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(raw()))
        left.insert(utf8(entry.path().filename()));
    EXPECT_EQ(left, std::set<std::string>{"C4.WAV"});
    EXPECT_EQ(read_bytes(raw() / "C4.WAV"), "my take");
}

// A recording saved over a sample in place (a copy over it, a recorder or an
// editor saving in place) is the same file by its ID, and the user's: it
// stays at the close, the other samples go.
TEST_F(WindowsSoundBank, ASampleWrittenOverInPlaceIsKeptAtTheClose)
{
    install_sound_bank();
    const fs::path sample = raw() / "c5.wav";
    const std::optional<std::uint64_t> before = test_files::file_index(sample);
    ASSERT_TRUE(before);
    const HANDLE file = CreateFileW(sample.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::string mine = "my recording";
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(file, mine.data(), static_cast<DWORD>(mine.size()), &done, nullptr));
    CloseHandle(file);
    ASSERT_EQ(test_files::file_index(sample), before) << "not written in place";

    remove_sound_bank();

    EXPECT_EQ(left_in_raw(), std::set<std::string>{"c5.wav"});
    EXPECT_EQ(read_bytes(sample), mine);
}

// Only the half-written files the program makes itself are a killed run's
// leftovers: a dot, a sample's name as the program writes it, and the fresh
// suffix; beside the program, the temporary archive's name and six letters
// or digits. Names of the same shape that are not these stay.
TEST_F(WindowsSoundBank, OnlyTheProgramsOwnHalfWrittenNamesAreLeftovers)
{
    fs::create_directory(raw());
    write_bytes(raw() / ".c4.wav.812.0.part", "half a sample");
    const std::vector<std::string> strangers = {".IMG_0001.CR2.1.2.part", ".c4.1.2.part", ".C4.WAV.12.0.part",
                                                ".notes.txt.3.4.part"};
    for (const std::string& name : strangers)
        write_bytes(raw() / name, name);
    const fs::path beside = temporary_archive().string() + ".0A1B2C.part";
    const fs::path not_beside = temporary_archive().string() + ".notes.part";
    write_bytes(beside, "half an archive");
    write_bytes(not_beside, "the user's");

    install_sound_bank();
    EXPECT_FALSE(fs::exists(raw() / ".c4.wav.812.0.part"));
    EXPECT_FALSE(fs::exists(beside));
    remove_sound_bank();

    EXPECT_EQ(left_in_raw(), std::set<std::string>(strangers.begin(), strangers.end()));
    for (const std::string& name : strangers)
        EXPECT_EQ(read_bytes(raw() / name), name);
    EXPECT_EQ(read_bytes(not_beside), "the user's");
    fs::remove(not_beside);
}

// Another Keyharp (another session, a desktop on a share) holds the sound
// folder: this one writes nothing into it and removes nothing from it. The
// claim goes with the process that held it, however it ends.
TEST_F(WindowsSoundBank, ASoundFolderClaimedByAnotherProcessIsLeftAloneUntilThatEnds)
{
    fs::create_directory(raw());
    write_bytes(raw() / "c4.wav", "the other's sample");
    const std::wstring event_name = L"keyharp-claimed-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE claimed = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
    ASSERT_NE(claimed, nullptr);
    std::wstring command = L"\"" + dos_name(KEYHARP_HOLD_FILE).wstring() + L"\" \"" + raw().wstring() +
                           L"\" 120000 claim " + event_name;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    const bool held = WaitForSingleObject(claimed, 10000) == WAIT_OBJECT_0;
    CloseHandle(claimed);
    if (held) {
        EXPECT_EQ(claim_sound_folder(), FolderClaim::taken);
        install_sound_bank();
        EXPECT_EQ(installed_sound_bank().samples, 0u);
        remove_sound_bank();
    }
    TerminateProcess(process.hProcess, 9);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    ASSERT_TRUE(held) << "the other process did not claim the folder";
    EXPECT_EQ(left_in_raw(), std::set<std::string>{"c4.wav"});
    EXPECT_EQ(read_bytes(raw() / "c4.wav"), "the other's sample");

    EXPECT_EQ(claim_sound_folder(), FolderClaim::held) << "a killed holder's claim stayed";
    install_sound_bank();
    EXPECT_EQ(installed_sound_bank().samples, sample_names().size());
    remove_sound_bank();
    EXPECT_EQ(read_bytes(raw() / "c4.wav"), "the other's sample");
}

// At log-off the time is short and other programs may hold every sample: the
// user's file set aside comes back first, and the removal ends within its
// bounds, all files together, instead of waiting for each.
TEST_F(WindowsSoundBank, AtLogOffTheUsersFileComesBackFirstAndTheRemovalIsBounded)
{
    fs::create_directory(raw());
    write_bytes(raw() / "C4.WAV", "my take");
    install_sound_bank();
    ASSERT_EQ(read_bytes(raw() / "C4.WAV.kept-by-keyharp"), "my take");
    std::vector<HANDLE> held;
    for (const std::string_view name : sample_names()) {
        if (name == "c4")
            continue;
        const HANDLE file = CreateFileW((raw() / (std::string(name) + ".wav")).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
        held.push_back(file);
    }

    const auto start = std::chrono::steady_clock::now();
    {
        const FileStepLimit log_off(1000, 1000);
        remove_sound_bank();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    for (const HANDLE file : held)
        CloseHandle(file);

    EXPECT_EQ(read_bytes(raw() / "C4.WAV"), "my take");
    EXPECT_FALSE(fs::exists(raw() / "C4.WAV.kept-by-keyharp"));
    // Each held file alone would wait some 0.6 s: 87 of them, close to a
    // minute. A bound far above the limit's second, so that a loaded machine
    // cannot fail it.
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(left_in_raw().size(), held.size() + 1) << "the held samples stay, for the next start to take";

    install_sound_bank();
    remove_sound_bank();
    EXPECT_EQ(left_in_raw(), std::set<std::string>{"C4.WAV"});
    EXPECT_EQ(read_bytes(raw() / "C4.WAV"), "my take");
}

// Another process (a virus scanner, the indexer) holds a sample open at the
// close for a moment: the removal waits it out and the folder still goes.
struct HeldCase {
    const char* name;
    const wchar_t* sharing;  // as keyharp_hold_file takes it
};

class WindowsHeldSample : public WindowsSoundBank, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(WindowsHeldSample, IsRemovedAndTheFolderWithIt)
{
    install_sound_bank();
    const std::wstring event_name = L"keyharp-held-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
    ASSERT_NE(opened, nullptr);
    std::wstring command = L"\"" + dos_name(KEYHARP_HOLD_FILE).wstring() + L"\" \"" + (raw() / "c4.wav").wstring() +
                           L"\" 400 " + GetParam().sharing + L" " + event_name;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    const bool held = WaitForSingleObject(opened, 10000) == WAIT_OBJECT_0;
    CloseHandle(opened);
    if (held)
        remove_sound_bank();
    WaitForSingleObject(process.hProcess, 10000);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    ASSERT_TRUE(held) << "the other process did not open the sample";
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(fs::exists(raw())) << "the folder stayed while a sample was held";
}

INSTANTIATE_TEST_SUITE_P(Sharing, WindowsHeldSample,
                         ::testing::Values(HeldCase{"ReadOnly", L"read"}, HeldCase{"DeleteToo", L"delete"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(WindowsSoundBank, RemovalLeavesTheUsersFilesAndWhatAJunctionInTheFolderPointsTo)
{
    install_sound_bank();
    const fs::path elsewhere = temp_.path() / "elsewhere";
    fs::create_directory(elsewhere);
    write_bytes(elsewhere / "a0.wav", "not ours");
    write_bytes(raw() / "notes.txt", "mine");
    fs::create_directory(raw() / "takes");
    link_or_skip(elsewhere, raw() / "linked");

    remove_sound_bank();

    EXPECT_EQ(read_bytes(raw() / "notes.txt"), "mine");
    EXPECT_TRUE(fs::is_directory(raw() / "takes"));
    EXPECT_EQ(read_bytes(elsewhere / "a0.wav"), "not ours");
    EXPECT_EQ(std::distance(fs::directory_iterator(raw()), fs::directory_iterator()), 3)
        << "only the user's file, folder and link are left";
}

TEST_F(WindowsSoundBank, RemovalDoesNotFollowASoundFolderThatIsAJunction)
{
    const fs::path elsewhere = temp_.path() / "elsewhere";
    fs::create_directory(elsewhere);
    write_bytes(elsewhere / "a0.wav", "not ours");
    link_or_skip(elsewhere, raw());

    remove_sound_bank();

    EXPECT_EQ(read_bytes(elsewhere / "a0.wav"), "not ours");
    EXPECT_TRUE(test_files::is_link(raw()));
}

}  // namespace
}  // namespace keyharp
