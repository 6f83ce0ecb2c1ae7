// Keyharp installed the way a package installs it, under a prefix that root
// owns, and started by an ordinary user: the place beside the program folder
// where the samples' archive would go is not the user's to write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/user_session.h"
#include "tests/support/e2e.h"
#include "tests/support/test_user.h"

namespace keyharp {
namespace {

namespace fs = std::filesystem;

// A fresh folder in /opt, root's and 0755 like /usr, removed afterwards.
class RootOwnedPrefix {
public:
    RootOwnedPrefix()
    {
        std::string pattern = "/opt/keyharp-test.XXXXXX";
        if (mkdtemp(pattern.data()) && chmod(pattern.c_str(), 0755) == 0)
            path_ = pattern;
    }
    ~RootOwnedPrefix()
    {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    RootOwnedPrefix(const RootOwnedPrefix&) = delete;
    RootOwnedPrefix& operator=(const RootOwnedPrefix&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(InstalledKeyharp, OrdinaryUserOfARootOwnedInstallationHearsNotes)
{
    if (!e2e::require_display() || !e2e::require_pulse())
        GTEST_SKIP() << "no X display or sound server";
    std::string why;
    auto user = e2e::TestUser::create(&why);
    if (!user && geteuid() != 0)
        GTEST_SKIP() << why;
    ASSERT_TRUE(user) << why;

    RootOwnedPrefix prefix;
    ASSERT_FALSE(prefix.path().empty());
    ASSERT_TRUE(e2e::run(std::string(KEYHARP_CMAKE) + " --install " + KEYHARP_BUILD_DIR + " --prefix " +
                         prefix.path().string() + " >/dev/null"))
        << "cmake --install failed";
    const fs::path program = prefix.path() / "bin" / "keyharp";
    ASSERT_TRUE(fs::exists(program));

    // The case this is about: the user cannot write beside the program folder.
    const fs::path beside = prefix.path() / "binm.zip";
    ASSERT_FALSE(user->run("touch '" + beside.string() + "' 2>/dev/null")) << "the prefix is writable";

    user_session::play_session(*user, {program.string(), {}}, KEYHARP_SAMPLES_DIR);
    EXPECT_FALSE(fs::exists(beside));
}

}  // namespace
}  // namespace keyharp
