// The Debian package as a desktop user meets it: installed with apt-get,
// found in the menu, played by an ordinary user, purged without a trace.
// It installs and purges a package on this machine, so it is not among the
// suite's tests: scripts/test-package.sh runs it with the package to try
// (KEYHARP_DEB) and removes the package again whatever happens here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/user_session.h"
#include "tests/support/e2e.h"
#include "tests/support/test_user.h"

namespace keyharp {
namespace {

namespace fs = std::filesystem;

const std::string kAppId = KEYHARP_APP_ID;

std::optional<std::string> apt_get(const std::string& args)
{
    // Another apt run on the machine holds the lock for a while at most.
    return e2e::run("DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 " + args +
                    " 2>&1");
}

bool installed()
{
    const auto status = e2e::run("dpkg-query -W -f='${Status}' keyharp 2>/dev/null");
    return status && *status == "install ok installed";
}

// Known to dpkg in any state (installed, or removed with its configuration).
bool known_to_dpkg()
{
    return e2e::run("dpkg-query -W keyharp >/dev/null 2>&1").has_value();
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(line);
    return out;
}

// The keys of the [Desktop Entry] group.
std::map<std::string, std::string> desktop_entry(const fs::path& path)
{
    std::map<std::string, std::string> keys;
    std::ifstream in(path);
    bool in_group = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("["))
            in_group = line == "[Desktop Entry]";
        else if (const auto eq = line.find('='); in_group && eq != std::string::npos)
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

// Purges the package when the test ends with it installed.
struct PurgeAtEnd {
    ~PurgeAtEnd()
    {
        if (known_to_dpkg())
            apt_get("purge keyharp");
    }
};

TEST(KeyharpPackage, InstallFindInMenuPlayAsUserAndPurge)
{
    const char* deb = std::getenv("KEYHARP_DEB");
    ASSERT_TRUE(deb && fs::path(deb).is_absolute() && fs::exists(deb)) << "KEYHARP_DEB names no package";
    if (!e2e::require_display() || !e2e::require_pulse())
        GTEST_SKIP() << "no X display or sound server";
    ASSERT_FALSE(known_to_dpkg()) << "keyharp is already installed here; this test would replace it";
    std::string why;
    auto user = e2e::TestUser::create(&why);
    ASSERT_TRUE(user) << why;

    PurgeAtEnd purge_at_end;
    const auto install = apt_get("install " + std::string(deb));
    ASSERT_TRUE(install && installed()) << "apt-get install failed:\n" << install.value_or("");

    const auto listed = e2e::run("dpkg-query -L keyharp");
    ASSERT_TRUE(listed);
    const std::vector<std::string> files = lines(*listed);
    const std::string share = "/usr/share/";
    const std::string expected[] = {
        "/usr/bin/keyharp", share + "applications/" + kAppId + ".desktop",
          share + "metainfo/" + kAppId + ".metainfo.xml", share + "icons/hicolor/scalable/apps/" + kAppId + ".svg",
          share + "icons/hicolor/48x48/apps/" + kAppId + ".png",
          share + "icons/hicolor/256x256/apps/" + kAppId + ".png", share + "man/man1/keyharp.1.gz",
          share + "doc/keyharp/copyright", share + "doc/keyharp/changelog.gz",
          share + "doc/keyharp/README.md.gz", share + "doc/keyharp/70-keyharp-keyboard.rules"};
    for (const std::string& path : expected) {
        EXPECT_NE(std::find(files.begin(), files.end(), path), files.end()) << path << " is not in the package";
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
    }

    // The version the user sees is the package's.
    const auto version = e2e::run("dpkg-query -W -f='${Version}' keyharp");
    ASSERT_TRUE(version);
    EXPECT_EQ(user->run("keyharp --version"), "Keyharp " + *version + "\n");

    // The menu entry: what it starts, with which icon, and which window it
    // stands for (the desktop matches StartupWMClass against WM_CLASS).
    auto entry = desktop_entry(share + "applications/" + kAppId + ".desktop");
    EXPECT_EQ(entry["Categories"], "AudioVideo;Audio;Music;");
    EXPECT_EQ(entry["Icon"], kAppId);
    ASSERT_FALSE(entry["Exec"].empty());
    EXPECT_EQ(user->run("command -v " + entry["Exec"]), "/usr/bin/keyharp\n");

    // What a software centre shows comes from the metainfo.
    const auto listing = user->run("appstreamcli get " + kAppId + " 2>/dev/null");
    ASSERT_TRUE(listing) << "the software catalogue does not know " << kAppId;
    EXPECT_NE(listing->find("Summary: Play the piano from the computer keyboard"), std::string::npos) << *listing;

    user_session::play_session(*user, {"/bin/sh", {"-c", "exec " + entry["Exec"]}}, KEYHARP_SAMPLES_DIR,
                              [&](unsigned long window) {
                                  const auto wm_class = e2e::run("xprop -id " + std::to_string(window) + " WM_CLASS");
                                  ASSERT_TRUE(wm_class);
                                  EXPECT_NE(wm_class->find("\"" + entry["StartupWMClass"] + "\""), std::string::npos)
                                      << *wm_class;
                              });
    EXPECT_FALSE(fs::exists("/usr/binm.zip"));
    if (HasFatalFailure())
        return;

    // What the package brought is gone: every file, and every folder that no
    // other package also holds.
    std::vector<std::string> folders;
    for (const std::string& path : files)
        if (fs::is_directory(path))
            folders.push_back(path);
    const auto purge = apt_get("purge keyharp");
    ASSERT_TRUE(purge) << "apt-get purge failed:\n" << purge.value_or("");
    EXPECT_FALSE(known_to_dpkg());
    for (const std::string& path : files) {
        const bool folder = std::find(folders.begin(), folders.end(), path) != folders.end();
        if (!folder) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path << " was left";
        } else if (fs::exists(path)) {
            EXPECT_TRUE(e2e::run("dpkg-query -S '" + path + "' >/dev/null 2>&1")) << path << " was left";
        }
    }
}

}  // namespace
}  // namespace keyharp
