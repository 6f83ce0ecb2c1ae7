// The tests' entry on Windows. The process ends with TerminateProcess once the
// results are written: the tests leave detached threads behind on purpose,
// and an ordinary exit runs the C runtime's thread-local clean-up, which can
// wait for ever on a lock that such a thread held as the exit killed it.
#include <gtest/gtest.h>

#include <cstdio>

#include <windows.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
    return result;
}
