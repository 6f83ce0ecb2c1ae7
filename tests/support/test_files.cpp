/*
 * Makes and removes a private temporary folder, and reads and writes whole files as raw bytes.
 * TempFolder's destructor passes its path to remove_tree, which relies on is_link and remove_link,
 * defined separately for each system, so that links go without their targets.
 */
#include "tests/support/test_files.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

namespace keyharp::test_files {

TempFolder::TempFolder(const std::string& prefix)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = fs::temp_directory_path() / (prefix + "-" + std::to_string(random() % 1000000000));
        // False means the name is already taken, so an existing folder is never adopted; another
        // number is tried.
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("no fresh temporary folder");
}

TempFolder::~TempFolder()
{
    remove_tree(path_);
}

// Not fs::remove_all: on Windows it may take a link to a folder for the
// folder and empty it.
void remove_tree(const fs::path& path)
{
    std::error_code ignored;
    if (is_link(path)) {
        remove_link(path);
        return;
    }
    if (fs::is_directory(fs::symlink_status(path, ignored))) {
        // Names are gathered first, so the folder does not change while it is being iterated.
        std::vector<fs::path> inside;
        for (const auto& entry : fs::directory_iterator(path, ignored))
            inside.push_back(entry.path());
        for (const fs::path& entry : inside)
            remove_tree(entry);
    } else {
        // Windows refuses to delete a read-only file.
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ignored);
    }
    fs::remove(path, ignored);
}

std::string utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path from_utf8(const std::string& text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    char buffer[4096];
    // The last read falls short and fails, yet its bytes count: 5000 bytes arrive as 4096, then
    // 904.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void write_bytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace keyharp::test_files
