#pragma once
// What only Windows' file tests look at.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace keyharp::test_files {

// The file's ID as Windows gives it (the 64-bit index); nullopt when it
// cannot be opened. The same after a write in place, another for a new file.
std::optional<std::uint64_t> file_index(const std::filesystem::path& path);

}  // namespace keyharp::test_files
