// The file steps under the sound bank and the player, the same on Linux and
// on Windows: nothing below a folder is reached through a link, the user's
// own files are left alone, and a sample is read only from a regular file of
// bounded size.
#include "soundbank/files/file_system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_files.h"

namespace keyharp {
namespace {

namespace fs = std::filesystem;
using test_files::read_bytes;
using test_files::utf8;
using test_files::write_bytes;

// Counts direct children only, hidden names included, so a fresh file left behind by a dropped or
// failed write shows up as one too many. A folder with children of its own still counts as one.
std::size_t entries(const fs::path& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The span only borrows the string's bytes. With a temporary, as in write(text("never")), they
// last until the end of the full expression, which covers the call but not a span kept for later.
std::span<const char> text(const std::string& bytes)
{
    return {bytes.data(), bytes.size()};
}

// NewFile::write() takes char, while write_if_free() and write_private() take unsigned char, hence
// a second view. It borrows in the same way as text().
std::span<const unsigned char> unsigned_text(const std::string& bytes)
{
    return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

// GoogleTest builds a new fixture object for each test, so no test sees another's files and the
// entry counts can be exact.
class FileSystemTest : public ::testing::Test {
protected:
    fs::path root() const { return temp_.path(); }
    // Lies inside root() and does not exist until a test creates it. From then on it is one of the
    // entries counted in root().
    fs::path outside() const { return temp_.path() / "outside"; }
    // Throws because the ASSERT macros need a function returning void; GoogleTest reports the
    // exception as a failure of the running test.
    Folder open_root() const
    {
        std::optional<Folder> folder = Folder::open(utf8(root()));
        if (!folder)
            throw std::runtime_error("the test folder does not open");
        // Folder cannot be copied, so it has to be moved out of the optional.
        return std::move(*folder);
    }
    // Skips the test when this system cannot make the link.
    void link_or_skip(const fs::path& target, const fs::path& link)
    {
        // An empty text means that the link was made; otherwise it is the reason for the skip.
        const std::string why = test_files::make_link(target, link);
        if (!why.empty())
            GTEST_SKIP() << "no link: " << why;
    }

    test_files::TempFolder temp_{"keyharp-files"};
};

TEST_F(FileSystemTest, ANewFileAppearsOnlyWhenCommittedAndReplacesAReadOnlyOne)
{
    const Folder folder = open_root();
    {
        // The inner block ends this object's life without a commit, so its destructor has removed
        // the fresh file before the entries are counted.
        std::optional<NewFile> dropped = folder.new_file("a0.wav");
        ASSERT_TRUE(dropped);
        EXPECT_TRUE(dropped->write(text("never")));
    }
    EXPECT_EQ(entries(root()), 0u) << "a file dropped before commit stays behind";

    // The old content is 14 bytes and the new one 10. Writing over it in place without cutting it
    // short would read back as "new samplenger", so the comparison below tells a replacement from
    // an overwrite.
    write_bytes(root() / "a0.wav", "old and longer");
    test_files::make_read_only(root() / "a0.wav");
    std::optional<NewFile> file = folder.new_file("a0.wav");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->write(text("new ")));
    // A second write carries on where the first ended: "new " and "sample" must come out as one
    // text.
    EXPECT_TRUE(file->write(text("sample")));
    EXPECT_TRUE(file->commit());
    EXPECT_EQ(read_bytes(root() / "a0.wav"), "new sample");
    EXPECT_TRUE(test_files::is_plain_file(root() / "a0.wav"));
    // One entry means that the rename used up the fresh name as well as replacing the old file.
    EXPECT_EQ(entries(root()), 1u);
}

TEST_F(FileSystemTest, ACommittedFileReplacesALinkAndNotWhatItPointsTo)
{
    fs::create_directories(outside());
    write_bytes(outside() / "victim", "keep");
    link_or_skip(outside() / "victim", root() / "a0.wav");

    // The Folder is a temporary and is closed at the end of this statement. Writing and committing
    // still work because NewFile holds a folder handle of its own.
    std::optional<NewFile> file = open_root().new_file("a0.wav");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(text("sample")));
    EXPECT_TRUE(file->commit());
    EXPECT_EQ(read_bytes(outside() / "victim"), "keep");
    EXPECT_FALSE(test_files::is_link(root() / "a0.wav"));
    EXPECT_EQ(read_bytes(root() / "a0.wav"), "sample");
}

TEST_F(FileSystemTest, SubFoldersAreSingleNamesNeverFilesOrLinks)
{
    const Folder folder = open_root();
    EXPECT_TRUE(folder.sub_folder("raw", true));
    EXPECT_TRUE(fs::is_directory(root() / "raw"));
    EXPECT_TRUE(folder.sub_folder("raw", false)) << "an existing folder opens";
    EXPECT_TRUE(folder.sub_folder("raw", true)) << "an existing folder is not an error";
    EXPECT_FALSE(folder.sub_folder("missing", false));
    EXPECT_FALSE(fs::exists(root() / "missing"));

    // "raw" exists by now, so "raw/inner" could be made if the name reached the system call. Its
    // refusal therefore comes from the check for a single name and not from a missing parent.
    for (const std::string name : {"", ".", "..", "raw/inner"}) {
        SCOPED_TRACE("\"" + name + "\"");
        EXPECT_FALSE(folder.sub_folder(name, true));
        EXPECT_FALSE(folder.new_file(name));
    }
    EXPECT_FALSE(fs::exists(root() / "raw" / "inner"));
    write_bytes(root() / "file", "x");
    // With make set, something already at the name is not an error in itself; it is the open that
    // follows, for folders only, that refuses the file. The link below is refused at the same
    // point.
    EXPECT_FALSE(folder.sub_folder("file", true));
    EXPECT_FALSE(folder.sub_folder("file", false));

    fs::create_directories(outside());
    link_or_skip(outside(), root() / "linked");
    EXPECT_FALSE(folder.sub_folder("linked", false));
    EXPECT_FALSE(folder.sub_folder("linked", true));
}

// What removal by name takes and what it leaves.
struct RemovalCase {
    // Also becomes the last part of the test's name, so it must be unique among the cases and hold
    // only letters, digits and underscores.
    const char* name;
    // Puts something at root/"x" (outside/ may be used as a link's target).
    std::string (*make)(const fs::path& root, const fs::path& outside);
    std::optional<bool> removed;  // nothing is left at root/"x"; nullopt: either will do
};

// GoogleTest finds this by argument-dependent lookup and prints the case by its name instead of
// dumping its bytes.
void PrintTo(const RemovalCase& c, std::ostream* out)
{
    *out << c.name;
}

// FileSystemTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FileRemoval : public FileSystemTest, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(FileRemoval, TakesFilesAndLinksNeverFoldersOrWhatALinkPointsTo)
{
    fs::create_directories(outside());
    write_bytes(outside() / "kept", "keep");
    // An empty text means that "x" is in place; anything else says why this system could not make
    // it.
    const std::string why = GetParam().make(root(), outside());
    if (!why.empty())
        GTEST_SKIP() << why;

    // The result is not checked, since for links either outcome is accepted; what counts is what
    // is on disk afterwards.
    open_root().remove_file("x");

    if (GetParam().removed) {
        // symlink_status looks at the name itself. Plain exists(path) would follow a link and
        // report a dangling one as gone.
        EXPECT_EQ(!fs::exists(fs::symlink_status(root() / "x")), *GetParam().removed);
    }
    EXPECT_EQ(read_bytes(outside() / "kept"), "keep");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FileRemoval,
    ::testing::Values(
        RemovalCase{"File",
                    [](const fs::path& root, const fs::path&) {
                        write_bytes(root / "x", "ours");
                        return std::string();
                    },
                    true},
        RemovalCase{"ReadOnlyFile",
                    [](const fs::path& root, const fs::path&) {
                        write_bytes(root / "x", "ours");
                        test_files::make_read_only(root / "x");
                        return std::string();
                    },
                    true},
        RemovalCase{"EmptyFolder",
                    [](const fs::path& root, const fs::path&) {
                        // Left empty on purpose: the refusal must come from its being a folder,
                        // not from anything inside it.
                        fs::create_directory(root / "x");
                        return std::string();
                    },
                    false},
        RemovalCase{"LinkToAFile",
                    [](const fs::path& root, const fs::path& outside) {
                        return test_files::make_link(outside / "kept", root / "x");
                    },
                    // Removed on Linux and Windows; wine, which cannot open its
                    // host's link to a file as itself, leaves it.
                    std::nullopt},
        RemovalCase{"LinkToAFolder",
                    [](const fs::path& root, const fs::path& outside) {
                        return test_files::make_link(outside, root / "x");
                    },
                    // The link may go or stay; what it points to stays.
                    std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(FileSystemTest, AFolderIsRemovedOnlyWhenEmptyAndNotALink)
{
    const Folder folder = open_root();
    fs::create_directories(root() / "full" / "takes");
    write_bytes(root() / "full" / "notes.txt", "mine");
    fs::create_directory(root() / "empty");
    write_bytes(root() / "file", "x");

    EXPECT_FALSE(folder.remove_empty_sub_folder("full"));
    EXPECT_EQ(read_bytes(root() / "full" / "notes.txt"), "mine");
    EXPECT_TRUE(fs::is_directory(root() / "full" / "takes"));
    EXPECT_FALSE(folder.remove_empty_sub_folder("file"));
    EXPECT_TRUE(fs::exists(root() / "file"));
    EXPECT_TRUE(folder.remove_empty_sub_folder("empty"));
    EXPECT_FALSE(fs::exists(root() / "empty"));

    // Nothing is put into this folder, so a removal that followed the link would succeed. That it
    // is still there shows that the link was not followed.
    fs::create_directories(outside());
    link_or_skip(outside(), root() / "linked");
    EXPECT_FALSE(folder.remove_empty_sub_folder("linked"));
    EXPECT_TRUE(fs::is_directory(outside()));
}

TEST_F(FileSystemTest, ASampleIsReadOnlyFromARegularFileUpToItsLimit)
{
    write_bytes(root() / "four", "RIFF");
    fs::create_directory(root() / "folder");
    struct Case {
        const char* what;
        fs::path path;
        std::uint64_t limit;
        std::optional<std::string> expected;
    };
    // The limit is inclusive: four bytes pass with a limit of 4, while a limit of 3 refuses the
    // whole file rather than returning its first three bytes.
    const std::vector<Case> cases = {
        {"under the limit", root() / "four", 100, "RIFF"},
        {"at the limit", root() / "four", 4, "RIFF"},
        {"over the limit", root() / "four", 3, std::nullopt},
        {"a folder", root() / "folder", 100, std::nullopt},
        {"missing", root() / "absent", 100, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = read_regular_file(utf8(c.path), c.limit);
        // Must stop the test on a mismatch, because *c.expected below may be read only when both
        // sides hold a value.
        ASSERT_EQ(bytes.has_value(), c.expected.has_value());
        if (bytes) {
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *c.expected);
        }
    }
    EXPECT_FALSE(read_regular_file("", 100));
}

// Whatever is at the name stays as it was, a link's target too; only a free
// name is written.
TEST_F(FileSystemTest, AFileWrittenIfFreeNeverReplacesWhatIsThere)
{
    const std::string bytes = "PK\3\4 archive";
    fs::create_directories(outside());
    write_bytes(outside() / "victim", "keep");
    const fs::path file = root() / "file-m.zip";
    write_bytes(file, "the user's");
    const fs::path link = root() / "link-m.zip";
    link_or_skip(outside() / "victim", link);
    const fs::path folder = root() / "folder-m.zip";
    fs::create_directory(folder);

    for (const fs::path& taken : {file, link, folder})
        EXPECT_FALSE(write_if_free(utf8(taken), unsigned_text(bytes))) << taken;
    EXPECT_EQ(read_bytes(file), "the user's");
    EXPECT_EQ(read_bytes(outside() / "victim"), "keep");
    // Reading goes through the link, so "keep" is the victim's content; had a new file taken the
    // link's place, the archive bytes would appear here.
    EXPECT_EQ(read_bytes(link), "keep") << "the link was replaced";
    EXPECT_TRUE(fs::is_directory(folder));
    // The four are "outside", the file, the link and the folder. A fresh file that outlived one of
    // the three refusals would make it five.
    EXPECT_EQ(entries(root()), 4u) << "no fresh file left behind";

    const fs::path free = root() / "free-m.zip";
    const std::optional<OpenFile> written = write_if_free(utf8(free), unsigned_text(bytes));
    ASSERT_TRUE(written);
    EXPECT_EQ(read_bytes(free), bytes);
    EXPECT_EQ(written->size(), bytes.size());
    EXPECT_EQ(entries(root()), 5u);
}

TEST_F(FileSystemTest, APrivateFileGetsAFreshFolderEachTimeAndGoesWithoutTrace)
{
    const std::string bytes = "PK\3\4 archive";
    // Base and name are the same in both calls, so the second can succeed only if it gets a folder
    // of its own.
    auto first = write_private(utf8(root()), "m.zip", unsigned_text(bytes));
    auto second = write_private(utf8(root()), "m.zip", unsigned_text(bytes));
    ASSERT_TRUE(first && second);
    // Read back through the handle that wrote it, as the bank does.
    std::string back(bytes.size(), '\0');
    // read_at() fills at most the size of the span and never grows the string, which is why back
    // is given its full length first.
    EXPECT_EQ(first->open.read_at(0, back), bytes.size());
    EXPECT_EQ(back, bytes);
    EXPECT_NE(first->folder, second->folder);
    EXPECT_EQ(test_files::from_utf8(first->folder).parent_path(), root());
    EXPECT_EQ(test_files::from_utf8(first->file), test_files::from_utf8(first->folder) / "m.zip");
    EXPECT_EQ(read_bytes(test_files::from_utf8(first->file)), bytes);
    EXPECT_EQ(entries(test_files::from_utf8(first->folder)), 1u);
    // Closed first: Windows keeps the name of a file that is still open.
    const std::vector<std::pair<std::string, std::string>> written = {{first->file, first->folder},
                                                                      {second->file, second->folder}};
    // The paths were copied into written beforehand, since reset() destroys the PrivateFile that
    // owns them.
    first.reset();
    second.reset();
    for (const auto& [file, folder] : written) {
        // The file has to go first: remove_empty_folder_path() leaves a folder that still holds
        // something and reports nothing, so only the count below would show it.
        fs::remove(test_files::from_utf8(file));
        remove_empty_folder_path(folder);
    }
    EXPECT_EQ(entries(root()), 0u);
    // A missing base is a failure and is not created on the way, which the unchanged count of zero
    // confirms.
    EXPECT_FALSE(write_private(utf8(root() / "absent"), "m.zip", unsigned_text(bytes)));
    EXPECT_EQ(entries(root()), 0u);
}

}  // namespace
}  // namespace keyharp
