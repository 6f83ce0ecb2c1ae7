// Installation and removal on Windows, with the user's desktop moved to a
// folder of the test's own whose name lies outside every ANSI code page.
// The desktop is moved through the user's shell-folder settings, which only
// a throwaway user may have changed: the tests run under wine only.
#include <windows.h>

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "soundbank/files/paths.h"
#include "soundbank/bank/sound_bank.h"
#include "tests/support/test_files.h"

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

    // The samples the archive was made from, as wine names the host's folder.
    static fs::path sample_source()
    {
        using DosName = wchar_t*(CDECL*)(const char*);
        const auto dos_name = reinterpret_cast<DosName>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
        wchar_t* name = dos_name ? dos_name(KEYHARP_SAMPLE_SOURCE) : nullptr;
        const fs::path path = name ? fs::path(name) : fs::path();
        HeapFree(GetProcessHeap(), 0, name);
        return path;
    }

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
    write_bytes(raw() / "a0.wav", "cut short");
    test_files::make_read_only(raw() / "c4.wav");
    fs::remove(raw() / "b7.wav");
    install_sound_bank();
    expect_installed();
    EXPECT_NE(read_bytes(raw() / "a0.wav"), "cut short");
    remove_sound_bank();
    EXPECT_FALSE(fs::exists(raw()));
}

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
