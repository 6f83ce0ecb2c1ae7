/*
 * Checks where a program finds the user's desktop and its own folder, with the desktop tested at
 * two levels. The cases built on PathsTest write a user-dirs.dirs below a temporary home and call
 * desktop_folder, so they cover reading the file, the fallback and the trailing slash together.
 * The UserDirsText cases pass text straight to desktop_from_user_dirs with /h as the home and need
 * no file. An empty answer at the text level shows up at the folder level as the home plus
 * /Desktop/.
 */
#include "soundbank/files/paths.h"

#include <gtest/gtest.h>

#include "tests/support/temp_home.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace keyharp {
namespace {

namespace fs = std::filesystem;

// A private HOME with an optional user-dirs.dirs, restored afterwards.
class PathsTest : public ::testing::Test {
protected:
    // An output stream creates a file but not its parent folder, so .config has to exist before
    // write_user_dirs runs.
    void SetUp() override { fs::create_directories(home_ / ".config"); }
    // The stream is a temporary that ends with the statement, so the text is flushed and closed
    // before the caller goes on to desktop_folder. A second call replaces the earlier text.
    void write_user_dirs(const std::string& text)
    {
        std::ofstream(home_ / ".config/user-dirs.dirs") << text;
    }

    // Must stay declared above home_: members are initialised in declaration order, and home_
    // takes its path from this one.
    e2e::TempHome temp_home_{"keyharp-paths"};
    const fs::path home_ = temp_home_.path();
};

struct DesktopCase {
    const char* name;
    // A null pointer and an empty string differ here: null leaves the file absent, while "" would
    // write an empty one.
    const char* user_dirs;  // nullptr: no file
    std::string expected_below_home;  // "" means an absolute expectation below
    std::string expected_absolute;
};

class DesktopFolder : public PathsTest, public ::testing::WithParamInterface<DesktopCase> {};

TEST_P(DesktopFolder, ComesFromTheUsersSettings)
{
    const DesktopCase& c = GetParam();
    if (c.user_dirs)
        write_user_dirs(c.user_dirs);
    // The home is known only at run time, so the table holds just the part below it. A filled
    // expected_absolute wins, and expected_below_home is then not looked at.
    const std::string expected =
        c.expected_absolute.empty() ? home_.string() + c.expected_below_home : c.expected_absolute;
    EXPECT_EQ(desktop_folder(), expected);
}

// Expected folders end in exactly one slash: desktop_folder appends it to "$HOME/Schreibtisch" but
// leaves "$HOME/D/" alone. "$HOME/" therefore gives the home plus a single "/". Rejected values
// fall back to /Desktop/ in the home.
INSTANTIATE_TEST_SUITE_P(
    UserDirs, DesktopFolder,
    ::testing::Values(
        DesktopCase{"NoSettingsMeansDesktopInHome", nullptr, "/Desktop/", ""},
        DesktopCase{"HomeRelative", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "/Schreibtisch/", ""},
        DesktopCase{"Absolute", "# comment\nXDG_DESKTOP_DIR=\"/srv/desk\"\n", "", "/srv/desk/"},
        DesktopCase{"TrailingSlashKept", "XDG_DESKTOP_DIR=\"$HOME/D/\"\n", "/D/", ""},
        DesktopCase{"DesktopIsHome", "XDG_DESKTOP_DIR=\"$HOME/\"\n", "/", ""},
        DesktopCase{"OtherEntriesIgnored",
                    "XDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n", "/Desk/", ""},
        DesktopCase{"UnquotedValueIgnored", "XDG_DESKTOP_DIR=$HOME/Bad\n", "/Desktop/", ""},
        DesktopCase{"RelativeValueIgnored", "XDG_DESKTOP_DIR=\"Desk\"\n", "/Desktop/", ""},
        DesktopCase{"EscapesRead", "XDG_DESKTOP_DIR=\"$HOME/Tom \\\"n\\\" Jerry\"\n", "/Tom \"n\" Jerry/", ""}),
    [](const auto& p) { return std::string(p.param.name); });

// The file's text as the user-dirs tools read it, with /h as the home.
struct UserDirsCase {
    // Becomes the test's name suffix through the lambda below, so it must be unique in its table
    // and made of letters and digits.
    const char* name;
    const char* text;
    const char* desktop;  // "" when the text names none
};

class UserDirsText : public ::testing::TestWithParam<UserDirsCase> {};

TEST_P(UserDirsText, NamesTheDesktopAsTheUserDirsToolsRead)
{
    EXPECT_EQ(desktop_from_user_dirs(GetParam().text, "/h"), GetParam().desktop);
}

// Results carry no added slash, unlike those of desktop_folder. In EscapedBackslashAndDollar the
// C++ literal stands for "$HOME/a\\b \$x" in the file, which is to read as /h/a\b $x. "$HOME"
// needs its slash to count: with it the answer is /h/, without it none.
INSTANTIATE_TEST_SUITE_P(
    Lines, UserDirsText,
    ::testing::Values(
        UserDirsCase{"Empty", "", ""},
        UserDirsCase{"BelowHome", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/h/Desktop"},
        UserDirsCase{"Absolute", "XDG_DESKTOP_DIR=\"/srv/desk\"", "/srv/desk"},
        UserDirsCase{"EscapedQuotes", "XDG_DESKTOP_DIR=\"$HOME/Tom \\\"n\\\" Jerry\"\n", "/h/Tom \"n\" Jerry"},
        UserDirsCase{"EscapedBackslashAndDollar", "XDG_DESKTOP_DIR=\"$HOME/a\\\\b \\$x\"\n", "/h/a\\b $x"},
        UserDirsCase{"UnicodeAndSpaces", "XDG_DESKTOP_DIR=\"$HOME/桌面 1\"\n", "/h/桌面 1"},
        UserDirsCase{"BlanksAroundTheEqualsSign", " \tXDG_DESKTOP_DIR \t= \"$HOME/D\"\n", "/h/D"},
        UserDirsCase{"HomeItself", "XDG_DESKTOP_DIR=\"$HOME/\"\n", "/h/"},
        UserDirsCase{"LastAssignmentWins",
                     "XDG_DESKTOP_DIR=\"$HOME/First\"\nXDG_DESKTOP_DIR=\"/second\"\n", "/second"},
        UserDirsCase{"ABadLaterLineKeepsTheEarlierOne",
                     "XDG_DESKTOP_DIR=\"$HOME/Good\"\nXDG_DESKTOP_DIR=\"Relative\"\n", "/h/Good"},
        UserDirsCase{"Comments",
                     "# XDG_DESKTOP_DIR=\"/commented\"\n#XDG_DESKTOP_DIR=\"/also\"\n", ""},
        UserDirsCase{"OtherDirectories",
                     "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIRX=\"/x\"\n", ""},
        UserDirsCase{"Relative", "XDG_DESKTOP_DIR=\"Desk\"\n", ""},
        UserDirsCase{"HomeWithoutSlash", "XDG_DESKTOP_DIR=\"$HOME\"\n", ""},
        UserDirsCase{"OtherVariable", "XDG_DESKTOP_DIR=\"$XDG_HOME/D\"\n", ""},
        UserDirsCase{"Unquoted", "XDG_DESKTOP_DIR=$HOME/Bad\n", ""},
        UserDirsCase{"SingleQuotes", "XDG_DESKTOP_DIR='/single'\n", ""},
        UserDirsCase{"NoClosingQuoteTakesTheLine", "XDG_DESKTOP_DIR=\"/open ended\n", "/open ended"},
        UserDirsCase{"AfterTheClosingQuoteIgnored", "XDG_DESKTOP_DIR=\"/d\" # note\n", "/d"},
        UserDirsCase{"CarriageReturnLineEnds", "XDG_DESKTOP_DIR=\"/d\"\r\n", "/d"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(PathsTest, AskedAnewAtEveryCall)
{
    // The first call finds no file and gives the fallback; a result cached here would make the
    // second expectation fail.
    EXPECT_EQ(desktop_folder(), home_.string() + "/Desktop/");
    write_user_dirs("XDG_DESKTOP_DIR=\"$HOME/Later\"\n");
    EXPECT_EQ(desktop_folder(), home_.string() + "/Later/");
}

// Only a regular file (or a link to one) is read; anything else at the name
// counts as no settings and is answered at once: a FIFO nobody writes would
// otherwise hold the start up for good.
TEST_F(PathsTest, UserDirsThatIsNotARegularFileIsPassedOver)
{
    const fs::path user_dirs = home_ / ".config/user-dirs.dirs";
    const fs::path real = home_ / "real-user-dirs";
    std::ofstream(real) << "XDG_DESKTOP_DIR=\"$HOME/Linked\"\n";
    struct Case {
        const char* what;
        void (*make)(const fs::path& at, const fs::path& real);
        const char* expected_below_home;
    };
    const Case cases[] = {
        {"a FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         "/Desktop/"},
        {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, "/Desktop/"},
        {"a link to a regular file", [](const fs::path& at, const fs::path& to) { fs::create_symlink(to, at); },
         "/Linked/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left, since mkfifo and create_symlink fail on a name
        // already taken. Removing a link leaves its target alone.
        fs::remove_all(user_dirs);
        c.make(user_dirs, real);
        EXPECT_EQ(desktop_folder(), home_.string() + c.expected_below_home);
    }
}

TEST(ProgramFolder, IsTheExecutablesFolderWithoutTrailingSlash)
{
    const std::string folder = program_folder();
    // canonical resolves the same /proc link that program_folder reads, so the expected folder
    // does not depend on where the tests were built.
    EXPECT_EQ(folder, fs::canonical("/proc/self/exe").parent_path().string());
    // Fatal on purpose: back() on an empty string is undefined.
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '/');
}

}  // namespace
}  // namespace keyharp
