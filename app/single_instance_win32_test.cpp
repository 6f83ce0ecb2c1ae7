#include "app/single_instance.h"

#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

namespace keyharp {
namespace {

// The session's mutex: the first start holds it, a later one finds it; once
// every holder is gone the next start is the first again.
TEST(SingleInstanceWin32, ALaterStartFindsTheFirstsClaim)
{
    {
        auto first = SingleInstance::create();
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->first());
        auto later = SingleInstance::create();
        ASSERT_TRUE(later);
        EXPECT_FALSE(later->first());
        EXPECT_FALSE(first->bring_first_forward()) << "the first has nobody to bring forward";
    }
    auto next = SingleInstance::create();
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->first());
}

// A Keyharp that runs elevated, or as another user in this session, made the
// mutex and keeps it from this user: that is a Keyharp running all the same,
// never a reason to run beside it.
TEST(SingleInstanceWin32, AClaimKeptFromUsIsAnotherKeyharpRunning)
{
    PSECURITY_DESCRIPTOR nobody = nullptr;
    // A list that grants nothing to anyone: every open but its maker's fails.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P", SDDL_REVISION_1, &nobody, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nobody, FALSE};
    const HANDLE kept = CreateMutexW(&attributes, FALSE, L"Local\\io.github.keyharp.Keyharp");
    LocalFree(nobody);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "another Keyharp runs in this session";
    if (const HANDLE opened = CreateMutexW(nullptr, FALSE, L"Local\\io.github.keyharp.Keyharp")) {
        CloseHandle(opened);
        CloseHandle(kept);
        GTEST_SKIP() << "this system does not keep a mutex from its own user by its list";
    }
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    const auto later = SingleInstance::create();
    CloseHandle(kept);
    ASSERT_TRUE(later) << "taken as no claim at all: it would run unguarded";
    EXPECT_FALSE(later->first());
}

}  // namespace
}  // namespace keyharp
