// The Windows side of the file steps: names are taken only as Windows stores
// them, and a sample read never waits on a pipe or a device.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "soundbank/files/file_system.h"
#include "tests/support/test_files.h"

namespace keyharp {
namespace {

namespace fs = std::filesystem;
using test_files::utf8;

class WindowsNames : public ::testing::Test {
protected:
    test_files::TempFolder temp_{"keyharp-names"};
};

TEST_F(WindowsNames, OnlyNamesWindowsKeepsAsTheyStandAreUsed)
{
    const std::optional<Folder> folder = Folder::open(utf8(temp_.path()));
    ASSERT_TRUE(folder);
    // Separators, a drive or stream, wildcards, trailing dots and blanks that
    // Windows drops, and device names with or without an extension.
    for (const std::string name : {"a\\b", "..\\x", "c:x", "x:stream", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b",
                                   "x.", "x ", ".. ", "con", "CON.wav", "nul.txt", "Aux", "prn.wav", "com1.wav",
                                   "LPT9", "com\xc2\xb9.wav", "tab\there"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(folder->new_file(name));
        EXPECT_FALSE(folder->sub_folder(name, true));
        EXPECT_FALSE(folder->remove_file(name));
    }
    EXPECT_TRUE(fs::is_empty(temp_.path()));

    // Names close to those, and names outside the ANSI code page, are fine.
    for (const std::string name : {"a0m.wav", "conx.wav", "com10.wav", ".hidden", "\xe9\x9f\xb3.wav"}) {
        SCOPED_TRACE(name);
        std::optional<NewFile> file = folder->new_file(name);
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->write(std::span<const char>(name.data(), name.size())));
        EXPECT_TRUE(file->commit());
        EXPECT_EQ(test_files::read_bytes(temp_.path() / test_files::from_utf8(name)), name);
        EXPECT_TRUE(folder->remove_file(name));
    }
    EXPECT_TRUE(fs::is_empty(temp_.path()));
}

// Runs read_regular_file on a thread of its own and waits a generous time
// for it: its answer, or nullopt when it is still reading (the thread is
// then left to the process's end).
std::optional<bool> read_returns(const std::string& path)
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<bool> read;
    };
    const auto shared = std::make_shared<Shared>();
    std::thread([shared, path] {
        const bool read = read_regular_file(path, 1 << 20).has_value();
        std::lock_guard lock(shared->mutex);
        shared->read = read;
        shared->done.notify_all();
    }).detach();
    std::unique_lock lock(shared->mutex);
    shared->done.wait_for(lock, std::chrono::seconds(20), [&] { return shared->read.has_value(); });
    return shared->read;
}

TEST(WindowsSampleRead, APipeOrADeviceIsRefusedWithoutWaiting)
{
    const std::wstring pipe_name = L"\\\\.\\pipe\\keyharp-test-" + std::to_wstring(GetCurrentProcessId());
    // A pipe that accepts a client and then never writes: a read would wait
    // for ever.
    const HANDLE pipe = CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0,
                                         0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    EXPECT_EQ(read_returns(utf8(fs::path(pipe_name))), std::optional<bool>(false));
    CloseHandle(pipe);

    // "NUL" names the same device; wine now and then never answers a second
    // open of it in one process, so the device is opened once here.
    EXPECT_EQ(read_returns("\\\\.\\NUL"), std::optional<bool>(false));
}

TEST(WindowsSampleRead, AFileInAFolderWithANameOutsideTheAnsiCodePageIsRead)
{
    test_files::TempFolder temp("keyharp-\xe6\xa1\x8c\xe9\x9d\xa2");
    test_files::write_bytes(temp.path() / "c5.wav", "RIFF");
    const auto bytes = read_regular_file(utf8(temp.path() / "c5.wav"), 100);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "RIFF");
}

}  // namespace
}  // namespace keyharp
