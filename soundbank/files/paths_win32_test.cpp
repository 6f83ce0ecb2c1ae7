// The program's folder on Windows: a program at the top of a drive or share
// has the root itself as its folder, never the drive-relative "E:".
#include "soundbank/files/paths_win32.h"

#include <gtest/gtest.h>

#include <string>

#include "soundbank/files/paths.h"

namespace keyharp {
namespace {

struct FolderCase {
    const wchar_t* file;
    const wchar_t* folder;
};

TEST(WindowsProgramFolder, ARootKeepsItsSeparatorAndNothingElseDoes)
{
    // Drives that are not there ("Q:" and "R:") are told by the path's shape
    // alone; "C:" is.
    for (const FolderCase& c : {
             FolderCase{L"Q:\\keyharp.exe", L"Q:\\"},
             FolderCase{L"C:\\keyharp.exe", L"C:\\"},
             FolderCase{L"R:\\Tools\\keyharp.exe", L"R:\\Tools"},
             FolderCase{L"C:\\Tools\\Keyharp\\keyharp.exe", L"C:\\Tools\\Keyharp"},
             FolderCase{L"\\\\server\\share\\keyharp.exe", L"\\\\server\\share\\"},
             FolderCase{L"\\\\server\\share\\Tools\\keyharp.exe", L"\\\\server\\share\\Tools"},
             FolderCase{L"\\\\?\\Q:\\keyharp.exe", L"\\\\?\\Q:\\"},
             FolderCase{L"\\\\?\\UNC\\server\\share\\keyharp.exe", L"\\\\?\\UNC\\server\\share\\"},
             FolderCase{L"keyharp.exe", L""},
         }) {
        SCOPED_TRACE(::testing::Message() << c.file);
        EXPECT_EQ(folder_of_file(c.file), c.folder);
    }
}

TEST(WindowsProgramFolder, TheTestsOwnFolderHasNoTrailingSeparator)
{
    const std::string folder = program_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '\\');
}

}  // namespace
}  // namespace keyharp
