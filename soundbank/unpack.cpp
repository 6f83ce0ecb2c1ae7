// unpack_archive: a ZIP file into a folder, with minizip's unzip interface.
//
// Every write happens relative to a descriptor of the target folder and walks
// the entry's folders one component at a time without following symbolic
// links, so no entry can reach outside the target folder: not by its name
// ("/etc/x", "../x") and not through a link that sits in the folder. A file
// entry is written to a fresh file beside its target and renamed over it, so
// a read-only file there is replaced and a link there is replaced itself,
// never written through.
#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "soundbank/file_descriptor_posix.h"
#include "soundbank/sound_bank.h"

namespace keyharp {
namespace {

constexpr unsigned long kMsDosFolder = 0x10;
constexpr unsigned long kUnixFolder = 0x40000000;  // S_IFDIR in the high half
constexpr unsigned long kEncrypted = 0x1;          // general purpose flag bit 0

// Move-only owner of an open unzFile.
class UnzipFile {
public:
    static std::optional<UnzipFile> create(const std::string& path)
    {
        unzFile file = unzOpen64(path.c_str());
        if (!file)
            return std::nullopt;
        return UnzipFile(file);
    }
    UnzipFile(UnzipFile&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
    UnzipFile& operator=(UnzipFile&&) = delete;
    UnzipFile(const UnzipFile&) = delete;
    UnzipFile& operator=(const UnzipFile&) = delete;
    ~UnzipFile()
    {
        if (file_)
            unzClose(file_);
    }
    unzFile get() const { return file_; }

private:
    explicit UnzipFile(unzFile file) : file_(file) {}
    unzFile file_;
};

bool exists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// Creates path and each missing folder above it, from the left.
bool create_with_parents(std::string path)
{
    if (path.back() != '/')
        path += '/';
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (slash == 0)
            continue;  // the root
        const std::string prefix = path.substr(0, slash + 1);
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool begins_as_zip(const std::string& path)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return false;
    std::array<char, 4> head{};
    return ::read(fd.get(), head.data(), head.size()) == 4 && std::string_view(head.data(), 4) == "PK\x03\x04";
}

// The entry name split at "/", empty and "." parts dropped; nullopt for a name
// that is absolute, holds "..", a NUL byte, or nothing at all.
std::optional<std::vector<std::string>> safe_parts(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos)
        return std::nullopt;
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin <= name.size()) {
        std::size_t end = name.find('/', begin);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(begin, end - begin);
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        begin = end + 1;
    }
    if (parts.empty())
        return std::nullopt;
    return parts;
}

Fd open_folder_at(int parent, const std::string& name)
{
    return Fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// A folder entry: each missing folder of the path is made, none is followed
// if it is a link.
bool make_folders(int root, const std::vector<std::string>& parts)
{
    Fd current;
    int at = root;
    for (const std::string& part : parts) {
        if (::mkdirat(at, part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        current = open_folder_at(at, part);
        if (!current)
            return false;
        at = current.get();
    }
    return true;
}

bool write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The current entry of zip, decompressed into fd. The CRC is checked: the
// archive is our own and intact, so a mismatch means damage and the file
// must not pass as a sample.
bool extract_current(unzFile zip, int fd)
{
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        const int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n == 0)
            break;
        if (n < 0 || !write_all(fd, buffer.data(), static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
    }
    const bool crc_ok = unzCloseCurrentFile(zip) == UNZ_OK;
    return ok && crc_ok;
}

// A file entry: written to a fresh file in the entry's folder (which must
// already exist), then renamed over whatever is at the target.
bool write_file(unzFile zip, int root, const std::vector<std::string>& parts)
{
    Fd folder;
    int at = root;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        folder = open_folder_at(at, parts[i]);
        if (!folder)
            return false;
        at = folder.get();
    }
    const std::string& name = parts.back();
    std::string temporary;
    Fd out;
    for (int attempt = 0; attempt < 100 && !out; ++attempt) {
        temporary = "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".part";
        out = Fd(::openat(at, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!out && errno != EEXIST)
            return false;
    }
    if (!out)
        return false;
    // 0644 whatever the umask or the entry's recorded attributes.
    bool ok = ::fchmod(out.get(), 0644) == 0;
    ok = ok && extract_current(zip, out.get());
    ok = out.close() && ok;
    ok = ok && ::renameat(at, temporary.c_str(), at, name.c_str()) == 0;
    if (!ok)
        ::unlinkat(at, temporary.c_str(), 0);
    return ok;
}

std::optional<std::string> current_name(unzFile zip, unz_file_info64& info)
{
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return std::nullopt;
    std::string name(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0) !=
        UNZ_OK)
        return std::nullopt;
    return name;
}

}  // namespace

int unpack_archive(const std::string& archive, const std::string& folder, const UnpackProgress& progress)
{
    if (archive.empty() || folder.empty() || !exists(archive))
        return -1;
    if (!exists(folder) && !create_with_parents(folder))
        return 0;
    if (!begins_as_zip(archive))
        return 0;
    const std::optional<UnzipFile> zip = UnzipFile::create(archive);
    if (!zip)
        return 0;
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip->get(), &global) != UNZ_OK)
        return 0;
    const Fd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root)
        return 0;
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";

    ZPOS64_T done = 0;
    for (int step = unzGoToFirstFile(zip->get()); step != UNZ_END_OF_LIST_OF_FILE;
         step = unzGoToNextFile(zip->get())) {
        if (step != UNZ_OK)
            return 0;
        unz_file_info64 info{};
        const std::optional<std::string> name = current_name(zip->get(), info);
        if (!name)
            return 0;
        const auto parts = safe_parts(*name);
        if (!parts || (info.flag & kEncrypted) != 0)
            return 0;
        const bool is_folder = (info.external_fa & (kMsDosFolder | kUnixFolder)) != 0;
        if (is_folder ? !make_folders(root.get(), *parts) : !write_file(zip->get(), root.get(), *parts))
            return 0;
        ++done;
        if (progress) {
            const int percent = global.number_entry ? static_cast<int>(done * 100 / global.number_entry) : 100;
            progress(percent, prefix + *name);
        }
    }
    return 1;
}

}  // namespace keyharp
