#pragma once
// Files for tests of the file steps, on Linux and on Windows alike: a private
// temporary folder, whole-file reads and writes, the marks that make a file
// hard to replace, and links as each system makes them.
#include <filesystem>
#include <string>

namespace keyharp::test_files {

namespace fs = std::filesystem;

// A fresh folder in the system's temporary folder, removed with everything in
// it when this goes.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "keyharp-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A path as the program's own UTF-8 text, and back.
std::string utf8(const fs::path& path);
fs::path from_utf8(const std::string& text);

// The whole file; empty when it cannot be read.
std::string read_bytes(const fs::path& path);
void write_bytes(const fs::path& path, const std::string& bytes);

// Read-only: Linux 0444, Windows the read-only mark.
void make_read_only(const fs::path& path);
// A regular file, not a link, readable by all and writable by its owner only
// (Linux: exactly 0644; Windows: no read-only, hidden or system mark).
bool is_plain_file(const fs::path& path);
// Whether the name at path is a link of any kind.
bool is_link(const fs::path& path);

// Makes link a link to target (a file or a folder): a symbolic link on Linux;
// on Windows a symbolic link to a file or a junction to a folder, or under
// wine, whose links are its host's, a host symbolic link. Returns empty when
// made, else why none could be made (the test then skips).
std::string make_link(const fs::path& target, const fs::path& link);
// Removes the link itself (what it points to stays).
void remove_link(const fs::path& link);

// Removes path and everything below it, links removed as themselves.
void remove_tree(const fs::path& path);

}  // namespace keyharp::test_files
