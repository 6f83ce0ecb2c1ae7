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
#include <vector>

#include "soundbank/files/file_system.h"
#include "soundbank/files/step_limit_win32.h"
#include "tests/support/test_files.h"
#include "tests/support/test_files_win32.h"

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

// The system's time, in the units of a file's times.
std::int64_t now_in_file_time()
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

// Writes bytes over the file at path in place, as cp, an editor saving in
// place or a recorder does: the same file, truncated and written anew. With
// write_time, the file's write time is set to it afterwards, as a copy that
// keeps its source's times does.
void write_in_place(const fs::path& path, const std::string& bytes, std::optional<std::int64_t> write_time)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr));
    if (write_time) {
        FILETIME time{static_cast<DWORD>(*write_time), static_cast<DWORD>(static_cast<std::uint64_t>(*write_time) >> 32)};
        EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
    }
    CloseHandle(file);
}

struct InPlaceCase {
    const char* name;
    std::string bytes;
    bool keep_time;
};

class WindowsFileStamp : public ::testing::TestWithParam<InPlaceCase> {
protected:
    test_files::TempFolder temp_{"keyharp-stamp"};
};

// A sample written over in place keeps its file ID: only its size and times
// tell that it is no longer what the program wrote, and then it stays. The
// same file untouched goes.
TEST_P(WindowsFileStamp, AFileWrittenOverInPlaceIsNoLongerTheProgramsToRemove)
{
    const std::optional<Folder> folder = Folder::open(utf8(temp_.path()));
    ASSERT_TRUE(folder);
    const std::string sample = "RIFF sample";
    std::optional<NewFile> file = folder->new_file("c5.wav");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(std::span<const char>(sample.data(), sample.size())));
    const std::optional<FileIdentity> written = file->commit();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->stamp.size, sample.size());
    const std::optional<FileIdentity> looked = folder->identity("c5.wav");
    ASSERT_TRUE(looked);
    EXPECT_TRUE(written->unchanged(*looked)) << "the stamp taken at the commit is not the file's as it stands";

    const fs::path path = temp_.path() / "c5.wav";
    const std::optional<std::uint64_t> before = test_files::file_index(path);
    // Later than the commit by the clock that stamps files, so that the
    // write in place cannot fall in the same tick of it.
    while (now_in_file_time() <= written->stamp.changed + 200'000)
        std::this_thread::yield();
    write_in_place(path, GetParam().bytes,
                   GetParam().keep_time ? std::optional<std::int64_t>(written->stamp.modified) : std::nullopt);
    ASSERT_EQ(test_files::file_index(path), before) << "not written in place";
    const std::optional<FileIdentity> now = folder->identity("c5.wav");
    ASSERT_TRUE(now);
    EXPECT_TRUE(*now == *written) << "the same file";
    if (GetParam().keep_time) {
        EXPECT_EQ(now->stamp.modified, written->stamp.modified) << "the write time was not set back";
    }
    EXPECT_FALSE(written->unchanged(*now));

    EXPECT_FALSE(folder->remove_file_if("c5.wav", *written));
    EXPECT_EQ(test_files::read_bytes(path), GetParam().bytes);
    remove_path_if(utf8(path), *written);
    EXPECT_EQ(test_files::read_bytes(path), GetParam().bytes);

    EXPECT_TRUE(folder->remove_file_if("c5.wav", *now)) << "as it stands now, it would be";
    EXPECT_FALSE(fs::exists(path));
}

