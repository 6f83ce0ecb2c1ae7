#include "app/single_instance.h"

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

}  // namespace
}  // namespace keyharp
