/*
 * Gives the shared test helpers their POSIX form, where a link is a symbolic link and the
 * permission bits decide what is read-only or plain.
 */
#include <sys/stat.h>

#include "tests/support/test_files.h"

namespace keyharp::test_files {

void make_read_only(const fs::path& path)
{
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

bool is_plain_file(const fs::path& path)
{
    struct stat st {};
    // lstat looks at the name itself, so a link to a 0644 file is not plain.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) == 0644;
}

bool is_link(const fs::path& path)
{
    return fs::is_symlink(path);
}

std::string make_link(const fs::path& target, const fs::path& link)
{
    std::error_code error;
    fs::create_symlink(target, link, error);
    return error ? error.message() : std::string();
}

void remove_link(const fs::path& link)
{
    std::error_code ignored;
    fs::remove(link, ignored);
}

}  // namespace keyharp::test_files