INSTANTIATE_TEST_SUITE_P(
    InPlace, WindowsFileStamp,
    ::testing::Values(InPlaceCase{"OtherBytes", "my own recording", false},
                      InPlaceCase{"TheSameSize", "RIFF mine!!", false},
                      InPlaceCase{"TheSameSizeAndWriteTime", "RIFF mine!!", true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(WindowsFileStampOfAnArchive, AFileWrittenIfFreeIsRemovedOnlyAsItWasWritten)
{
    test_files::TempFolder temp("keyharp-stamp");
    const fs::path path = temp.path() / "programm.zip";
    const std::string bytes = "PK\3\4 archive";
    std::optional<OpenFile> written = write_if_free(
        utf8(path), std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(written);
    const FileIdentity identity = written->identity();
    EXPECT_EQ(identity.stamp.size, bytes.size());
    written.reset();
    remove_path_if(utf8(path), identity);
    EXPECT_FALSE(fs::exists(path)) << "the stamp taken after the rename is not the file's";
}

class WindowsFolderClaim : public ::testing::Test {
protected:
    test_files::TempFolder temp_{"keyharp-claim"};
};

// One claim at a time on a folder, whoever asks; the folder stays usable
// beside it, and the claim goes with the Folder that holds it.
TEST_F(WindowsFolderClaim, ASecondClaimIsRefusedUntilTheFirstFolderCloses)
{
    const std::optional<Folder> desktop = Folder::open(utf8(temp_.path()));
    ASSERT_TRUE(desktop);
    std::optional<Folder> first = desktop->sub_folder("raw", true);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->claim(), FolderClaim::held);
    EXPECT_EQ(first->claim(), FolderClaim::held) << "asked again by its holder";

    const std::optional<Folder> other_desktop = Folder::open(utf8(temp_.path()));
    ASSERT_TRUE(other_desktop);
    const std::optional<Folder> second = other_desktop->sub_folder("raw", false);
    ASSERT_TRUE(second) << "a claimed folder can still be opened";
    EXPECT_EQ(second->claim(), FolderClaim::taken);
    const std::optional<Folder> by_path = Folder::open(utf8(temp_.path() / "raw"));
    ASSERT_TRUE(by_path);
    EXPECT_EQ(by_path->claim(), FolderClaim::taken);

    // The holder writes, lists and removes as ever; so may others.
    std::optional<NewFile> file = first->new_file("c4.wav");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(std::span<const char>("RIFF", 4)));
    const std::optional<FileIdentity> written = file->commit();
    ASSERT_TRUE(written);
    EXPECT_EQ(second->names(), std::vector<std::string>{"c4.wav"});
    EXPECT_EQ(test_files::read_bytes(temp_.path() / "raw" / "c4.wav"), "RIFF");
    EXPECT_TRUE(first->remove_file_if("c4.wav", *written));

    first.reset();
    EXPECT_EQ(second->claim(), FolderClaim::held);
    EXPECT_EQ(by_path->claim(), FolderClaim::taken);
}

// Once the steps' time is over nothing more is tried; once the waits are
// over, a file another program holds is tried once and left.
TEST(WindowsFileStepLimit, StepsStopWhenTheLimitSaysSo)
{
    test_files::TempFolder temp("keyharp-limit");
    test_files::write_bytes(temp.path() / "free.wav", "free");
    test_files::write_bytes(temp.path() / "held.wav", "held");
    const std::optional<Folder> folder = Folder::open(utf8(temp.path()));
    ASSERT_TRUE(folder);
    {
        const FileStepLimit over(0, 0);
        EXPECT_FALSE(folder->remove_file("free.wav"));
        EXPECT_FALSE(folder->rename_if_free("free.wav", "moved.wav"));
    }
    EXPECT_TRUE(fs::exists(temp.path() / "free.wav")) << "tried after the steps' end";

    const HANDLE held = CreateFileW((temp.path() / "held.wav").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    {
        const FileStepLimit no_waits(0, 60'000);
        EXPECT_FALSE(folder->remove_file("held.wav"));
        EXPECT_TRUE(folder->remove_file("free.wav")) << "tried once all the same";
    }
    CloseHandle(held);
    EXPECT_TRUE(folder->remove_file("held.wav"));
    EXPECT_TRUE(fs::is_empty(temp.path()));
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
